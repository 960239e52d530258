// The self-update and Setup records: exact encodings, round trips through the strict reader, and
// the key rules each record adds (required optional keys, the one absent-capable key).
#include <string>

#include <gtest/gtest.h>

#include "records/encode_json.h"
#include "records/parse_json_record.h"
#include "support/result_matchers.h"
#include "update_core/journal_records.h"
#include "update_core/records.h"

namespace tarnwhistle {
namespace {

using release::parse_json_record;
using testing::FailedWith;

const std::string kDigest(64, 'a');
const std::string kToken(32, 'b');
const std::string kStart = "01d9a3c4e5f60718";
const std::string kTarget = R"(C:\Users\Ann\AppData\Local\Programs\TarnwhistleLauncher\TarnwhistleLauncher.exe)";

template <class R>
void expect_round_trip(const R& record, std::string_view encoded) {
  const auto bytes = records::encode_json(record);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, encoded);
  EXPECT_EQ(parse_json_record<R>(*bytes), record);
}

TEST(UpdateRecords, TransactionRoundTrips) {
  update::Transaction transaction{1, kDigest, kTarget, kDigest, kToken, 4242, kStart, "prepared",
                                  {}, false, {}, {}};
  expect_round_trip(transaction,
                    R"({"format":1,"owner_bundle":")" + kDigest + R"(","target":"C:\\Users\\Ann\\AppData\\Local\\Programs\\TarnwhistleLauncher\\TarnwhistleLauncher.exe","before":")" +
                        kDigest + R"(","token":")" + kToken +
                        R"(","parent_pid":4242,"parent_start":"01d9a3c4e5f60718","stage":"prepared","new_bundle":null,"launch_intent":false,"launch_pid":null,"launch_start":null})");
  transaction.stage = "acknowledged";
  transaction.new_bundle = kDigest;
  transaction.launch_intent = true;
  transaction.launch_pid = 4294967295u;
  transaction.launch_start = kStart;
  const auto bytes = records::encode_json(transaction);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(parse_json_record<update::Transaction>(*bytes), transaction);
}

TEST(UpdateRecords, AckStatePointerRequestRoundTrip) {
  expect_round_trip(update::Ack{1, kToken, "2.1.0", kDigest, 7, kStart, kDigest},
                    R"({"format":1,"token":")" + kToken + R"(","version":"2.1.0","sha256":")" +
                        kDigest + R"(","pid":7,"start":")" + kStart + R"(","bundle":")" + kDigest + R"("})");
  // The initial launcher state has neither digest nor acceptance: both keys hold null.
  expect_round_trip(update::State{1, 0, {}, "2.1.0", {}},
                    R"({"format":1,"sequence":0,"manifest_sha256":null,"version":"2.1.0","accepted":null})");
  expect_round_trip(update::State{1, 18446744073709551615u, kDigest, "2.2.0", kToken},
                    R"({"format":1,"sequence":18446744073709551615,"manifest_sha256":")" + kDigest +
                        R"(","version":"2.2.0","accepted":")" + kToken + R"("})");
  expect_round_trip(update::Pointer{1, kDigest, "/home/ann/TarnwhistleLauncher.exe"},
                    R"({"format":1,"bundle":")" + kDigest +
                        R"(","target":"/home/ann/TarnwhistleLauncher.exe"})");
  expect_round_trip(update::Request{1, kToken, "apply", 99, kStart, "/t", "", ""},
                    R"({"format":1,"token":")" + kToken + R"(","operation":"apply","parent_pid":99,"parent_start":")" +
                        kStart + R"(","target":"/t","crash":"","fault":""})");
}

