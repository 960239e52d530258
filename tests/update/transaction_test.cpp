// The update transaction: every reading rule in its order, every stage transition allowed and
// refused, and the two ends (completion, abandonment) with what they leave on disk.
#include "update/transaction.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "records/parse_json_record.h"
#include "release/check.h"
#include "support/manual_clock.h"
#include "support/result_matchers.h"
#include "safe_fs/place_new_file.h"
#include "update/active_pointer.h"
#include "update/replace_launcher.h"
#include "update/transaction_archive.h"
#include "update_files.h"

namespace tarnwhistle::update_core {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedStartingWith;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;
using update::TransactionStage;

// Only the first occurrence is replaced. When `from` is absent, the test fails and names it, but
// the text comes back unchanged, so a case whose edit missed still runs without hiding the miss.
std::string replace_once(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Each record the stages write must read back equal, field for field. It starts with a bare
// prepared record, then a state-written record whose start was interrupted, then every stage word
// with a full launch identity and a new bundle.
TEST(ReadTransactionTest, AcceptsTheRecordsEachStageWrites) {
  const testing::UpdateFiles files;
  update::Transaction transaction = files.prepared();
  files.write_transaction(transaction);
  EXPECT_THAT(read_transaction(files.context()), ::testing::Optional(transaction));

  // An interrupted start, then a recorded one with its acknowledgement, an upper-case parent
  // start text, and every stage word.
  transaction.stage = "state-written";
  // launch_intent with neither launch_pid nor launch_start is accepted. The refusal cases below
  // show that only one of the pair alone, or either without the intent, is refused.
  transaction.launch_intent = true;
  files.write_transaction(transaction);
  EXPECT_THAT(read_transaction(files.context()), ::testing::Optional(transaction));
  transaction.launch_pid = 77;
  transaction.launch_start = "0000000000000abc";
  transaction.new_bundle = files.install_bundle("new helper build");
  // An upper-case parent_start reads back as written. An upper-case token or digest is refused
  // below.
  transaction.parent_start = "00000000000A1B2C";
  for (const char* stage : {"prepared", "replaced", "state-written", "acknowledged", "complete"}) {
    transaction.stage = stage;
    files.write_transaction(transaction);
    EXPECT_THAT(read_transaction(files.context()), ::testing::Optional(transaction)) << stage;
  }
}

// Each case starts from a fresh installation and a prepared record, breaks one rule, and expects
// that rule's message. Cases marked prefix pin only the start of a strict JSON refusal, since the
// parser's detail follows it.
TEST(ReadTransactionTest, RefusesEveryMalformedRecordWithTheFirstBrokenRule) {
  struct Case {
    const char* name;
    // Changes the installation and gives the bytes of transaction.json.
    std::function<std::string(const testing::UpdateFiles&, update::Transaction&)> make;
    std::string text;
    bool prefix = false;  // `text` is the start of the refusal
  };
  // The cases edit this encoded text with replace_once, so they rely on its exact spelling. For
  // example, the text ",\"launch_start\":null" must appear just as written.
  const auto json = [](const update::Transaction& t) { return testing::record_json(t); };
  const std::vector<Case> cases = {
      {"empty", [](auto&, auto&) { return std::string(); }, "Launcher snapshot size refused"},
      {"16385 bytes, even of white space around a good record",
       [&](auto&, auto& t) {
         // Pads a valid record with spaces to exactly 16385 bytes. The refusal is the size
         // message, not a parse result, so size is judged before the bytes are parsed, even though
         // the white space alone would be valid JSON.
         const std::string good = json(t);
         return good + std::string(16385 - good.size(), ' ');
       },
       "Launcher snapshot size refused"},
      {"a byte-order mark", [&](auto&, auto& t) { return "\xEF\xBB\xBF" + json(t); },
       "JSON size/BOM refused"},
      {"launch_start left out",
       [&](auto&, auto& t) { return replace_once(json(t), ",\"launch_start\":null", ""); },
       "Strict JSON refused: ", true},
      {"new_bundle left out",
       [&](auto&, auto& t) { return replace_once(json(t), "\"new_bundle\":null,", ""); },
       "Strict JSON refused: ", true},
      {"an unknown key",
       [&](auto&, auto& t) { return replace_once(json(t), "{", "{\"extra\":1,"); },
       "Strict JSON refused: ", true},
      {"a repeated key",
       [&](auto&, auto& t) { return replace_once(json(t), "{", "{\"format\":1,"); },
       "Strict JSON refused: ", true},
      {"text after the record", [&](auto&, auto& t) { return json(t) + "{}"; },
       "Strict JSON refused: ", true},
      {"stage of the wrong type",
       [&](auto&, auto& t) { return replace_once(json(t), "\"prepared\"", "1"); },
       "Strict JSON refused: ", true},
      {"format 2, with no active.json to read",
       [&](const testing::UpdateFiles& f, auto& t) {
         // With active.json gone, this format 2 record fails with the target mismatch message. A
         // format 1 record in the same state fails with the pointer's own error instead, as the
         // pass-through test below shows.
         fs::remove(f.bootstrap() / "active.json");
         t.format = 2;
         return json(t);
       },
       "Launcher transaction target mismatch"},
      {"target in another letter case",
       [&](auto&, auto& t) {
         // Only the letter case of the file name differs, so the target is compared
         // case-sensitively.
         t.target = replace_once(t.target, "TarnwhistleLauncher", "tarnwhistlelauncher");
         return json(t);
       },
       "Launcher transaction target mismatch"},
      {"owner_bundle in upper case",
       [&](auto&, auto& t) {
         // Digests must be lower-case hexadecimal of full length. Upper-casing owner_bundle, or
         // dropping one digit of before, gives the same message.
         for (char& c : t.owner_bundle) c = static_cast<char>(std::toupper(c));
         return json(t);
       },
       "Invalid SHA256"},
      {"before one digit short",
       [&](auto&, auto& t) {
         t.before.pop_back();
         return json(t);
       },
       "Invalid SHA256"},
      {"token in upper case",
       [&](auto&, auto& t) {
         // The token must be 32 lower-case characters. Upper case and 31 characters are both
         // refused.
         t.token = "0123456789ABCDEF0123456789ABCDEF";
         return json(t);
       },
       "Launcher token refused"},
      {"token of 31 characters",
       [&](auto&, auto& t) {
         t.token.pop_back();
         return json(t);
       },
       "Launcher token refused"},
      {"parent_pid 0",
       [&](auto&, auto& t) {
         // A zero parent_pid is refused with the same message as a malformed parent_start.
         t.parent_pid = 0;
         return json(t);
       },
       "Launcher transaction parent identity refused"},
      {"parent_start of 15 digits",
       [&](auto&, auto& t) {
         t.parent_start.pop_back();
         return json(t);
       },
       "Launcher transaction parent identity refused"},
      {"parent_start not hexadecimal",
       [&](auto&, auto& t) {
         t.parent_start.back() = 'g';
         return json(t);
       },
       "Launcher transaction parent identity refused"},
      {"stage with a capital",
       [&](auto&, auto& t) {
         // Stage words are matched exactly. A capital letter, or a word from the helper report
         // such as "waiting_ack", is refused as a phase.
         t.stage = "Prepared";
         return json(t);
       },
       "Launcher transaction phase refused"},
      {"stage from the helper report",
       [&](auto&, auto& t) {
         t.stage = "waiting_ack";
         return json(t);
       },
       "Launcher transaction phase refused"},
      {"new_bundle not a digest",
       [&](auto&, auto& t) {
         t.new_bundle = "new";
         return json(t);
       },
       "Invalid SHA256"},
      {"new_bundle whose helper was altered",
       [&](const testing::UpdateFiles& f, auto& t) {
         // The bundle is installed properly, then its helper.exe is overwritten, so the folder
         // name no longer matches the hash of its contents.
         t.new_bundle = f.install_bundle("new helper build");
         testing::write_file(f.bootstrap() / *t.new_bundle / "helper.exe", "altered");
         return json(t);
       },
       "Launcher helper bundle hash refused"},
      {"launch_pid without launch_start",
       [&](auto&, auto& t) {
         // launch_pid and launch_start must be present together, and only with launch_intent. The
         // next three cases each break one part of this.
         t.launch_intent = true;
         t.launch_pid = 7;
         return json(t);
       },
       "Launcher transaction relaunch identity refused"},
      {"launch_start without launch_pid",
       [&](auto&, auto& t) {
         t.launch_intent = true;
         t.launch_start = "0000000000000001";
         return json(t);
       },
       "Launcher transaction relaunch identity refused"},
      {"a launch identity without launch_intent",
       [&](auto&, auto& t) {
         t.launch_pid = 7;
         t.launch_start = "0000000000000001";
         return json(t);
       },
       "Launcher transaction relaunch identity refused"},
  };
  // After each refusal the bytes on disk are compared with what was written, so reading never
  // rewrites or removes a refused record.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::UpdateFiles files;
    update::Transaction transaction = files.prepared();
    const std::string bytes = c.make(files, transaction);
    files.write_transaction_text(bytes);
    if (c.prefix) {
      EXPECT_THAT(read_transaction(files.context()), FailedStartingWith(c.text));
    } else {
      EXPECT_THAT(read_transaction(files.context()), FailedWith(c.text));
    }
    EXPECT_EQ(testing::read_file(files.bootstrap() / "transaction.json"), bytes)
        << "a refused record is left as it is";
  }
}

TEST(ReadTransactionTest, ErrorsOfTheFilesAroundItPassThrough) {
  const testing::UpdateFiles files;
  EXPECT_THAT(read_transaction(files.context()),
              FailedWith("Launcher report unavailable: No such file or directory (os error 2)"));

  update::Transaction transaction = files.prepared();
  files.write_transaction(transaction);
  testing::write_file(files.bootstrap() / "active.json", "{}");
  const auto pointer_error = read_pointer(files.context());
  // Confirms "{}" is really refused by read_pointer, so the comparison below is against a genuine
  // error.
  ASSERT_FALSE(pointer_error.has_value());
  EXPECT_THAT(read_transaction(files.context()), FailedWith(pointer_error.error()));
  fs::remove(files.bootstrap() / "active.json");
  EXPECT_THAT(read_transaction(files.context()),
              FailedWith(read_pointer(files.context()).error()));
}

// The table says how far a stage can move. Take "state-written": with new_bundle it is "xx=ww", so
// acknowledged or complete may be written; without new_bundle it is "xx=xx", so nothing may be.
// From acknowledged, complete needs new_bundle. From any stage, moving backward is refused.
TEST(SetTransactionStageTest, AdvancesOnlyToTheNextStage) {
  // One row per recorded stage; one column per stage asked for, in order prepared, replaced,
  // state-written, acknowledged, complete. w: written; =: already recorded, nothing written;
  // x: refused, nothing written.
  struct Row {
    const char* current;
    const char* without_new_bundle;
    const char* with_new_bundle;
  };
  const std::vector<Row> rows = {
      {"prepared", "=wxxx", "=wxxx"},
      {"replaced", "x=wxx", "x=wxx"},
      {"state-written", "xx=xx", "xx=ww"},
      {"acknowledged", "xxx=x", "xxx=w"},
      {"complete", "xxxx=", "xxxx="},
  };
  const TransactionStage stages[] = {TransactionStage::kPrepared, TransactionStage::kReplaced,
                                     TransactionStage::kStateWritten,
                                     TransactionStage::kAcknowledged, TransactionStage::kComplete};
  // One bundle serves all 50 cells. Each cell writes transaction.json afresh, so no cell sees an
  // earlier cell's write.
  const testing::UpdateFiles files;
  const std::string new_bundle = files.install_bundle("new helper build");
  for (const Row& row : rows) {
    for (const bool with_bundle : {false, true}) {
      const char* outcomes = with_bundle ? row.with_new_bundle : row.without_new_bundle;
      for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(std::string(row.current) + " -> " + std::string(stage_word(stages[i])) +
                     (with_bundle ? " with new_bundle" : ""));
        update::Transaction transaction = files.prepared();
        transaction.stage = row.current;
        if (with_bundle) transaction.new_bundle = new_bundle;
        const std::string on_disk = testing::record_json(transaction);
        files.write_transaction_text(on_disk);
        update::Transaction changed = transaction;
        // The call works on a copy so that, on a refusal or a no-op, the copy can be compared with
        // the untouched original.
        const Status set = set_transaction_stage(files.context(), changed, stages[i]);
        const std::string after = testing::read_file(files.bootstrap() / "transaction.json");
        // 'w' checks the new stage both in memory and as read back from disk. '=' and the refusal
        // check that the in-memory record and the bytes on disk are unchanged.
        switch (outcomes[i]) {
          case 'w':
            ASSERT_THAT(set, Succeeded());
            EXPECT_EQ(changed.stage, stage_word(stages[i]));
            EXPECT_THAT(read_transaction(files.context()), ::testing::Optional(changed));
            break;
          case '=':
            ASSERT_THAT(set, Succeeded());
            EXPECT_EQ(changed, transaction);
            EXPECT_EQ(after, on_disk);
            break;
          default:
            EXPECT_THAT(set, FailedWith(kTransactionStageOrderRefused));
            EXPECT_EQ(changed, transaction);
            EXPECT_EQ(after, on_disk);
        }
      }
    }
  }
}

