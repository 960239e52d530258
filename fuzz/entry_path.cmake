tw_fuzz(entry_path SOURCES entry_path_fuzz.cpp DEPS tw_safe_fs)
