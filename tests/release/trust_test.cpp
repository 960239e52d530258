// Reading of the historical trust list.
#include <gtest/gtest.h>

#include "records/parse_json_record.h"
#include "release/trust.h"
#include "support/result_matchers.h"

namespace tarnwhistle::release {
namespace {

using testing::FailedStartingWith;
using testing::FailedWith;
using testing::Succeeded;

TEST(ParseHistoricalTrust, ReadsTheCompiledInEmptyList) {
  const Result<std::vector<Historical>> list = parse_historical_trust("[]\n");
  ASSERT_THAT(list, Succeeded());
  EXPECT_TRUE(list->empty());
}

TEST(ParseHistoricalTrust, ReadsEntriesInObjectAndArrayForm) {
  const Result<std::vector<Historical>> list = parse_historical_trust(
      R"([{"policy":{"channel":"stable","origins":["https://a.example"],)"
      R"("launcher_version":"2.0.0","minimum_sequence":1,"key_id":"old-v1"},"public_key":"AAAA"},)"
      R"([["stable",["https://b.example"],"1.0.0",3,"older"],"BBBB"]])");
  ASSERT_THAT(list, Succeeded());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].policy, (Policy{"stable", {"https://a.example"}, "2.0.0", 1, "old-v1"}));
  EXPECT_EQ((*list)[0].public_key, "AAAA");
  EXPECT_EQ((*list)[1].policy, (Policy{"stable", {"https://b.example"}, "1.0.0", 3, "older"}));
  EXPECT_EQ((*list)[1].public_key, "BBBB");
}

TEST(ParseHistoricalTrust, RefusesAnythingButAStrictList) {
  EXPECT_THAT(parse_historical_trust(""), FailedWith("JSON size/BOM refused"));
  EXPECT_THAT(parse_historical_trust("\xEF\xBB\xBF[]"), FailedWith("JSON size/BOM refused"));
  EXPECT_THAT(parse_historical_trust("{}"),
              FailedWith("Strict JSON refused: invalid type: map, expected a sequence at line 1 "
                         "column 2"));
  EXPECT_THAT(
      parse_historical_trust(R"([{"policy":null,"public_key":"A","comment":"x"}])"),
      FailedStartingWith("Strict JSON refused: invalid type: null, expected struct Policy"));
  EXPECT_THAT(parse_historical_trust(R"([["x"],{"comment":1}])"),
              FailedStartingWith("Strict JSON refused: invalid type: string \"x\", expected struct "
                                 "Policy"));
  EXPECT_THAT(parse_historical_trust(R"([{"comment":1}])"),
              FailedStartingWith("Strict JSON refused: unknown field `comment`, expected `policy` "
                                 "or `public_key`"));
  EXPECT_THAT(parse_historical_trust(R"([[["stable",["https://a.example"],"2.0.0",1],"AAAA"]])"),
              FailedStartingWith("Strict JSON refused: invalid length 4, expected struct Policy "
                                 "with 5 elements"));
  EXPECT_THAT(
      parse_historical_trust(R"([[["stable",["https://a.example"],"2.0.0",1,"k","x"],"AAAA"]])"),
      FailedWith("Strict JSON refused: trailing characters at line 1 column 49"));
  EXPECT_THAT(parse_historical_trust(
                  R"([{"policy":{"channel":"stable","origins":["https://a.example"],)"
                  R"("launcher_version":"2.0.0","minimum_sequence":1,"key_id":"k","comment":"x"},)"
                  R"("public_key":"AAAA"}])"),
              FailedStartingWith("Strict JSON refused: unknown field `comment`, expected one of "
                                 "`channel`, `origins`,"));
  EXPECT_THAT(parse_historical_trust("[] x"),
              FailedStartingWith("Strict JSON refused: trailing characters"));
}

TEST(DistributionConfig, ReadsFixtureNullAsAbsentAndAnythingElseAsATrust) {
  const std::string head =
      R"({"policy":["stable",["https://dist.example"],"2.1.0",2,"production-v1"],)"
      R"("manifest_url":"https://dist.example/m/manifest.json",)"
      R"("signature_url":"https://dist.example/m/manifest.sig","fixture":)";
  const Result<DistributionConfig> plain = parse_json_text<DistributionConfig>(head + "null}");
  ASSERT_THAT(plain, Succeeded());
  EXPECT_EQ(plain->fixture, std::nullopt);
  EXPECT_EQ(plain->policy.origins, std::vector<std::string>{"https://dist.example"});

  const Result<DistributionConfig> pinned =
      parse_json_text<DistributionConfig>(head + R"(["https://dist.example","ab"]})");
  ASSERT_THAT(pinned, Succeeded());
  EXPECT_EQ(pinned->fixture, (FixtureTrust{"https://dist.example", "ab"}));
  EXPECT_THAT(parse_json_text<DistributionConfig>(head + R"({"origin":"x"}})"),
              FailedStartingWith("Strict JSON refused: missing field `certificate_sha256`"));
  EXPECT_THAT(parse_json_text<DistributionConfig>(head + "null,\"extra\":1}"),
              FailedStartingWith("Strict JSON refused: unknown field `extra`, expected one of "
                                 "`policy`, `manifest_url`, `signature_url`, `fixture`"));
}

}  // namespace
}  // namespace tarnwhistle::release