// An unrecognised recorded word is refused as a phase, not as an order, and the stage in memory is
// left alone.
TEST(SetTransactionStageTest, AnUnknownRecordedWordIsRefusedAndAFailedWriteKeepsTheNewStage) {
  const testing::UpdateFiles files;
  update::Transaction transaction = files.prepared();
  transaction.stage = "waiting_ack";
  EXPECT_THAT(set_transaction_stage(files.context(), transaction, TransactionStage::kReplaced),
              FailedWith(kTransactionPhaseRefused));
  EXPECT_EQ(transaction.stage, "waiting_ack");

  // A folder where the record goes makes the write fail after the order check passed.
  transaction.stage = "prepared";
  // The order check passes from prepared to replaced, so only the write fails. The stage in memory
  // still becomes "replaced".
  fs::create_directory(files.bootstrap() / "transaction.json");
  EXPECT_FALSE(
      set_transaction_stage(files.context(), transaction, TransactionStage::kReplaced).has_value());
  EXPECT_EQ(transaction.stage, "replaced");
}

// Walks a transaction from prepared to complete. Completion is refused at state-written. Then a
// launch identity and new bundle are added, which the table above requires before acknowledged and
// complete. Completing removes transaction.json, archives an equal record, points active.json at
// the new bundle with the same target, and writes no abandoned archive.
TEST(TransactionEndsTest, ASuccessfulUpdateEndsInCompleteJsonWithTheNewBundleActive) {
  const testing::UpdateFiles files;
  update::Transaction transaction = files.prepared();
  files.write_transaction(transaction);
  ASSERT_THAT(set_transaction_stage(files.context(), transaction, TransactionStage::kReplaced),
              Succeeded());
  ASSERT_THAT(set_transaction_stage(files.context(), transaction, TransactionStage::kStateWritten),
              Succeeded());
  EXPECT_THAT(complete_transaction(files.context(), transaction),
              FailedWith(kTransactionStageOrderRefused));
  transaction.launch_intent = true;
  transaction.launch_pid = 9;
  transaction.launch_start = "0000000000000009";
  transaction.new_bundle = files.install_bundle("new helper build");
  files.write_transaction(transaction);
  ASSERT_THAT(set_transaction_stage(files.context(), transaction, TransactionStage::kAcknowledged),
              Succeeded());
  ASSERT_THAT(set_transaction_stage(files.context(), transaction, TransactionStage::kComplete),
              Succeeded());
  ASSERT_THAT(read_transaction(files.context()), ::testing::Optional(transaction));

  ASSERT_THAT(complete_transaction(files.context(), transaction), Succeeded());
  EXPECT_FALSE(fs::exists(transaction_path(files.context())));
  const auto archived = release::parse_json_record<update::Transaction>(
      testing::read_file(complete_archive_path(files.context())));
  EXPECT_THAT(archived, ::testing::Optional(transaction));
  const auto pointer = read_pointer(files.context());
  ASSERT_THAT(pointer, Succeeded());
  EXPECT_EQ(pointer->bundle, *transaction.new_bundle);
  EXPECT_EQ(pointer->target, transaction.target);
  EXPECT_FALSE(fs::exists(abandoned_archive_path(files.context())));
}

