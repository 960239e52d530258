tw_fuzz(game_records SOURCES game_records_fuzz.cpp DEPS tw_game tw_install_config)
