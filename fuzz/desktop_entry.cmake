tw_fuzz(desktop_entry SOURCES desktop_entry_fuzz.cpp DEPS tw_update)
