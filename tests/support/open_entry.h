// The ways an entry of the bootstrap folder can be open to other users, made on a real entry:
// its group or others may write it, or another user (nobody, 65534; the tests run as root) owns
// it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string_view>

namespace tarnwhistle::testing {

enum class Opening { kGroupWritable, kWorldWritable, kOtherOwner };

inline constexpr std::array<Opening, 3> kOpenings = {
    Opening::kGroupWritable, Opening::kWorldWritable, Opening::kOtherOwner};

inline std::string_view opening_name(Opening how) {
  switch (how) {
    case Opening::kGroupWritable:
      return "group-writable";
    case Opening::kWorldWritable:
      return "other-writable";
    case Opening::kOtherOwner:
      return "owned by nobody";
  }
  return "?";
}

inline void open_up(const std::filesystem::path& entry, Opening how) {
  switch (how) {
    case Opening::kGroupWritable:
      std::filesystem::permissions(entry, std::filesystem::perms::group_write,
                                   std::filesystem::perm_options::add);
      break;
    case Opening::kWorldWritable:
      std::filesystem::permissions(entry, std::filesystem::perms::others_write,
                                   std::filesystem::perm_options::add);
      break;
    case Opening::kOtherOwner:
      ASSERT_EQ(::lchown(entry.c_str(), 65534, 65534), 0);
      break;
  }
}

// Takes the entry back: the user's own again, written by the user alone.
inline void close_up(const std::filesystem::path& entry) {
  ASSERT_EQ(::lchown(entry.c_str(), ::geteuid(), ::getegid()), 0);
  std::filesystem::permissions(
      entry, std::filesystem::perms::group_write | std::filesystem::perms::others_write,
      std::filesystem::perm_options::remove);
}

}  // namespace tarnwhistle::testing
