# The start-up load of a full news cache (it runs before the window opens).
tw_bench(news_cache SOURCES news_cache_bench.cpp full_news_cache.cpp
  DEPS tw_news tw_news_png_support tw_test_support)
