// Response heads built from their lines: interim answers, folded lines, malformed names and the
// announced length.
#include "http/head_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwhistle::http {
namespace {

struct HeadCase {
  const char* name;
  std::vector<std::string> lines;  // a status line's code is read from it, as the transport does
  bool malformed;
  std::vector<std::pair<std::string, std::string>> headers;
};

void PrintTo(const HeadCase& c, std::ostream* out) { *out << c.name; }

class HeadLinesTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(HeadLinesTest, BuildsTheFinalAnswersHead) {
  HeadLines lines;
  long status = 0;
  for (const std::string& line : GetParam().lines) {
    if (line.starts_with("HTTP/")) {
      status = std::stol(line.substr(line.find(' ') + 1, 3));
    }
    lines.add(line, [&] { return status; });
  }
  ASSERT_TRUE(lines.done());
  EXPECT_EQ(lines.malformed(), GetParam().malformed);
  std::vector<std::pair<std::string, std::string>> headers;
  for (const Header& header : lines.headers()) {
    headers.emplace_back(header.name, header.value);
  }
  EXPECT_EQ(headers, GetParam().headers);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HeadLinesTest,
    ::testing::Values(
        HeadCase{"Plain",
                 {"HTTP/1.1 200 OK\r\n", "Content-Type:  image/png \t\r\n", "X-A:b\r\n", "\r\n"},
                 false,
                 {{"content-type", "image/png"}, {"x-a", "b"}}},
        HeadCase{"InterimAnswerDropped",
                 {"HTTP/1.1 100 Continue\r\n", "X-Early: 1\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
                  "X-Late: 2\r\n", "\r\n", "X-Trailer: 3\r\n"},
                 false,
                 {{"x-late", "2"}}},
        HeadCase{"FoldedLineJoined",
                 {"HTTP/1.1 200 OK\r\n", "X-A: one\r\n", " \t two \r\n", "\r\n"},
                 false,
                 {{"x-a", "one two"}}},
        // The fold stands for white space, which the value's trimming removes again.
        HeadCase{"FoldedLineAfterEmptyValue",
                 {"HTTP/1.1 200 OK\r\n", "Content-Length:\r\n", "  5\r\n", "\r\n"},
                 false,
                 {{"content-length", "5"}}},
        HeadCase{"BlankFoldedLine",
                 {"HTTP/1.1 200 OK\r\n", "X-A: one\r\n", " \t \r\n", "\r\n"},
                 false,
                 {{"x-a", "one"}}},
        HeadCase{"FoldedLineFirst",
                 {"HTTP/1.1 200 OK\r\n", " x\r\n", "\r\n"}, true, {}},
        HeadCase{"NameNotAToken",
                 {"HTTP/1.1 200 OK\r\n", "Content-Encoding : gzip\r\n", "\r\n"}, true, {}},
        HeadCase{"NoColon", {"HTTP/1.1 200 OK\r\n", "garbage\r\n", "\r\n"}, true, {}}),
    [](const ::testing::TestParamInfo<HeadCase>& info) { return std::string(info.param.name); });

struct LengthCase {
  std::vector<Header> headers;
  std::optional<std::uint64_t> length;
  std::string error;
};

TEST(AnnouncedLength, ReadsAgreeingDecimalLengthsUnlessACodingDelimits) {
  const std::vector<LengthCase> cases = {
      {{}, std::nullopt, ""},
      {{{"content-length", "12"}, {"content-length", "12"}}, 12, ""},
      {{{"content-length", "18446744073709551615"}}, std::nullopt, "Malformed content-length header"},
      {{{"content-length", "9999999999999999999"}}, 9999999999999999999ULL, ""},
      {{{"content-length", "+5"}}, std::nullopt, "Malformed content-length header"},
      {{{"content-length", ""}}, std::nullopt, "Malformed content-length header"},
      {{{"content-length", "5"}, {"content-length", "6"}}, std::nullopt,
       "Conflicting content-length headers"},
      {{{"transfer-encoding", "chunked"}, {"content-length", "x"}}, std::nullopt, ""},
  };
  for (const LengthCase& c : cases) {
    const Result<std::optional<std::uint64_t>> length = announced_length(c.headers);
    if (c.error.empty()) {
      ASSERT_TRUE(length.has_value()) << length.error();
      EXPECT_EQ(*length, c.length);
    } else {
      ASSERT_FALSE(length.has_value());
      EXPECT_EQ(length.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace tarnwhistle::http
