# The news cache reader: the start-up reads news-cache.json, which any local program can write.
tw_fuzz(news_cache SOURCES news_cache_fuzz.cpp DEPS tw_news)
