// The guarded strict reader on the shape of the active pointer: the guard, both record forms,
// keys, separators, trailing bytes, positions and the nesting budget.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/parse_json_record.h"
#include "support/result_matchers.h"
#include "test_records.h"

namespace tarnwhistle::records {
namespace {

using release::parse_json_record;
using release::parse_json_text;
using testing::Pointer;
using tarnwhistle::testing::FailedWith;

constexpr std::string_view kPointer = R"({"format":1,"bundle":"b","target":"t"})";

std::string refused(std::string_view cause) { return "Strict JSON refused: " + std::string(cause); }

TEST(JsonGuard, RefusesEmptyOversizedAndByteOrderMarkedTexts) {
  EXPECT_THAT(parse_json_record<Pointer>(""), FailedWith("JSON size/BOM refused"));
  EXPECT_THAT(parse_json_record<Pointer>("\xEF\xBB\xBF" + std::string(kPointer)),
              FailedWith("JSON size/BOM refused"));

  std::string padded(kPointer);
  padded.resize(1'048'576, ' ');
  ASSERT_TRUE(parse_json_record<Pointer>(padded).has_value());
  padded += ' ';
  EXPECT_THAT(parse_json_record<Pointer>(padded), FailedWith("JSON size/BOM refused"));
}

TEST(JsonGuard, TestsTheMarkOnlyFromThreeBytesAndOnlyAtTheStart) {
  EXPECT_THAT(parse_json_record<Pointer>("\xEF\xBB"),
              FailedWith(refused("expected value at line 1 column 1")));
  EXPECT_THAT(parse_json_record<Pointer>(" \xEF\xBB\xBF{}"),
              FailedWith(refused("expected value at line 1 column 2")));
}

TEST(JsonGuard, TextVariantHasTheSameRulesWithoutTheGuard) {
  EXPECT_THAT(parse_json_text<Pointer>(""),
              FailedWith(refused("EOF while parsing a value at line 1 column 0")));
  EXPECT_THAT(parse_json_text<Pointer>("\xEF\xBB\xBF{}"),
              FailedWith(refused("expected value at line 1 column 1")));
  EXPECT_TRUE(parse_json_text<Pointer>(kPointer).has_value());
}

TEST(StrictReader, ObjectAndArrayFormsGiveTheSameRecord) {
  const Pointer expected{1, "b", "t"};
  EXPECT_EQ(parse_json_record<Pointer>(kPointer), expected);
  EXPECT_EQ(parse_json_record<Pointer>(R"( [ 1 , "b" , "t" ] )"), expected);
  // Keys in another order, white space of all four kinds between tokens.
  EXPECT_EQ(parse_json_record<Pointer>("{\"target\":\"t\",\r\n\t\"bundle\" : \"b\", \"format\":1}\n  "),
            expected);
}

struct Refusal {
  std::string name;
  std::string text;
  std::string cause;
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class PointerRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(PointerRefusal, GivesItsMessageLineAndColumn) {
  EXPECT_THAT(parse_json_record<Pointer>(GetParam().text), FailedWith(refused(GetParam().cause)));
}

std::string nested_format(int depth) {
  return R"({"format":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

const Refusal kPointerRefusals[] = {
    {"WhiteSpaceOnly", "  \n \n  ", "EOF while parsing a value at line 3 column 2"},
    {"ArrayTooShort", R"([1,"b"])",
     "invalid length 2, expected struct Pointer with 3 elements at line 1 column 7"},
    {"ArrayEmpty", "[]", "invalid length 0, expected struct Pointer with 3 elements at line 1 column 2"},
    {"ArrayFourthElement", R"([1,"b","t",4])", "trailing characters at line 1 column 12"},
    {"ArrayTrailingComma", R"([1,"b","t",])", "trailing comma at line 1 column 12"},
    {"ArrayCommaAtEnd", R"([1,"b","t",)", "trailing characters at line 1 column 11"},
    {"ArrayUnclosed", R"([1,"b","t")", "EOF while parsing a list at line 1 column 10"},
    {"ArrayMissingComma", R"([1 "b"])", "expected `,` or `]` at line 1 column 4"},
    {"UnknownKey", R"({"format":1,"bundle":"b","target":"t","extra":2})",
     "unknown field `extra`, expected one of `format`, `bundle`, `target` at line 1 column 46"},
    {"KeysAreCaseSensitive", R"({"Format":1})",
     "unknown field `Format`, expected one of `format`, `bundle`, `target` at line 1 column 10"},
    {"UnknownKeyBeforeItsValue", "{\"extra\":\x01",
     "unknown field `extra`, expected one of `format`, `bundle`, `target` at line 1 column 9"},
    {"DuplicateEqualValues", R"({"format":1,"format":1})", "duplicate field `format` at line 1 column 21"},
    {"DuplicateBeforeItsValue", R"({"format":1,"format":"x"})",
     "duplicate field `format` at line 1 column 21"},
    {"EscapedKeyIsTheSameKey", R"({"format":1,"\u0066ormat":1})",
     "duplicate field `format` at line 1 column 26"},
    {"MissingKey", R"({"format":1,"bundle":"x"})", "missing field `target` at line 1 column 25"},
    {"MissingKeyBeforeLineFeed", "{\"format\":1,\"bundle\":\"x\"}\n",
     "missing field `target` at line 1 column 26"},
    {"ObjectTrailingComma", R"({"format":1,"bundle":"b","target":"t",})",
     "trailing comma at line 1 column 39"},
    {"MissingColon", R"({"format" 1})", "expected `:` at line 1 column 11"},
    {"MissingComma", R"({"format":1 "bundle":"b"})", "expected `,` or `}` at line 1 column 13"},
    {"KeyNotAString", "{1:2}", "key must be a string at line 1 column 2"},
    {"ObjectUnclosed", R"({"format":1)", "EOF while parsing an object at line 1 column 11"},
    {"KeyUnclosed", R"({"form)", "EOF while parsing a string at line 1 column 6"},
    {"ValueMissingAtEnd", R"({"format":)", "EOF while parsing a value at line 1 column 10"},
    {"StringUnclosed", R"({"format":1,"bundle":"b)", "EOF while parsing a string at line 1 column 23"},
    {"MisspeltNull", R"({"format":nul})", "expected ident at line 1 column 14"},
    {"NoValue", R"({"format":})", "expected value at line 1 column 11"},
    {"SecondRecord", std::string(kPointer) + "{}", "trailing characters at line 1 column 39"},
    {"NulAfterRecord", std::string(kPointer) + std::string(1, '\0'),
     "trailing characters at line 1 column 39"},
    {"LetterAfterRecord", std::string(kPointer) + " x", "trailing characters at line 1 column 40"},
    {"TopLevelNull", "null", "invalid type: null, expected struct Pointer at line 1 column 4"},
    {"TopLevelInteger", "5", "invalid type: integer `5`, expected struct Pointer at line 1 column 1"},
    {"TopLevelString", " \"p\"\n",
     "invalid type: string \"p\", expected struct Pointer at line 1 column 5"},
    {"TopLevelByte", "x", "expected value at line 1 column 1"},
    {"CarriageReturnStartsNoLine", "{\"format\":1,\r\n\"bundle\":x}",
     "expected value at line 2 column 10"},
    {"ColumnsCountBytes", "{\"bundle\":\"\xC3\xA9\",\"format\":x}", "expected value at line 1 column 25"},
    {"RawTabInString", "{\"bundle\":\"a\tb\"}",
     "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13"},
    {"InvalidUtf8InString", "{\"bundle\":\"a\xFF\"}", "invalid unicode code point at line 1 column 13"},
    {"TruncatedUtf8InString", "{\"bundle\":\"a\xC3\"}", "invalid unicode code point at line 1 column 14"},
    {"EncodedSurrogateInString", "{\"bundle\":\"\xED\xA0\x80\"}",
     "invalid unicode code point at line 1 column 13"},
    {"OverlongInString", "{\"bundle\":\"\xC0\xAF\"}", "invalid unicode code point at line 1 column 12"},
    {"NestedJustInsideBudget", nested_format(126),
     "invalid type: sequence, expected u64 at line 1 column 263"},
    {"NestedBeyondBudget", nested_format(127), "recursion limit exceeded at line 1 column 137"},
    {"DeepArrays", std::string(100'000, '['), "recursion limit exceeded at line 1 column 128"},
    {"DeepMixed", "{\"format\":" + [] {
       std::string deep;
       for (int i = 0; i < 50'000; ++i) {
         deep += "{\"k\":[";
       }
       return deep;
     }(),
     "recursion limit exceeded at line 1 column 389"},
    {"FaultInsideSkippedValue", R"({"format":[1,{"a" 2}]})", "expected `:` at line 1 column 19"},
    {"TrailingCommaInSkippedValue", R"({"format":[1,]})", "trailing comma at line 1 column 14"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PointerRefusal, ::testing::ValuesIn(kPointerRefusals),
                         [](const auto& info) { return info.param.name; });

TEST(StrictReader, EscapedTabIsAccepted) {
  const auto pointer = parse_json_record<Pointer>(R"({"format":1,"bundle":"a\tb","target":"t"})");
  ASSERT_TRUE(pointer.has_value());
  EXPECT_EQ(pointer->bundle, "a\tb");
}

TEST(StrictReader, EscapesDecodeToUtf8) {
  const auto pointer = parse_json_record<Pointer>(
      R"({"format":1,"bundle":"\"\\\/\b\f\n\r\t\u00e9\u20AC","target":"\ud83d\ude00\u0000"})");
  ASSERT_TRUE(pointer.has_value());
  EXPECT_EQ(pointer->bundle, "\"\\/\b\f\n\r\t\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(pointer->target, std::string("\xF0\x9F\x98\x80\0", 5));
}

TEST(StrictReader, RefusesBadEscapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(\x)", "invalid escape at line 1 column 24"},
      {R"(\u12G4)", "invalid escape at line 1 column 27"},
      {R"(\uDC00)", "lone leading surrogate in hex escape at line 1 column 28"},
      {R"(\uD800x)", "unexpected end of hex escape at line 1 column 29"},
      {R"(\uD800\x)", "unexpected end of hex escape at line 1 column 30"},
      {R"(\uD800\u0041)", "lone leading surrogate in hex escape at line 1 column 34"},
  };
  for (const auto& [escape, cause] : cases) {
    const std::string text = R"({"format":1,"bundle":")" + escape + R"(","target":"t"})";
    EXPECT_THAT(parse_json_record<Pointer>(text), FailedWith(refused(cause))) << escape;
  }
  EXPECT_THAT(parse_json_record<Pointer>(R"({"bundle":"\uD800)"),
              FailedWith(refused("EOF while parsing a string at line 1 column 17")));
  EXPECT_THAT(parse_json_record<Pointer>(R"({"bundle":"\u12)"),
              FailedWith(refused("EOF while parsing a string at line 1 column 15")));
  // A bad digit before the end of the text is the first fault met.
  EXPECT_THAT(parse_json_record<Pointer>(R"({"bundle":"\u1Z)"),
              FailedWith(refused("invalid escape at line 1 column 15")));
  EXPECT_THAT(parse_json_record<Pointer>(R"({"bundle":"\uD800\uZ)"),
              FailedWith(refused("invalid escape at line 1 column 20")));
  EXPECT_THAT(parse_json_record<Pointer>(R"({"bundle":"\)"),
              FailedWith(refused("EOF while parsing a string at line 1 column 12")));
}

}  // namespace
}  // namespace tarnwhistle::records
