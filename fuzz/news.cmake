# The news image canonicaliser (PNG, JPEG and WebP decoders, the canonical PNG encoder) and the
# news feed reader with the editorial rules.
tw_fuzz(news_image SOURCES news_image_fuzz.cpp DEPS tw_news)
tw_fuzz(news_feed SOURCES news_feed_fuzz.cpp DEPS tw_news)
