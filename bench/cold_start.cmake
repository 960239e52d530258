# Cold start of the launcher window under a virtual display: exec to each start-up step of the
# test flavour with live points (tests build that flavour), and side by side with a bare GTK +
# WebKitGTK window whose page posts one script message.
if(TW_BUILD_TESTS)
  if(NOT TARGET PkgConfig::GTK3)
    pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  endif()
  if(NOT TARGET PkgConfig::WEBKIT)
    pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  endif()
  add_executable(bench_bare_window bare_window.cpp)
  target_link_libraries(bench_bare_window PRIVATE PkgConfig::WEBKIT PkgConfig::GTK3)
  tw_apply_flags(bench_bare_window)
  set_target_properties(bench_bare_window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

  tw_bench(cold_start SOURCES cold_start_bench.cpp full_news_cache.cpp bench_children.cpp
    DEPS tw_news tw_news_png_support tw_test_support)
  target_compile_definitions(bench_cold_start PRIVATE
    TW_LAUNCHER_FAULTS_PATH="$<TARGET_FILE:tarnwhistle-launcher-faults>"
    TW_BARE_WINDOW_PATH="$<TARGET_FILE:bench_bare_window>")
  add_dependencies(bench_cold_start tarnwhistle-launcher-faults bench_bare_window)
endif()
