// The compact encoder: layout, escaping, null for absent values, UTF-8 refusal, and that what it
// writes reads back into the same record.
#include <string>

#include <gtest/gtest.h>

#include "records/encode_json.h"
#include "records/parse_json_record.h"
#include "support/result_matchers.h"
#include "test_records.h"

namespace tarnwhistle::records {
namespace {

using testing::Catalog;
using testing::Pointer;
using testing::Probe;
using tarnwhistle::testing::FailedWith;

TEST(EncodeJson, WritesKeysInDeclaredOrderWithoutWhiteSpace) {
  EXPECT_EQ(encode_json(Pointer{1, "b", "t"}), R"({"format":1,"bundle":"b","target":"t"})");
  EXPECT_EQ(encode_json(Probe{4294967295u, true, "A", 18446744073709551615u}),
            R"({"pid":4294967295,"ok":true,"selected":"A","total":18446744073709551615})");
}

TEST(EncodeJson, WritesNullForEveryAbsentOptionalValue) {
  // Even the key that the reader lets go missing is written.
  EXPECT_EQ(encode_json(Probe{0, false, {}, {}}),
            R"({"pid":0,"ok":false,"selected":null,"total":null})");
}

TEST(EncodeJson, EscapesOnlyQuoteBackslashAndControls) {
  EXPECT_EQ(encode_json(Pointer{0, "\"\\\n\xC3\xA9", "/\x7F"}),
            "{\"format\":0,\"bundle\":\"\\\"\\\\\\n\xC3\xA9\",\"target\":\"/\x7F\"}");
  std::string controls;
  for (int c = 0; c < 0x20; ++c) {
    controls += static_cast<char>(c);
  }
  EXPECT_EQ(encode_json(Pointer{0, controls, ""}),
            R"({"format":0,"bundle":")"
            R"(\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f)"
            R"(\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u001d\u001e\u001f)"
            R"(","target":""})");
}

TEST(EncodeJson, WritesNestedRecordsAndLists) {
  const Catalog catalog{{"x", "y"}, {{"1", "2"}, {"3", "4"}}, {"p"}, 7u};
  const auto encoded = encode_json(catalog);
  ASSERT_TRUE(encoded.has_value());
  EXPECT_EQ(*encoded,
            R"({"head":{"a":"x","b":"y"},"items":[{"a":"1","b":"2"},{"a":"3","b":"4"}],"tags":["p"],"limit":7})");
  EXPECT_EQ(encode_json(Catalog{}), R"({"head":{"a":"","b":""},"items":[],"tags":[],"limit":null})");
  EXPECT_EQ(release::parse_json_record<Catalog>(*encoded), catalog);
}

TEST(EncodeJson, RefusesTextThatIsNotUtf8) {
  EXPECT_THAT(encode_json(Pointer{1, "\xFF", ""}), FailedWith("Record text is not UTF-8"));
  EXPECT_THAT(encode_json(Pointer{1, "", "\xED\xA0\x80"}), FailedWith("Record text is not UTF-8"));
  EXPECT_THAT(encode_json(Catalog{{}, {}, {"ok", "\xC3"}, {}}), FailedWith("Record text is not UTF-8"));
}

TEST(EncodeJson, EveryEncodedTextReadsBack) {
  const Pointer pointer{18446744073709551615u, std::string("\0\x1F\"\\/\xF0\x9F\x98\x80", 10), "C:\\x"};
  const auto encoded = encode_json(pointer);
  ASSERT_TRUE(encoded.has_value());
  EXPECT_EQ(release::parse_json_record<Pointer>(*encoded), pointer);
}

}  // namespace
}  // namespace tarnwhistle::records
