tw_bench(safe_fs SOURCES safe_fs_bench.cpp DEPS tw_safe_fs tw_test_support)
