tw_fuzz(launch_records SOURCES launch_records_fuzz.cpp DEPS tw_launch)
