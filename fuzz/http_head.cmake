# HTTPS response heads from their lines, and the news downloads' head rule.
tw_fuzz(http_head SOURCES http_head_fuzz.cpp DEPS tw_news tw_http)