// Every stage past prepared is refused with kCannotRollBack, leaving transaction.json and no
// abandoned archive. A prepared transaction is archived as abandoned and removed, while
// active.json stays byte-identical and no complete archive appears.
TEST(TransactionEndsTest, OnlyAPreparedTransactionIsAbandoned) {
  const testing::UpdateFiles files;
  const std::string pointer_before = testing::read_file(files.bootstrap() / "active.json");
  update::Transaction transaction = files.prepared();
  for (const char* stage : {"replaced", "state-written", "acknowledged", "complete"}) {
    transaction.stage = stage;
    files.write_transaction(transaction);
    EXPECT_THAT(abandon_transaction(files.context(), transaction), FailedWith(kCannotRollBack));
    EXPECT_TRUE(fs::exists(transaction_path(files.context())));
    EXPECT_FALSE(fs::exists(abandoned_archive_path(files.context())));
  }
  transaction.stage = "prepared";
  files.write_transaction(transaction);
  ASSERT_THAT(abandon_transaction(files.context(), transaction), Succeeded());
  EXPECT_FALSE(fs::exists(transaction_path(files.context())));
  EXPECT_THAT(release::parse_json_record<update::Transaction>(
                  testing::read_file(abandoned_archive_path(files.context()))),
              ::testing::Optional(transaction));
  EXPECT_EQ(testing::read_file(files.bootstrap() / "active.json"), pointer_before);
  EXPECT_FALSE(fs::exists(complete_archive_path(files.context())));
}

