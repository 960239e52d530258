# The strict record reader and the compact encoder behind every record file and signed document.
tw_fuzz(strict_reader SOURCES strict_reader.cpp DEPS tw_records)
