// The Setup command line read as option pairs, and the report built from an operation's outcome:
// key order, the four keys that replace the operation's own, encoding and size refusals.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "main/setup_args.h"
#include "main/setup_report.h"
#include "support/result_matchers.h"

namespace tarnwhistle::main {
namespace {

using testing::FailedWith;
using Args = std::vector<std::string>;

TEST(ParseInstallerArgs, RefusesOddCountsFirstThenBadPairs) {
  struct Case {
    Args args;
    std::string_view refusal;
  };
  const Case cases[] = {
      // Three arguments fail on the count before the unknown name is looked at.
      {{"--installer-operation", "info", "--installer-report"}, kInstallerArgumentValueMissing},
      {{"--bogus"}, kInstallerArgumentValueMissing},
      {{"--game-root", "/a", "--game-root", "/a"}, kDuplicateOrUnknownInstallerArgument},
      {{"--installer-report", ""}, kDuplicateOrUnknownInstallerArgument},
      {{"--installer-report=/r.json", "x"}, kDuplicateOrUnknownInstallerArgument},
      {{"--launcher-helper", "check", "--game-root", "/a"}, kDuplicateOrUnknownInstallerArgument},
      {{"--Game-Root", "/a"}, kDuplicateOrUnknownInstallerArgument},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(parse_installer_args(c.args), FailedWith(c.refusal))
        << ::testing::PrintToString(c.args);
  }
}

TEST(ParseInstallerArgs, KeepsEveryKnownOptionWithItsValue) {
  const Args args = {"--remove-game", "TRUE", "--installer-report", "/tmp/r.json",
                     "--installer-operation", "uninstall", "--game-root", "/g"};
  const auto options = parse_installer_args(args);
  ASSERT_TRUE(options.has_value()) << options.error();
  EXPECT_EQ(*options, (InstallerArgs{{"--game-root", "/g"},
                                     {"--installer-operation", "uninstall"},
                                     {"--installer-report", "/tmp/r.json"},
                                     {"--remove-game", "TRUE"}}));
  EXPECT_THAT(parse_installer_args(Args{}), ::testing::Optional(InstallerArgs{}));
}

std::string report_of(std::string_view operation, const Result<installer::Answer>& outcome) {
  const auto bytes = encode_setup_report(compose_setup_report(operation, outcome));
  EXPECT_TRUE(bytes.has_value()) << bytes.error();
  return bytes.value_or("");
}

TEST(SetupReport, RefusalCarriesExactlyTheFourKeysInByteOrder) {
  EXPECT_EQ(report_of("install", fail("Game root required")),
            R"({"format":1,"message":"Game root required","ok":false,"operation":"install"})");
  EXPECT_EQ(report_of("", fail("Installer operation/arguments refused")),
            R"({"format":1,"message":"Installer operation/arguments refused","ok":false,)"
            R"("operation":""})");
  EXPECT_EQ(report_of("uninstall", installer::Answer{}),
            R"({"format":1,"message":"Setup operation complete","ok":true,)"
            R"("operation":"uninstall"})");
}

TEST(SetupReport, AnswerKeysMergeInByteOrderAndTheFourKeysWin) {
  const installer::Answer answer = {
      {"version", std::string("2.1.0")},
      {"ok", false},
      {"format", std::uint64_t{7}},
      {"Zeta", std::string("capitals sort first")},
      {"game_root_fixed", true},
      {"origins", std::vector<std::string>{"https://a.test", "https://b.test"}},
      {"sequence", std::uint64_t{4}},
      {"_under", std::vector<std::string>{}},
      {"message", std::string("replaced")},
      {"quote", std::string("a\"b\\c\n/\xc3\xa9")},
  };
  EXPECT_EQ(report_of("info", answer),
            R"({"Zeta":"capitals sort first","_under":[],"format":1,"game_root_fixed":true,)"
            R"("message":"Setup operation complete","ok":true,"operation":"info",)"
            R"("origins":["https://a.test","https://b.test"],"quote":"a\"b\\c\n/)"
            "\xc3\xa9"
            R"(","sequence":4,"version":"2.1.0"})");
}

TEST(SetupReport, TextsThatAreNotUtf8AreAnEncodingRefusalNeverInvalidJson) {
  const std::string bad = "root\xff";
  const Result<installer::Answer> outcomes[] = {
      installer::Answer{{"game_root", bad}},
      installer::Answer{{"origins", std::vector<std::string>{"https://a.test", bad}}},
      installer::Answer{{bad, std::string("value")}},
      fail("Filesystem refused: " + bad),
  };
  for (const auto& outcome : outcomes) {
    EXPECT_THAT(encode_setup_report(compose_setup_report("info", outcome)),
                FailedWith(kInstallerReportEncodingRefused));
  }
  EXPECT_THAT(encode_setup_report(compose_setup_report("\xc0\xaf", installer::Answer{})),
              FailedWith(kInstallerReportEncodingRefused));
}

TEST(SetupReport, SizeBoundIsInclusive) {
  // The four keys of a success with operation "info" take this many bytes around the padding.
  const std::string frame =
      R"({"format":1,"message":"Setup operation complete","ok":true,"operation":"info","pad":""})";
  const auto with_padding = [&](std::size_t total) {
    return compose_setup_report(
        "info", installer::Answer{{"pad", std::string(total - frame.size(), 'x')}});
  };
  const auto at_bound = encode_setup_report(with_padding(kInstallerReportMaxBytes));
  ASSERT_TRUE(at_bound.has_value()) << at_bound.error();
  EXPECT_EQ(at_bound->size(), kInstallerReportMaxBytes);
  EXPECT_THAT(encode_setup_report(with_padding(kInstallerReportMaxBytes + 1)),
              FailedWith(kInstallerReportQuotaRefused));
}

}  // namespace
}  // namespace tarnwhistle::main
