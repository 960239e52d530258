# The apply of a 50 MiB launcher publication over loopback through the real test-flavour
# executable to "complete", beside the bare download of the same bytes, and the two side by side;
# needs a display.
if(TARGET tw_launcher_e2e_support)
  tw_bench(launcher_apply SOURCES launcher_apply_bench.cpp bench_children.cpp DEPS tw_launcher_e2e_support)
  target_include_directories(bench_launcher_apply PRIVATE ${PROJECT_SOURCE_DIR}/tests/launcher_e2e)
  target_compile_definitions(bench_launcher_apply PRIVATE
    TW_LAUNCHER_TEST_PATH="$<TARGET_FILE:tarnwhistle-launcher-test>")
  add_dependencies(bench_launcher_apply tarnwhistle-launcher-test)
endif()
