tw_fuzz(setup_journal SOURCES setup_journal_fuzz.cpp DEPS tw_installer)
