// The entry path rule: every case of its length, segment, byte and reserved-name tests.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "safe_fs/safe_fs.h"
#include "support/result_matchers.h"

namespace tarnwhistle::safe_fs {
namespace {

using testing::FailedWith;
using testing::Succeeded;

struct Case {
  std::string path;
  // Nothing when the path passes.
  std::optional<std::string_view> error;
};

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE("path \"" + c.path + "\"");
    if (c.error) {
      EXPECT_THAT(check_entry_path(c.path), FailedWith(std::string(*c.error)));
    } else {
      EXPECT_THAT(check_entry_path(c.path), Succeeded());
    }
  }
}

constexpr std::string_view kLength = "Path length refused";
constexpr std::string_view kSegment = "Path segment refused";
constexpr std::string_view kReserved = "Reserved Windows path";

TEST(CheckEntryPath, Lengths) {
  // 240 bytes in segments of at most 100: "a"*99 + "/" + "b"*99 + "/" + "c"*40.
  const std::string at_limit = std::string(99, 'a') + "/" + std::string(99, 'b') + "/" +
                               std::string(40, 'c');
  ASSERT_EQ(at_limit.size(), 240u);
  expect_cases({
      {"", kLength},
      {"a", std::nullopt},
      {at_limit, std::nullopt},
      {at_limit + "c", kLength},
      {std::string(100, 'x'), std::nullopt},
      {std::string(101, 'x'), kSegment},
      {"dir/" + std::string(100, 'x'), std::nullopt},
      {"dir/" + std::string(101, 'x'), kSegment},
      // Over 240 the length decides even when a segment would fail too.
      {std::string(241, '/'), kLength},
  });
}

TEST(CheckEntryPath, Separators) {
  expect_cases({
      {"payload/bin/game.pck", std::nullopt},
      {"payload//game.pck", kSegment},
      {"/payload/game.pck", kSegment},
      {"payload/", kSegment},
      {"/", kSegment},
      {"dir\\file", kSegment},
      {"C:/game", kSegment},
  });
}

TEST(CheckEntryPath, DotsAndSpaces) {
  expect_cases({
      {"a/../b", kSegment},
      {"./a", kSegment},
      {"a/.", kSegment},
      {"..", kSegment},
      {".config", std::nullopt},
      {"a..b", std::nullopt},
      {"dir/a.b-c_d e", std::nullopt},
      {"name.", kSegment},
      {"name ", kSegment},
      {" name", kSegment},
      {"dir./x", kSegment},
      {"a b", std::nullopt},
  });
}

TEST(CheckEntryPath, RefusesEveryByteOutsideTheTable) {
  expect_cases({
      {"caf\xc3\xa9", kSegment},
      {"a:b", kSegment},
      {"a\tb", kSegment},
      {std::string("a\0b", 3), kSegment},
      {"a*b", kSegment},
      {"a?b", kSegment},
      {"a~b", kSegment},
      {"a+b", kSegment},
      {"\x7f", kSegment},
  });
  // Every byte alone, as a one-byte segment inside a path.
  for (int value = 0; value < 256; ++value) {
    const char c = static_cast<char>(value);
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (c == '/' || c == '.' || c == ' ') {
      continue;  // separator; a lone dot or space is refused by other rules
    }
    SCOPED_TRACE(value);
    const std::string path = std::string("x") + c + "x";
    if (allowed) {
      EXPECT_THAT(check_entry_path(path), Succeeded());
    } else {
      EXPECT_THAT(check_entry_path(path), FailedWith(std::string(kSegment)));
    }
  }
}

TEST(CheckEntryPath, ReservedNames) {
  expect_cases({
      {"con", kReserved},
      {"Con.txt", kReserved},
      {"aux.tar.gz", kReserved},
      {"nul", kReserved},
      {"PRN", kReserved},
      {"lpt9.log", kReserved},
      {"dir/COM1", kReserved},
      {"com5.dat", kReserved},
      {"COM0", std::nullopt},
      {"lpt0.txt", std::nullopt},
      {"com10", std::nullopt},
      {"console.txt", std::nullopt},
      {"file.con", std::nullopt},
      {"CONX", std::nullopt},
      {"COMA", std::nullopt},
      {"CO", std::nullopt},
      // The first failing segment decides.
      {"con/../x", kReserved},
      {"../con", kSegment},
  });
}

TEST(EndsWithSpaceOrDot, LooksAtTheLastByteOnly) {
  EXPECT_FALSE(ends_with_space_or_dot(""));
  EXPECT_TRUE(ends_with_space_or_dot("."));
  EXPECT_TRUE(ends_with_space_or_dot("a "));
  EXPECT_TRUE(ends_with_space_or_dot("a."));
  EXPECT_FALSE(ends_with_space_or_dot(" a"));
  EXPECT_FALSE(ends_with_space_or_dot("a\t"));
}

}  // namespace
}  // namespace tarnwhistle::safe_fs
