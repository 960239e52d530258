// The strict reader's value kinds: unsigned widths, number forms, booleans, texts, optional
// fields, keys that may be absent, nested records and lists.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/parse_json_record.h"
#include "support/result_matchers.h"
#include "test_records.h"

namespace tarnwhistle::records {
namespace {

using release::parse_json_record;
using testing::Catalog;
using testing::Pair;
using testing::Pointer;
using testing::Probe;
using tarnwhistle::testing::FailedWith;

std::string refused(std::string_view cause) { return "Strict JSON refused: " + std::string(cause); }

struct FormatCase {
  std::string value;
  std::string message;  // empty: accepted
};

// `format` (u64) given as each value, followed by the other two fields; a typed refusal is
// placed at the byte after the value, the comma.
TEST(ReaderValues, UnsignedSixtyFourBitField) {
  const std::vector<FormatCase> cases = {
      {"0", ""},
      {"18446744073709551615", ""},
      {R"("1")", "invalid type: string \"1\", expected u64"},
      {R"("a\"b\\c\nd")", R"(invalid type: string "a\"b\\c\nd", expected u64)"},
      // Control characters of both ranges, C0 and C1, and DEL are escaped in the description.
      {R"("\u0001\u007f\u0085\u009f\u00a0")",
       "invalid type: string \"\\u{1}\\u{7f}\\u{85}\\u{9f}\xC2\xA0\", expected u64"},
      {"1.0", "invalid type: floating point `1.0`, expected u64"},
      {"1e3", "invalid type: floating point `1000.0`, expected u64"},
      {"2.5E-3", "invalid type: floating point `0.0025`, expected u64"},
      {"1e-400", "invalid type: floating point `0.0`, expected u64"},
      {"1e-99999999999999999999", "invalid type: floating point `0.0`, expected u64"},
      {"0e99999999999999999999", "invalid type: floating point `0.0`, expected u64"},
      {"-0", "invalid type: floating point `-0.0`, expected u64"},
      {"-0.0", "invalid type: floating point `-0.0`, expected u64"},
      {"-1", "invalid value: integer `-1`, expected u64"},
      {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u64"},
      {"-9223372036854775809", "invalid type: floating point `-9223372036854776000.0`, expected u64"},
      {"18446744073709551616", "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {"true", "invalid type: boolean `true`, expected u64"},
      {"false", "invalid type: boolean `false`, expected u64"},
      {"null", "invalid type: null, expected u64"},
      {"[1,[2]]", "invalid type: sequence, expected u64"},
      {R"({"a":{}})", "invalid type: map, expected u64"},
  };
  for (const auto& [value, message] : cases) {
    const std::string text = R"({"format":)" + value + R"(,"bundle":"b","target":"t"})";
    const auto pointer = parse_json_record<Pointer>(text);
    if (message.empty()) {
      ASSERT_TRUE(pointer.has_value()) << value << ": " << pointer.error();
      EXPECT_EQ(std::to_string(pointer->format), value);
    } else {
      const std::size_t column = 10 + value.size() + 1;
      EXPECT_THAT(pointer, FailedWith(refused(message + " at line 1 column " + std::to_string(column))))
          << value;
    }
  }
}

TEST(ReaderValues, MalformedNumbers) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"01", "invalid number at line 1 column 12"},
      {"-01", "invalid number at line 1 column 13"},
      {"1.", "invalid number at line 1 column 13"},
      {"-", "invalid number at line 1 column 12"},
      {"-a", "invalid number at line 1 column 12"},
      {"1e", "invalid number at line 1 column 13"},
      {"1e+", "invalid number at line 1 column 14"},
      {"+1", "expected value at line 1 column 11"},
      {".5", "expected value at line 1 column 11"},
      {"1E400", "number out of range at line 1 column 15"},
      {"-1e309", "number out of range at line 1 column 16"},
      {"1" + std::string(400, '0'), "number out of range at line 1 column 411"},
      // An exponent beyond every integer width still ends in the same refusal.
      {"1e99999999999999999999", "number out of range at line 1 column 32"},
  };
  for (const auto& [value, cause] : cases) {
    const std::string text = R"({"format":)" + value + R"(,"bundle":"b","target":"t"})";
    EXPECT_THAT(parse_json_record<Pointer>(text), FailedWith(refused(cause))) << value;
  }
  EXPECT_THAT(parse_json_record<Pointer>(R"({"format":1.)"),
              FailedWith(refused("EOF while parsing a value at line 1 column 12")));
  EXPECT_THAT(parse_json_record<Pointer>(R"({"format":-)"),
              FailedWith(refused("EOF while parsing a value at line 1 column 11")));
}

TEST(ReaderValues, ThirtyTwoBitAndBooleanFields) {
  EXPECT_EQ(parse_json_record<Probe>(R"({"pid":4294967295,"ok":true,"selected":"A","total":5})"),
            (Probe{4294967295u, true, "A", 5}));
  EXPECT_THAT(parse_json_record<Probe>(R"({"pid":4294967296,"ok":true})"),
              FailedWith(refused("invalid value: integer `4294967296`, expected u32 at line 1 column 18")));
  EXPECT_THAT(parse_json_record<Probe>(R"({"pid":-5})"),
              FailedWith(refused("invalid value: integer `-5`, expected u32 at line 1 column 10")));
  EXPECT_THAT(parse_json_record<Probe>(R"({"pid":1,"ok":1})"),
              FailedWith(refused("invalid type: integer `1`, expected a boolean at line 1 column 16")));
  EXPECT_THAT(parse_json_record<Probe>(R"({"pid":1,"ok":"true"})"),
              FailedWith(refused("invalid type: string \"true\", expected a boolean at line 1 column 21")));
  EXPECT_THAT(parse_json_record<Probe>(R"({"pid":1,"ok":tru})"),
              FailedWith(refused("expected ident at line 1 column 18")));
  EXPECT_THAT(parse_json_record<Probe>(R"({"pid":1,"ok":False})"),
              FailedWith(refused("expected value at line 1 column 15")));
}

TEST(ReaderValues, OptionalFieldsAndAbsentKeys) {
  // The one key that may be left out reads as none, like an explicit null.
  EXPECT_EQ(parse_json_record<Probe>(R"({"pid":1,"ok":false,"total":null})"), (Probe{1, false, {}, {}}));
  EXPECT_EQ(parse_json_record<Probe>(R"({"pid":1,"ok":false,"selected":null,"total":null})"),
            (Probe{1, false, {}, {}}));
  // Every other optional key is required.
  EXPECT_THAT(parse_json_record<Probe>(R"({"pid":1,"ok":false,"selected":"B"})"),
              FailedWith(refused("missing field `total` at line 1 column 35")));
  EXPECT_THAT(parse_json_record<Probe>(R"({"pid":1,"ok":false,"selected":5,"total":null})"),
              FailedWith(refused("invalid type: integer `5`, expected a string at line 1 column 33")));
  EXPECT_THAT(parse_json_record<Probe>(R"({"pid":1,"ok":false,"selected":nil,"total":null})"),
              FailedWith(refused("expected ident at line 1 column 33")));
  // The array form needs every element, the absent-capable one included.
  EXPECT_EQ(parse_json_record<Probe>(R"([7,true,null,9])"), (Probe{7, true, {}, 9}));
  EXPECT_THAT(parse_json_record<Probe>(R"([7,true,null])"),
              FailedWith(refused("invalid length 3, expected struct Probe with 4 elements at line 1 column 13")));
  EXPECT_THAT(parse_json_record<Probe>(R"({"pid":1,"ok":true,"selected":null,"total":null,"x":1})"),
              FailedWith(refused("unknown field `x`, expected one of `pid`, `ok`, `selected`, `total` "
                                 "at line 1 column 52")));
  EXPECT_THAT(parse_json_record<Pair>(R"({"c":1})"),
              FailedWith(refused("unknown field `c`, expected `a` or `b` at line 1 column 5")));
}

TEST(ReaderValues, NestedRecordsAndLists) {
  const Catalog expected{{"x", "y"}, {{"1", "2"}, {"3", "4"}}, {"p", "q"}, std::nullopt};
  EXPECT_EQ(parse_json_record<Catalog>(
                R"({"head":["x","y"],"items":[{"a":"1","b":"2"},["3","4"]],"tags":["p","q"],"limit":null})"),
            expected);
  EXPECT_EQ(parse_json_record<Catalog>(R"([{"b":"y","a":"x"},[],[],7])"),
            (Catalog{{"x", "y"}, {}, {}, 7u}));

  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"head":{"a":"x"}})", "missing field `b` at line 1 column 18"},
      {R"({"head":5})", "invalid type: integer `5`, expected struct Pair at line 1 column 10"},
      {R"({"head":["x"]})", "invalid length 1, expected struct Pair with 2 elements at line 1 column 14"},
      {R"({"head":["x","y","z"]})", "trailing characters at line 1 column 18"},
      {R"({"items":{}})", "invalid type: map, expected a sequence at line 1 column 12"},
      {R"({"items":"x"})", "invalid type: string \"x\", expected a sequence at line 1 column 13"},
      {R"({"items":[{"a":"1","b":"2"},]})", "trailing comma at line 1 column 29"},
      {R"({"items":[{"a":"1","b":"2"} 5]})", "expected `,` or `]` at line 1 column 29"},
      {R"({"items":[)", "EOF while parsing a list at line 1 column 10"},
      {R"({"items":[{"a":"1","b":"2"},)", "EOF while parsing a value at line 1 column 28"},
      {R"({"items":[{"a":"1","b":"2","c":"3"}]})",
       "unknown field `c`, expected `a` or `b` at line 1 column 31"},
      {R"({"tags":[1]})", "invalid type: integer `1`, expected a string at line 1 column 11"},
      {R"({"tags":null})", "invalid type: null, expected a sequence at line 1 column 13"},
      {R"({"limit":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 20"},
  };
  for (const auto& [text, cause] : cases) {
    EXPECT_THAT(parse_json_record<Catalog>(text), FailedWith(refused(cause))) << text;
  }
}

TEST(ReaderValues, TopLevelListOfRecords) {
  EXPECT_EQ(read_json_list<Pair>(R"( [{"b":"2","a":"1"},["3","4"]] )"),
            (std::vector<Pair>{{"1", "2"}, {"3", "4"}}));
  EXPECT_EQ(read_json_list<Pair>("[]"), std::vector<Pair>{});
  EXPECT_THAT(read_json_list<Pair>(R"({"a":"1","b":"2"})"),
              FailedWith("invalid type: map, expected a sequence at line 1 column 17"));
  EXPECT_THAT(read_json_list<Pair>("[1]"),
              FailedWith("invalid type: integer `1`, expected struct Pair at line 1 column 3"));
  EXPECT_THAT(read_json_list<Pair>("[] []"), FailedWith("trailing characters at line 1 column 4"));
}

}  // namespace
}  // namespace tarnwhistle::records
