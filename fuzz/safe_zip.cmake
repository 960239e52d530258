# The archive walk behind safe_zip::validate_archive, and the entry reader behind the extraction.
tw_fuzz(safe_zip SOURCES safe_zip_fuzz.cpp DEPS tw_safe_zip)
