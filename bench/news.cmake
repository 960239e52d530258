# The canonical PNG encoder and the image canonicaliser against libpng at level 1, and the peak
# memory of canonicalising a 4096 x 4096 image.
tw_bench(news SOURCES news_bench.cpp bench_children.cpp DEPS tw_news tw_news_png_support)
target_link_libraries(bench_news PRIVATE PkgConfig::FMT)
