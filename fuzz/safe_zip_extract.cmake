# The game archive's extraction from a file (validate_archive, the file-backed reader, the
# extraction and its flush queue), compared with the in-memory reader.
tw_fuzz(safe_zip_extract SOURCES safe_zip_extract_fuzz.cpp DEPS tw_safe_zip)