// A copy of the candidate beside the target that a kill left half-written is the transaction's
// own leftover and goes when the transaction ends either way; the backup and a whole temporary
// copy stay, as every update keeps them.
TEST(TransactionEndsTest, EitherEndRemovesTheHalfWrittenCopyBesideTheTarget) {
  // Both ends are checked. The completed branch fills in the launch identity and new bundle that
  // completion needs.
  for (const bool completed : {true, false}) {
    SCOPED_TRACE(completed ? "completed" : "abandoned");
    const testing::UpdateFiles files;
    update::Transaction transaction = files.prepared();
    const fs::path target(transaction.target);
    // The partial copy and backup paths are derived from the target and the token, so they are the
    // paths this transaction owns.
    const fs::path partial = safe_fs::partial_path(temporary_launcher_path(target, transaction.token));
    const fs::path backup = backup_launcher_path(target, transaction.token);
    testing::write_file(partial, std::string(100000, 'c'));
    testing::write_file(backup, "old launcher");
    if (completed) {
      transaction.stage = "complete";
      transaction.launch_intent = true;
      transaction.launch_pid = 9;
      transaction.launch_start = "0000000000000009";
      transaction.new_bundle = files.install_bundle("new helper build");
      files.write_transaction(transaction);
      ASSERT_THAT(complete_transaction(files.context(), transaction), Succeeded());
    } else {
      files.write_transaction(transaction);
      ASSERT_THAT(abandon_transaction(files.context(), transaction), Succeeded());
    }
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_EQ(testing::read_file(backup), "old launcher");
    EXPECT_FALSE(fs::exists(transaction_path(files.context())));
  }
}

}  // namespace
}  // namespace tarnwhistle::update_core
