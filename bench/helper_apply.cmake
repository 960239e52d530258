# The apply of a 50 MiB launcher publication over loopback TLS, from the request to "complete",
# beside the download of the same candidate alone.
tw_bench(helper_apply SOURCES helper_apply_bench.cpp
         DEPS tw_update tw_test_launcher tw_test_tls_server tw_test_child_support tw_test_support)
target_compile_definitions(bench_helper_apply PRIVATE
                           TW_RELAUNCHED="$<TARGET_FILE:tw_update_relaunched>")
add_dependencies(bench_helper_apply tw_update_relaunched)
