#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "common/guarded.h"
#include "common/hex.h"
#include "common/result.h"
#include "common/uuid.h"
#include "support/result_matchers.h"

namespace tarnwhistle {
namespace {

using testing::FailedWith;

TEST(HexLower, WritesTwoLowerCaseDigitsPerByte) {
  EXPECT_EQ(hex_lower(std::string("\x00\xab\xff", 3)), "00abff");
  EXPECT_EQ(hex_lower(""), "");
}

TEST(IsLowerHex, NeedsExactLengthAndLowerCaseDigits) {
  EXPECT_TRUE(is_lower_hex("0a9f", 4));
  EXPECT_FALSE(is_lower_hex("0A9f", 4));
  EXPECT_FALSE(is_lower_hex("0a9", 4));
  EXPECT_FALSE(is_lower_hex("0a9fg", 5));
}

TEST(FormatUuidV4, SetsVersionAndVariantBits) {
  std::array<std::uint8_t, 16> all_ones{};
  all_ones.fill(0xff);
  const std::string token = format_uuid_v4(all_ones);
  ASSERT_EQ(token.size(), 32u);
  EXPECT_EQ(token[12], '4');
  EXPECT_EQ(token[16], 'b');
  EXPECT_EQ(format_uuid_v4({}), "00000000000040008000000000000000");
}

Result<int> half(int value) {
  if (value % 2 != 0) {
    return fail("Odd refused");
  }
  return value / 2;
}

Result<int> quarter(int value) {
  TW_ASSIGN_OR_RETURN(const int once, half(value));
  TW_ASSIGN_OR_RETURN_WRAP(const int twice, half(once), "Quarter refused: {}");
  return twice;
}

Status check_even(int value) {
  TW_TRY(half(value));
  return {};
}

TEST(ResultMacros, PassErrorsOnAndWrapThemWhenAsked) {
  EXPECT_EQ(quarter(8).value(), 2);
  EXPECT_THAT(quarter(3), FailedWith("Odd refused"));
  EXPECT_THAT(quarter(6), FailedWith("Quarter refused: Odd refused"));
  EXPECT_THAT(check_even(3), FailedWith("Odd refused"));
  EXPECT_TRUE(check_even(4).has_value());
}

TEST(Guarded, UnwindingHolderPoisonsForGood) {
  Guarded<int> guarded(1);
  {
    auto access = guarded.lock();
    ASSERT_TRUE(access.has_value());
    **access = 2;
  }
  EXPECT_EQ(**guarded.lock(), 2);
  try {
    auto access = guarded.lock();
    throw std::runtime_error("fatal");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(guarded.lock().has_value());
  EXPECT_FALSE(guarded.try_lock().has_value());
}

TEST(Guarded, TryLockGivesUpWhileHeld) {
  Guarded<int> guarded(0);
  auto held = guarded.lock();
  ASSERT_TRUE(held.has_value());
  EXPECT_FALSE(guarded.try_lock().has_value());
}

}  // namespace
}  // namespace tarnwhistle

#include "common/utf8.h"

namespace tarnwhistle {
namespace {

TEST(IsValidUtf8, AcceptsWellFormedAndRefusesEveryMalformedShape) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"\xc3\xa9t\xc3\xa9", true},          // été
      {"\xe2\x80\x99", true},               // ’
      {"\xf0\x9f\x98\x80", true},           // U+1F600
      {"\xf4\x8f\xbf\xbf", true},           // U+10FFFF
      {"\xc3", false},                      // truncated
      {"\xc0\xaf", false},                  // overlong '/'
      {"\xe0\x80\xaf", false},              // overlong, three bytes
      {"\xed\xa0\x80", false},              // surrogate
      {"\xf4\x90\x80\x80", false},          // above U+10FFFF
      {"\xf5\x80\x80\x80", false},          // invalid lead
      {"\x80", false},                      // lone continuation
      {"a\xe2\x80", false},                 // truncated at the end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << ::testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace tarnwhistle
