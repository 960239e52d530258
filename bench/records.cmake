# Strict record reader and compact encoder throughput.
tw_bench(records SOURCES strict_reader_bench.cpp DEPS tw_records)
