# Signed manifest verification by inventory size, and the download URL rules.
tw_bench(release SOURCES release_bench.cpp DEPS tw_release tw_test_signing)
