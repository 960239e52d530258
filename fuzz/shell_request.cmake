tw_fuzz(shell_request SOURCES shell_request_fuzz.cpp DEPS tw_shell tw_shell_page tw_records)
