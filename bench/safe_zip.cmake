# Extraction throughput of the game archive against unzip and a bare inflate loop, and its peak
# resident memory; small files side by side with unzip, on a quiet and on a busy disk.
tw_bench(safe_zip SOURCES safe_zip_bench.cpp safe_zip_archive.cpp bench_children.cpp
         background_writer.cpp
         DEPS tw_safe_zip tw_zip_builder)
