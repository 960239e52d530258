// The walk's small pieces on their own: the end record search, the extra field rule and the
// range test.
#include <string>

#include <gtest/gtest.h>

#include "safe_zip/end_record.h"
#include "safe_zip/entry_ranges.h"
#include "safe_zip/extra_fields.h"
#include "support/result_matchers.h"

namespace tarnwhistle::safe_zip {
namespace {

using testing::FailedWith;
using testing::Succeeded;

// An end record with the given comment length field, followed by `comment`.
std::string end_record(std::uint16_t comment_length, std::string_view comment = "") {
  std::string record("PK\x05\x06", 4);
  record.append(16, '\0');
  record.push_back(static_cast<char>(comment_length & 0xFF));
  record.push_back(static_cast<char>(comment_length >> 8));
  return record + std::string(comment);
}

TEST(FindEndOfCentralDirectory, TakesRecordWhoseCommentEndsTheFile) {
  EXPECT_EQ(find_end_of_central_directory(end_record(0)), 0u);
  EXPECT_EQ(find_end_of_central_directory("junk" + end_record(3, "abc")), 4u);
  const std::string longest = end_record(0xFFFF, std::string(0xFFFF, 'c'));
  EXPECT_EQ(find_end_of_central_directory(longest), 0u);
}

TEST(FindEndOfCentralDirectory, PassesOverRecordsThatDoNotEndTheFile) {
  EXPECT_EQ(find_end_of_central_directory(std::string(21, '\0')), std::nullopt);
  // The comment length runs past the end, or stops short of it.
  EXPECT_EQ(find_end_of_central_directory(end_record(4, "abc")), std::nullopt);
  EXPECT_EQ(find_end_of_central_directory(end_record(2, "abc")), std::nullopt);
  // A higher signature whose length does not end the file is passed over for the real record.
  const std::string comment = "ab" + end_record(5);
  EXPECT_EQ(find_end_of_central_directory(
                end_record(static_cast<std::uint16_t>(comment.size()), comment)),
            0u);
}

TEST(FindEndOfCentralDirectory, HighestQualifyingOffsetWins) {
  // The comment holds a record whose own (empty) comment also ends the file.
  const std::string inner = end_record(0);
  const std::string outer = end_record(static_cast<std::uint16_t>(inner.size()), inner);
  EXPECT_EQ(find_end_of_central_directory(outer), 22u);
}

TEST(CheckExtraFields, AcceptsEmptyAndWellFormedBlocks) {
  EXPECT_THAT(check_extra_fields(""), Succeeded());
  // "UT" with 5 data bytes, then "ux" with 0.
  EXPECT_THAT(check_extra_fields(std::string("UT\x05\x00" "abcde" "ux\x00\x00", 13)), Succeeded());
}

TEST(CheckExtraFields, RefusesMalformedAndZip64Blocks) {
  EXPECT_THAT(check_extra_fields("UT\x05"), FailedWith("Malformed ZIP extra"));
  EXPECT_THAT(check_extra_fields(std::string("UT\x00\x00" "ab", 6)), FailedWith("Malformed ZIP extra"));
  // Data that runs past the field gets the ZIP64 text whatever its id.
  EXPECT_THAT(check_extra_fields(std::string("UT\x06\x00" "abcde", 9)), FailedWith("ZIP64 extra refused"));
  EXPECT_THAT(check_extra_fields(std::string("\x01\x00\x00\x00", 4)), FailedWith("ZIP64 extra refused"));
  EXPECT_THAT(check_extra_fields(std::string("UT\x00\x00\x01\x00\x08\x00" "12345678", 16)),
              FailedWith("ZIP64 extra refused"));
}

TEST(RangesDisjoint, TouchingPassesOverlapFails) {
  const EntryRange touching[] = {{0, 10}, {10, 20}, {25, 30}};
  EXPECT_TRUE(ranges_disjoint(touching));
  const EntryRange one_byte[] = {{0, 11}, {10, 20}};
  EXPECT_FALSE(ranges_disjoint(one_byte));
  const EntryRange nested[] = {{0, 100}, {10, 20}, {30, 40}};
  EXPECT_FALSE(ranges_disjoint(nested));
  EXPECT_TRUE(ranges_disjoint({}));
}

}  // namespace
}  // namespace tarnwhistle::safe_zip
