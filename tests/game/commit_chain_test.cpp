// Loading the chain of install generations: names, numbering, links between records, the signed
// manifests behind them and the replay rule.
#include "game/commit_chain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "game_fixture.h"
#include "records/encode_json.h"
#include "release/check.h"
#include "support/release_fixture.h"
#include "support/result_matchers.h"

namespace tarnwhistle::game {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedStartingWith;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;
using ::tarnwhistle::testing::write_file;

// One signed release installed under versions/<reference>.
struct Installed {
  std::string reference;
  std::string sha256;
  release::Manifest manifest;
};

class CommitChainTest : public GameFixture {
 protected:
  CommitChainTest() { fs::create_directories(state_); }

  static release::Manifest release_number(std::uint64_t sequence) {
    release::Manifest manifest = testing::sample_manifest();
    manifest.sequence = sequence;
    manifest.release_id = fmt::format("release-{}", sequence);
    manifest.build_id = fmt::format("build-{}", sequence);
    manifest.version = fmt::format("1.{}.0", sequence);
    return manifest;
  }

  Installed install(const release::Manifest& manifest,
                    const testing::SigningKey& key = signing_key()) {
    const testing::SignedManifest signed_manifest = testing::sign_manifest(key, manifest);
    Installed installed{fmt::format("{:032x}", ++versions_), release::sha256_hex(signed_manifest.manifest),
                        manifest};
    const fs::path folder = context_->root / "versions" / installed.reference;
    write_file(folder / "manifest.json", signed_manifest.manifest);
    write_file(folder / "manifest.sig", signed_manifest.signature);
    return installed;
  }

  static Commit record(std::uint64_t generation, const Installed& installed,
                       const Installed* previous) {
    return Commit{generation,
                  installed.reference,
                  previous ? std::optional(previous->reference) : std::nullopt,
                  installed.manifest.sequence,
                  installed.sha256,
                  installed.manifest.release_id,
                  installed.manifest.build_id};
  }

  void write_record(const Commit& commit, std::string name = "") {
    if (name.empty()) {
      name = commit_file_name(commit.generation);
    }
    write_file(state_ / name, cant_fail(records::encode_json(commit)));
  }

  // A valid two-generation chain: release 5, then release 6.
  void write_two_generations() {
    first_ = install(release_number(5));
    second_ = install(release_number(6));
    write_record(record(1, first_, nullptr));
    write_record(record(2, second_, &first_));
  }

  Status load() {
    op_ = operation();
    return load_commit_chain(op_);
  }

  fs::path state_ = scratch_ / "root" / "state";
  Operation op_ = operation();
  Installed first_;
  Installed second_;
  int versions_ = 0;
};

TEST_F(CommitChainTest, EmptyStateIsAnEmptyInstallation) {
  write_file(state_ / "0000000000000001.json.0123456789abcdef0123456789abcdef.tmp", "{");
  write_file(state_ / "notes.txt", "");
  ASSERT_THAT(load(), Succeeded());
  EXPECT_EQ(op_.generation, 0u);
  EXPECT_EQ(op_.commit, std::nullopt);
  EXPECT_EQ(op_.progress.active, std::nullopt);
  EXPECT_EQ(op_.progress.installed_version, std::nullopt);
  EXPECT_EQ(op_.progress.stage, "recovering");
  EXPECT_EQ(status().stage, "recovering");
}

TEST_F(CommitChainTest, ValidChainGivesTheLatestGeneration) {
  write_two_generations();
  ASSERT_THAT(load(), Succeeded());
  EXPECT_EQ(op_.generation, 2u);
  EXPECT_EQ(op_.commit, record(2, second_, &first_));
  EXPECT_EQ(op_.progress.active, second_.reference);
  EXPECT_EQ(op_.progress.installed_sequence, 6u);
  EXPECT_EQ(op_.progress.installed_version, "1.6.0");
  EXPECT_EQ(commit_file_name(2), "0000000000000002.json");
}

TEST_F(CommitChainTest, RepairKeepsSequenceAndDigest) {
  first_ = install(release_number(5));
  const Installed again = install(release_number(5));
  write_record(record(1, first_, nullptr));
  write_record(record(2, again, &first_));
  EXPECT_THAT(load(), Succeeded());
}

TEST_F(CommitChainTest, RetiredKeyStillLoadsThroughHistoricalTrust) {
  const testing::SigningKey retired = testing::SigningKey::generate();
  first_ = install(release_number(5), retired);
  write_record(record(1, first_, nullptr));
  EXPECT_THAT(load(), FailedWith("Historical signed metadata refused"));

  auto context = std::make_shared<Context>(*context_);
  context->trust.historical.push_back(testing::trust_entry(retired, testing::test_policy()));
  reset_context(std::move(context));
  EXPECT_THAT(load(), Succeeded());
}

TEST_F(CommitChainTest, BadNamesInTheStateFolder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1.json", "Invalid final commit filename"},
      {"abc.json", "Invalid final commit filename"},
      {"000000000000001a.json", "Invalid final commit filename"},
      {"00000000000000001.json", "Invalid final commit filename"},
      {"0000000000000000.json", "Invalid commit generation"},
      {"9007199254740992.json", "Invalid commit generation"},
      {"bad\xFF.txt", "Invalid state filename"},
  };
  for (const auto& [name, text] : cases) {
    write_file(state_ / name, "{}");
    EXPECT_THAT(load(), FailedWith(text)) << name;
    fs::remove(state_ / name);
  }
  fs::create_directory(state_ / "0000000000000001.json");
  EXPECT_THAT(load(), FailedWith("Invalid final commit filename"));
  fs::remove(state_ / "0000000000000001.json");

