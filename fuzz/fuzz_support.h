// Shared checks of the fuzz targets.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <string_view>

#include "common/result.h"
#include "records/encode_json.h"
#include "records/parse_json_record.h"

namespace tarnwhistle::fuzzing {

// Stops the run with a crash report when an invariant does not hold.
inline void require(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

// A new, empty folder "<prefix>-XXXXXX" for a target that must write files; the target removes
// it. Under $TMPDIR when set, else in memory (/dev/shm) where there is such a folder, else under
// /tmp: the extraction flushes its file system, which on a disk waits for every process's
// unwritten data there and would make a run's time depend on the machine's load.
inline std::filesystem::path scratch_folder(std::string_view prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::error_code error;
  const char* base = tmp != nullptr && *tmp != '\0'                      ? tmp
                     : std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm"
                                                                          : "/tmp";
  std::string folder = (std::filesystem::path(base) /
                        (std::string(prefix) + "-XXXXXX"))
                           .string();
  require(mkdtemp(folder.data()) != nullptr);
  return folder;
}

// A record the strict reader admits must encode (admitted text is UTF-8) and read back the same.
template <class R>
void round_trip(std::string_view bytes) {
  const Result<R> record = release::parse_json_record<R>(bytes);
  if (!record) {
    return;
  }
  const Result<std::string> encoded = records::encode_json(*record);
  require(encoded.has_value());
  const Result<R> again = release::parse_json_record<R>(*encoded);
  require(again.has_value() && *again == *record);
}

}  // namespace tarnwhistle::fuzzing
