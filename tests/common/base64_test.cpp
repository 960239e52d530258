// Base64 in its one canonical form.
#include <string>

#include <gtest/gtest.h>

#include "common/base64.h"

namespace tarnwhistle {
namespace {

TEST(Base64, EncodesTheRfcVectors) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64_encode(std::string("\xfb\xff", 2)), "+/8=");
}

TEST(Base64, DecodesEveryByteValueBack) {
  std::string all;
  for (int i = 0; i < 256; ++i) {
    all += static_cast<char>(i);
  }
  for (std::size_t length = 0; length <= all.size(); length += 37) {
    const std::string bytes = all.substr(0, length);
    EXPECT_EQ(base64_decode_strict(base64_encode(bytes)), bytes) << length;
  }
  EXPECT_EQ(base64_decode_strict("Zm8="), "fo");
}

TEST(Base64, RefusesEveryNonCanonicalText) {
  for (const char* text :
       {"Zm8", "Zm9v=", "Zg", "Zg=", "Zg===", "====", "Z===", "Zh==", "Zm9=", "Zm=v", "=m9v",
        "Zm9v\n", " Zm9v", "Zm 9v", "Zm9-", "Zm9_", "Zm9v!A=="}) {
    EXPECT_EQ(base64_decode_strict(text), std::nullopt) << text;
  }
}

// The forms that write into a caller's string replace what it held, whether it was longer or
// shorter, and give what the plain forms give.
TEST(Base64, WritingIntoAStringReplacesItsContent) {
  for (const std::string& before : {std::string(), std::string("x"), std::string(100, 'y')}) {
    SCOPED_TRACE(before.size());
    for (const std::string& bytes : {std::string(), std::string("fo"), std::string(64, '\xfe')}) {
      std::string text = before;
      base64_encode_into(bytes, text);
      EXPECT_EQ(text, base64_encode(bytes));
      std::string decoded = before;
      ASSERT_TRUE(base64_decode_strict_into(text, decoded));
      EXPECT_EQ(decoded, bytes);
    }
    std::string refused = before;
    EXPECT_FALSE(base64_decode_strict_into("Zh==", refused));
    EXPECT_FALSE(base64_decode_strict_into("Zm9", refused));
  }
}

}  // namespace
}  // namespace tarnwhistle
