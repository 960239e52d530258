# Decompression bombs and other costly pictures against the image canonicaliser: time and peak
# memory of each refusal.
tw_bench(news_bombs SOURCES news_bombs_bench.cpp bench_children.cpp DEPS tw_news tw_news_png_support)
target_link_libraries(bench_news_bombs PRIVATE PkgConfig::FMT)
