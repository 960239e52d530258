# The launcher's own command-line options and the update token rule.
tw_fuzz(launcher_args SOURCES launcher_args_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/main/launcher_args.cpp
  DEPS tw_update tw_common)
target_include_directories(fuzz_launcher_args PRIVATE ${PROJECT_SOURCE_DIR}/src)
