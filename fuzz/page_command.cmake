# A page's command call before the dispatcher: the name as the web view hands it over, the
# permission check, and the readers of the `operation` argument.
tw_fuzz(page_command
  SOURCES page_command_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/main/operation_args.cpp
  DEPS tw_shell tw_records tw_common)
target_include_directories(fuzz_page_command PRIVATE ${PROJECT_SOURCE_DIR}/src)