TEST(UpdateRecords, ReportAndSessionRoundTrip) {
  const update::Report report{false, "recover", "locking", "Launcher token refused\n\"quoted\"",
                              "2.1.0", 3, {}, "/t", 12, 0, 0, ""};
  // `selected` is written as null even though the reader lets the key go missing.
  expect_round_trip(report,
                    R"({"ok":false,"operation":"recover","stage":"locking","message":"Launcher token refused\n\"quoted\"","version":"2.1.0","sequence":3,"selected":null,"target":"/t","helperPid":12,"downloaded":0,"total":0,"token":""})");
  update::Report chosen = report;
  chosen.ok = true;
  chosen.selected = "B";
  chosen.downloaded = 10;
  chosen.total = 18446744073709551615u;
  const auto bytes = records::encode_json(chosen);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(parse_json_record<update::Report>(*bytes), chosen);

  expect_round_trip(update::Session{1, {}, {}, "/t", true, kToken},
                    R"({"format":1,"pid":null,"start":null,"target":"/t","starting":true,"token":")" + kToken + R"("})");
  expect_round_trip(update::Session{1, 5, kStart, "/t", false, {}},
                    R"({"format":1,"pid":5,"start":")" + kStart + R"(","target":"/t","starting":false,"token":null})");
}

TEST(UpdateRecords, PendingJournalRoundTrips) {
  expect_round_trip(installer::Pending{1, kToken, kDigest, "/t", "/g", {}, "e30=", {}, "AA==", "e30="},
                    R"({"format":1,"id":")" + kToken + R"(","source_hash":")" + kDigest +
                        R"(","target":"/t","game_root":"/g","before_pointer":null,"before_state":"e30=","before_config":null,"before_registration":"AA==","state":"e30="})");
}

std::string refused(std::string_view cause) { return "Strict JSON refused: " + std::string(cause); }

TEST(UpdateRecords, ReportMayLeaveOutOnlySelected) {
  const std::string without_selected =
      R"({"ok":true,"operation":"check","stage":"current","message":"","version":"2.1.0","sequence":1,"target":"/t","helperPid":1,"downloaded":0,"total":0,"token":""})";
  const auto report = parse_json_record<update::Report>(without_selected);
  ASSERT_TRUE(report.has_value());
  EXPECT_FALSE(report->selected.has_value());
  // In the array form all twelve elements are required.
  EXPECT_THAT(parse_json_record<update::Report>(R"([true,"check","current","","2.1.0",1,"/t",1,0,0,""])"),
              FailedWith(refused("invalid type: integer `1`, expected a string at line 1 column 44")));
  EXPECT_THAT(parse_json_record<update::Report>(R"([true,"check","current","","2.1.0",1,null,"/t",1,0,0])"),
              FailedWith(refused("invalid length 11, expected struct Report with 12 elements at line 1 column 53")));
  EXPECT_TRUE(parse_json_record<update::Report>(R"([true,"check","current","","2.1.0",1,null,"/t",1,0,0,""])").has_value());
}

TEST(UpdateRecords, OtherOptionalKeysAreRequired) {
  EXPECT_THAT(parse_json_record<update::State>(R"({"format":1,"sequence":0,"version":"2.1.0"})"),
              FailedWith(refused("missing field `manifest_sha256` at line 1 column 43")));
  EXPECT_THAT(parse_json_record<update::State>(R"({"format":1,"sequence":0,"manifest_sha256":null,"version":"2.1.0"})"),
              FailedWith(refused("missing field `accepted` at line 1 column 66")));
  const auto state = parse_json_record<update::State>(
      R"({"accepted":null,"version":"2.1.0","manifest_sha256":null,"sequence":0,"format":1})");
  ASSERT_TRUE(state.has_value());
  EXPECT_FALSE(state->accepted.has_value());

  EXPECT_THAT(parse_json_record<installer::Pending>(
                  R"({"format":1,"id":"","source_hash":"","target":"","game_root":"","before_pointer":null,"before_state":null,"before_registration":null,"state":""})"),
              FailedWith(refused("missing field `before_config` at line 1 column 144")));
  EXPECT_THAT(parse_json_record<update::Session>(
                  R"({"format":1,"pid":4294967296,"start":null,"target":"","starting":true,"token":null})"),
              FailedWith(refused("invalid value: integer `4294967296`, expected u32 at line 1 column 29")));
  EXPECT_THAT(parse_json_record<update::Pointer>(R"({"format":1,"bundle":"","target":"","extra":1})"),
              FailedWith(refused("unknown field `extra`, expected one of `format`, `bundle`, `target` "
                                 "at line 1 column 44")));
}

}  // namespace
}  // namespace tarnwhistle
