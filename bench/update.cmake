# Executable hashing and the verified executable copy against sha256sum and cp + sha256sum, on
# 200 MiB.
tw_bench(update SOURCES update_bench.cpp DEPS tw_update tw_test_support)
