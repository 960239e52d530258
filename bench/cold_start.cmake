# Cold start of the launcher window under a virtual display: exec to each start-up step of the
# test flavour with live points (tests build that flavour).
if(TW_BUILD_TESTS)
  tw_bench(cold_start SOURCES cold_start_bench.cpp full_news_cache.cpp
    DEPS tw_news tw_news_png_support tw_test_support)
  target_compile_definitions(bench_cold_start PRIVATE
    TW_LAUNCHER_FAULTS_PATH="$<TARGET_FILE:tarnwhistle-launcher-faults>")
  add_dependencies(bench_cold_start tarnwhistle-launcher-faults)
endif()
