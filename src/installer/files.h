// Where Setup's records lie and how they are read: the storage and bootstrap file names, the text
// a path is written as, path equality, and the bounded strict read of a record file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "records/parse_json_record.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::installer {

inline constexpr std::string_view kRegistrationFileName = "setup-registration.json";
inline constexpr std::string_view kConfigFileName = "install.json";
inline constexpr std::string_view kTransactionFileName = "transaction.json";
inline constexpr std::uint64_t kRecordMaxBytes = 4096;

// The path's characters as UTF-8; bytes that do not form UTF-8 become U+FFFD.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

// Paths equal component by component: repeated and trailing separators do not count, names
// compare by their exact bytes. Here "/" is the only separator, so "\" is part of a name.
[[nodiscard]] bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The record R from the whole file at `path`, at most `max` bytes, read and parsed strictly.
template <records::Record R>
[[nodiscard]] Result<R> read_record(const std::filesystem::path& path,
                                    std::uint64_t max = kRecordMaxBytes) {
  TW_ASSIGN_OR_RETURN(const std::string bytes, safe_fs::read_bounded(path, max));
  return release::parse_json_record<R>(bytes);
}

}  // namespace tarnwhistle::installer