  // A link fails the load whatever its name.
  fs::create_symlink(scratch_.path(), state_ / "notes.txt");
  EXPECT_THAT(load(), FailedWith("Link/reparse path refused"));
}

TEST_F(CommitChainTest, RecordsThatDoNotReadAsCommits) {
  write_file(state_ / "0000000000000001.json", "\xEF\xBB\xBF{}");
  EXPECT_THAT(load(), FailedWith("JSON size/BOM refused"));
  first_ = install(release_number(5));
  std::string text = cant_fail(records::encode_json(record(1, first_, nullptr)));
  text.insert(text.size() - 1, ",\"extra\":1");
  write_file(state_ / "0000000000000001.json", text);
  EXPECT_THAT(load(), FailedStartingWith("Strict JSON refused: "));
}

TEST_F(CommitChainTest, NumberingAndLinksBetweenRecords) {
  write_two_generations();
  const Installed third = install(release_number(7));
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Commit>> records;
    std::string text;
  };
  Commit renumbered = record(2, second_, &first_);
  renumbered.generation = 3;
  Commit first_with_previous = record(1, first_, &second_);
  Commit bad_active = record(1, first_, nullptr);
  bad_active.active = "0123";
  Commit bad_previous = record(2, second_, &first_);
  bad_previous.previous = "not-a-reference";
  const std::vector<Case> cases = {
      {"gap", {{"", record(1, first_, nullptr)}, {"", record(3, third, &second_)}},
       "Commit generation inconsistent"},
      {"starts at 2", {{"", record(2, second_, &first_)}}, "Commit generation inconsistent"},
      {"generation unlike the name",
       {{"", record(1, first_, nullptr)}, {"0000000000000002.json", renumbered}},
       "Commit generation inconsistent"},
      {"first with previous", {{"", first_with_previous}}, "Commit chain inconsistent"},
      {"broken link",
       {{"", record(1, first_, nullptr)}, {"", record(2, second_, &third)}},
       "Commit chain inconsistent"},
      {"active not a reference", {{"", bad_active}}, "Invalid version reference"},
      {"previous not a reference", {{"", record(1, first_, nullptr)}, {"", bad_previous}},
       "Commit chain inconsistent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(state_);
    fs::create_directories(state_);
    for (const auto& [name, commit] : c.records) {
      write_record(commit, name);
    }
    EXPECT_THAT(load(), FailedWith(c.text));
  }
}

TEST_F(CommitChainTest, RecordsMustStillMatchTheirSignedManifests) {
  write_two_generations();
  struct Case {
    const char* what;
    std::function<void(Commit&)> change;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"digest malformed", [](Commit& c) { c.manifest_sha256 = "ABC"; }, "Invalid SHA256"},
      {"digest differs",
       [](Commit& c) { c.manifest_sha256 = release::sha256_hex("other"); },
       "Commit signed metadata inconsistent"},
      {"sequence differs", [](Commit& c) { c.sequence = 9; }, "Commit signed metadata inconsistent"},
      {"release differs", [](Commit& c) { c.release_id = "release-x"; },
       "Commit signed metadata inconsistent"},
      {"build differs", [](Commit& c) { c.build_id = "build-x"; },
       "Commit signed metadata inconsistent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Commit changed = record(2, second_, &first_);
    c.change(changed);
    write_record(changed);
    EXPECT_THAT(load(), FailedWith(c.text));
  }
}

TEST_F(CommitChainTest, EveryVersionOfTheChainMustStillVerify) {
  write_two_generations();
  // The older generation's signature is gone: the whole load fails.
  fs::remove(context_->root / "versions" / first_.reference / "manifest.sig");
  EXPECT_THAT(load(), FailedStartingWith("Filesystem refused: "));

  write_file(context_->root / "versions" / first_.reference / "manifest.sig", std::string(256, 'x'));
  EXPECT_THAT(load(), FailedWith("Historical signed metadata refused"));
}

TEST_F(CommitChainTest, ReplayRuleBetweenRecords) {
  first_ = install(release_number(6));
  const Installed older = install(release_number(5));
  write_record(record(1, first_, nullptr));
  write_record(record(2, older, &first_));
  EXPECT_THAT(load(), FailedWith("Replay refused"));

  release::Manifest reused = release_number(7);
  reused.release_id = first_.manifest.release_id;
  const Installed reusing = install(reused);
  write_record(record(2, reusing, &first_));
  EXPECT_THAT(load(), FailedWith("Publication identity reused"));
}

TEST_F(CommitChainTest, CancellationPointsPerEntry) {
  write_two_generations();
  engine_.shared->cancel = true;
  EXPECT_THAT(load(), FailedWith("Operation cancelled"));
}

}  // namespace
}  // namespace tarnwhistle::game
