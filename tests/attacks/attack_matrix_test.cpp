// The classic update attacks against both things this program updates: the game releases (the
// game operations, which download, check and install a signed manifest and its archive) and the
// launcher publications (the download of launcher.json, launcher.sig and the candidate, the
// publication check and the replay rule). Every attack is served over TLS by the test server and
// refused with the text its row names; a control row shows that an honest newer release passes
// the same path, so the refusals are no blanket "no".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "game/pipeline.h"
#include "records/encode_json.h"
#include "release/check.h"
#include "support/launcher_fixture.h"
#include "support/random_bytes.h"
#include "support/release_fixture.h"
#include "support/result_matchers.h"
#include "support/tls_server.h"
#include "update/bootstrap_paths.h"
#include "update/download.h"
#include "update/launcher_state.h"
#include "game/pipeline_fixture.h"

namespace tarnwhistle::testing {
namespace {

namespace fs = std::filesystem;
using game::GameOperation;
using namespace std::chrono_literals;

// A clock on which every reading is a minute later than the one before: a transfer that reads
// the clock at each block, as every download does, meets its deadline after a few blocks, however
// fast the bytes really come.
class CrawlingClock final : public Clock {
 public:
  [[nodiscard]] Steady::time_point now() const override {
    return Steady::time_point{} + readings_.fetch_add(1) * std::chrono::minutes(1);
  }
  [[nodiscard]] System::time_point system_now() const override { return System::now(); }
  void sleep_for(Steady::duration) const override {}

 private:
  mutable std::atomic<int> readings_{0};
};

// A slow drip: small pieces, each a little late.
Reply drip(std::string body) {
  Reply reply = Reply::ok(std::move(body));
  reply.drip_bytes = 512;
  reply.drip_pause = 1ms;
  return reply;
}

// A body with no announced length that goes on past `size`.
Reply endless(std::string body, std::size_t size) {
  body += random_bytes(size + 1 - std::min(size, body.size()));
  Reply reply = Reply::ok(std::move(body));
  reply.framing = Framing::kChunked;
  return reply;
}

Reply announcing(std::string body, std::uint64_t length) {
  Reply reply = Reply::ok(std::move(body));
  reply.announced_length = length;
  return reply;
}

const SigningKey& stranger_key() {
  static const SigningKey key = SigningKey::generate();
  return key;
}

// ---------------------------------------------------------------------------------------------
// Game releases: release-5 (sequence 5) is installed when each attack is served.

class GameAttackTest;

struct GameAttack {
  const char* name;
  std::function<void(GameAttackTest&)> serve;
  GameOperation operation = GameOperation::kInstall;
  const char* refusal = "";  // empty: the operation succeeds
};

void PrintTo(const GameAttack& attack, std::ostream* os) { *os << attack.name; }

class GameAttackTest : public PipelineTest, public ::testing::WithParamInterface<GameAttack> {
 public:
  // The rows stage their attack through the fixture.
  using PipelineTest::context_;
  using PipelineTest::key;
  using PipelineTest::publish;
  using PipelineTest::server_;

  static constexpr const char* kManifest = "/updates/game/desktop/manifest.json";
  static constexpr const char* kSignature = "/updates/game/desktop/manifest.sig";

  // The honest next release, signed by the current key; its archive is served.
  PublishedRelease next() {
    PublishedRelease release = build_release(key(), release_plan(6, "release-6", "build-6", "1.6.0"));
    server_.set(release.archive_path, Reply::ok(release.archive));
    return release;
  }

  // Serves `manifest` signed by `signer`, with next()'s archive.
  void serve_signed(const release::Manifest& manifest, const SigningKey& signer) {
    const SignedManifest signed_manifest = sign_manifest(signer, manifest);
    server_.set(kManifest, Reply::ok(signed_manifest.manifest));
    server_.set(kSignature, Reply::ok(signed_manifest.signature));
  }

  // next()'s manifest after `change`, signed by `signer`.
  void serve_changed(const std::function<void(release::Manifest&)>& change,
                     const SigningKey& signer) {
    release::Manifest manifest = next().manifest;
    change(manifest);
    serve_signed(manifest, signer);
  }

  // The current key becomes `rotated`; the key that signed release-5 stays as a historical one.
  void rotate_to(const SigningKey& rotated) {
    context_->trust = test_trust(rotated);
    context_->trust.historical.push_back(trust_entry(key(), test_policy()));
  }

  CrawlingClock crawling_clock_;
  PublishedRelease installed_;
};

const SigningKey& rotated_game_key() {
  static const SigningKey key = SigningKey::generate();
  return key;
}

TEST_P(GameAttackTest, IsRefusedAndTheInstalledReleaseStays) {
  installed_ = publish(release_plan(5, "release-5", "build-5", "1.5.0"));
  ASSERT_THAT(run(GameOperation::kInstall).result, Succeeded());
  const fs::path installed_version = active_version();

  GetParam().serve(*this);
  const RunResult outcome = run(GetParam().operation);

  if (std::string(GetParam().refusal).empty()) {
    EXPECT_THAT(outcome.result, Succeeded());
    return;
  }
  EXPECT_THAT(outcome.result, FailedWith(GetParam().refusal));
  EXPECT_EQ(active_version(), installed_version);
  EXPECT_THAT(entry_names(root() / "state"), ::testing::ElementsAre("0000000000000001.json"));
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, GameAttackTest,
    ::testing::Values(
        GameAttack{"honest_newer_release",
                   [](GameAttackTest& t) { t.serve_signed(t.next().manifest, t.key()); }},
        GameAttack{"rollback_to_an_older_sequence",
                   [](GameAttackTest& t) {
                     t.publish(release_plan(4, "release-4", "build-4", "1.4.0"));
                   },
                   GameOperation::kInstall, "Replay refused"},
        GameAttack{"replay_of_the_current_sequence_with_another_digest",
                   [](GameAttackTest& t) {
                     t.publish(release_plan(5, "release-5", "build-5b", "1.5.1"));
                   },
                   GameOperation::kInstall, "Equal sequence differs"},
        GameAttack{"mix_and_match_manifest_with_another_signature",
                   [](GameAttackTest& t) {
                     t.server_.set(GameAttackTest::kManifest, Reply::ok(t.next().manifest_bytes));
                     t.server_.set(GameAttackTest::kSignature, Reply::ok(t.installed_.signature));
                   },
                   GameOperation::kInstall, "Signature refused"},
        GameAttack{"endless_manifest_announced_past_the_quota",
                   [](GameAttackTest& t) {
                     t.server_.set(GameAttackTest::kManifest,
                                   announcing(t.installed_.manifest_bytes, 1'048'577));
                   },
                   GameOperation::kInstall, "HTTP length refused"},
        GameAttack{"endless_manifest_streamed_past_the_quota",
                   [](GameAttackTest& t) {
                     t.server_.set(GameAttackTest::kManifest,
                                   endless(t.installed_.manifest_bytes, 1'048'576));
                   },
                   GameOperation::kInstall, "HTTP stream quota refused"},
        GameAttack{"endless_archive_streamed_past_its_size",
                   [](GameAttackTest& t) {
                     const PublishedRelease release = t.next();
                     t.serve_signed(release.manifest, t.key());
                     t.server_.set(release.archive_path,
                                   endless(release.archive, release.archive.size()));
                   },
                   GameOperation::kInstall, "HTTP stream quota refused"},
        GameAttack{"slow_retrieval_past_the_deadline",
                   [](GameAttackTest& t) {
                     t.context_->clock = &t.crawling_clock_;
                     t.server_.set(GameAttackTest::kManifest,
                                   drip(t.installed_.manifest_bytes + std::string(8192, ' ')));
                   },
                   GameOperation::kInstall, "HTTP total deadline exceeded"},
        GameAttack{"release_for_another_channel",
                   [](GameAttackTest& t) {
                     t.serve_changed([](release::Manifest& m) { m.channel = "beta"; }, t.key());
                   },
                   GameOperation::kInstall, "Format/channel/sequence refused"},
        GameAttack{"release_for_a_newer_launcher",
                   [](GameAttackTest& t) {
                     t.serve_changed([](release::Manifest& m) { m.min_launcher_version = "2.2.0"; },
                                     t.key());
                   },
                   GameOperation::kInstall, "Launcher update required"},
        GameAttack{"signature_by_an_unknown_key",
                   [](GameAttackTest& t) { t.serve_signed(t.next().manifest, stranger_key()); },
                   GameOperation::kInstall, "Signature refused"},
        // A fresh manifest must carry the current key's signature: a retired key cannot sign.
        GameAttack{"rotation_fresh_release_by_a_historical_key",
                   [](GameAttackTest& t) {
                     t.rotate_to(rotated_game_key());
                     t.serve_signed(t.next().manifest, t.key());
                   },
                   GameOperation::kInstall, "Signature refused"},
        // What was installed under the retired key still verifies through the history.
        GameAttack{"rotation_installed_release_by_a_historical_key",
                   [](GameAttackTest& t) { t.rotate_to(rotated_game_key()); },
                   GameOperation::kVerify},
        GameAttack{"rotation_fresh_release_by_the_new_key",
                   [](GameAttackTest& t) {
                     t.rotate_to(rotated_game_key());
                     t.serve_signed(t.next().manifest, rotated_game_key());
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Launcher publications: the installation has accepted the publication of sequence 7, version
// 2.3.0, kept in its transaction folder, when each attack is served.

constexpr std::string_view kAcceptedToken = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kFreshToken = "fedcba9876543210fedcba9876543210";

class LauncherAttackTest;

struct LauncherAttack {
  const char* name;
  std::function<void(LauncherAttackTest&)> serve;
  const char* refusal = "";  // empty: publication, signature and candidate all pass
};

void PrintTo(const LauncherAttack& attack, std::ostream* os) { *os << attack.name; }

const SigningKey& launcher_key() {
  static const SigningKey key = SigningKey::generate();
  return key;
}

const SigningKey& rotated_launcher_key() {
  static const SigningKey key = SigningKey::generate();
  return key;
}

class LauncherAttackTest : public ::testing::TestWithParam<LauncherAttack> {
 public:
  static constexpr const char* kPublication = "/updates/launcher/desktop/launcher.json";
  static constexpr const char* kSignature = "/updates/launcher/desktop/launcher.sig";
  static constexpr const char* kCandidate = "/updates/launcher/desktop/2.2.0/TarnwhistleLauncher.exe";

  LauncherAttackTest() {
    report_.operation = "apply";
    report_.stage = "download";
    accepted_ = publication(7, "2.3.0", "launcher build 2.3.0");
    const SignedPublication kept = sign_publication(launcher_key(), accepted_);
    accept(kept);
  }

  // A publication of `sequence` and `version` whose candidate is `candidate`, served at
  // kCandidate.
  update::Manifest publication(std::uint64_t sequence, std::string_view version,
                               std::string_view candidate = "launcher build 2.4.0") {
    update::Manifest manifest = sample_publication(candidate);
    manifest.sequence = sequence;
    manifest.version = std::string(version);
    return manifest;
  }

  // A context on `config` whose client reaches the test server.
  update::Context context_for(update::LauncherConfig config) {
    http::ClientOptions transport;
    transport.ca_file = server_.ca_file().string();
    transport.connect_to = server_.connect_to();
    return test_context(std::move(config), temp_ / "bootstrap", temp_ / "game", transport);
  }

  // The publication becomes the accepted state, kept in its transaction folder.
  void accept(const SignedPublication& kept) {
    const fs::path folder = cant_fail(update_core::transaction_dir(context_, kAcceptedToken));
    fs::create_directories(folder);
    write_file(folder / "launcher.json", kept.publication);
    write_file(folder / "launcher.sig", kept.signature);
    const update::State state{1, accepted_.sequence, release::sha256_hex(kept.publication),
                              accepted_.version, std::string(kAcceptedToken)};
    write_file(context_.bootstrap / "launcher-state.json", cant_fail(records::encode_json(state)));
  }

  // Serves `manifest` signed by `signer`, and the candidate it names.
  void serve(const update::Manifest& manifest, const SigningKey& signer,
             std::string_view candidate = "launcher build 2.4.0") {
    const SignedPublication signed_publication = sign_publication(signer, manifest);
    server_.set(kPublication, Reply::ok(signed_publication.publication));
    server_.set(kSignature, Reply::ok(signed_publication.signature));
    server_.set(kCandidate, Reply::ok(std::string(candidate)));
  }

  // The retired key that signed the accepted publication stays as a historical one.
  void rotate_to(const SigningKey& rotated) {
    update::LauncherConfig config = test_launcher_config(rotated);
    config.trust.historical.push_back(trust_entry(launcher_key(), test_policy()));
    context_ = context_for(std::move(config));
  }

  // What a check and an apply do with the server's files up to the candidate's bytes: download
  // the publication and its signature into a fresh transaction folder, verify them under the
  // replay rule, download the candidate at the announced size.
  Status fetch() {
    const fs::path folder = cant_fail(update_core::transaction_dir(context_, kFreshToken));
    fs::create_directories(folder);
    fs::create_directories(report_path_.parent_path());
    TW_TRY(update_core::download(context_, server_.url(kPublication), folder / "launcher.json",
                                 {.limit = 4096, .exact = false, .expected = 0}, report_,
                                 report_path_, *clock_));
    TW_TRY(update_core::download(context_, server_.url(kSignature), folder / "launcher.sig",
                                 {.limit = 256, .exact = true, .expected = 256}, report_,
                                 report_path_, *clock_));
    TW_ASSIGN_OR_RETURN(const update_core::DownloadedPublication verified,
                        update_core::verify_downloaded_publication(context_, folder));
    const update::Manifest& manifest = verified.manifest;
    return update_core::download(
        context_, server_.url(kCandidate), folder / update_core::kCandidateFileName,
        {.limit = manifest.size, .exact = true, .expected = manifest.size}, report_, report_path_,
        *clock_);
  }

  TlsTestServer server_;
  TempDir temp_;
  update::Context context_ = context_for(test_launcher_config(launcher_key()));
  update::Manifest accepted_;
  update::Report report_;
  fs::path report_path_ = temp_ / "bootstrap/request-0123456789abcdef0123456789abcdef/report.json";
  CrawlingClock crawling_clock_;
  const Clock* clock_ = &Clock::real();
};

TEST_P(LauncherAttackTest, IsRefusedAndTheAcceptedStateStays) {
  const std::string state_before = read_file(context_.bootstrap / "launcher-state.json");
  GetParam().serve(*this);
  const Status outcome = fetch();
  if (std::string(GetParam().refusal).empty()) {
    EXPECT_THAT(outcome, Succeeded());
  } else {
    EXPECT_THAT(outcome, FailedWith(GetParam().refusal));
  }
  // Checking and downloading never move the accepted state; only an apply's replacement does.
  EXPECT_EQ(read_file(context_.bootstrap / "launcher-state.json"), state_before);
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, LauncherAttackTest,
    ::testing::Values(
        LauncherAttack{"honest_newer_publication",
                       [](LauncherAttackTest& t) {
                         t.serve(t.publication(8, "2.4.0"), launcher_key());
                       }},
        LauncherAttack{"rollback_to_an_older_sequence",
                       [](LauncherAttackTest& t) {
                         t.serve(t.publication(6, "2.2.0"), launcher_key());
                       },
                       "Launcher replay refused"},
        LauncherAttack{"rollback_below_the_floor",
                       [](LauncherAttackTest& t) {
                         t.serve(t.publication(3, "2.0.0"), launcher_key());
                       },
                       "Launcher publication below floor"},
        LauncherAttack{"replay_of_the_current_sequence_with_another_digest",
                       [](LauncherAttackTest& t) {
                         t.serve(t.publication(7, "2.3.0", "another build"), launcher_key(),
                                 "another build");
                       },
                       "Launcher replay refused"},
        LauncherAttack{"mix_and_match_publication_with_another_signature",
                       [](LauncherAttackTest& t) {
                         t.serve(t.publication(8, "2.4.0"), launcher_key());
                         t.server_.set(LauncherAttackTest::kSignature,
                                       Reply::ok(sign_publication(launcher_key(), t.accepted_)
                                                     .signature));
                       },
                       "Launcher signature refused"},
        LauncherAttack{"endless_publication_announced_past_the_quota",
                       [](LauncherAttackTest& t) {
                         t.serve(t.publication(8, "2.4.0"), launcher_key());
                         t.server_.set(LauncherAttackTest::kPublication,
                                       announcing(std::string(4097, ' '), 4097));
                       },
                       "Launcher HTTP length quota refused"},
        LauncherAttack{"endless_publication_streamed_past_the_quota",
                       [](LauncherAttackTest& t) {
                         t.server_.set(LauncherAttackTest::kPublication, endless("", 4096));
                       },
                       "Launcher HTTP streamed quota refused"},
        LauncherAttack{"endless_candidate_streamed_past_its_size",
                       [](LauncherAttackTest& t) {
                         t.serve(t.publication(8, "2.4.0"), launcher_key());
                         t.server_.set(LauncherAttackTest::kCandidate,
                                       endless("launcher build 2.4.0", 20));
                       },
                       "Launcher HTTP streamed quota refused"},
        LauncherAttack{"slow_retrieval_past_the_deadline",
                       [](LauncherAttackTest& t) {
                         t.serve(t.publication(8, "2.4.0"), launcher_key());
                         t.clock_ = &t.crawling_clock_;
                         t.server_.set(LauncherAttackTest::kPublication,
                                       drip(std::string(4096, ' ')));
                       },
                       "Launcher download deadline exceeded"},
        LauncherAttack{"publication_for_a_newer_helper",
                       [](LauncherAttackTest& t) {
                         update::Manifest manifest = t.publication(8, "2.4.0");
                         manifest.min_helper_version = 3;
                         t.serve(manifest, launcher_key());
                       },
                       "Newer launcher helper required"},
        LauncherAttack{"signature_by_an_unknown_key",
                       [](LauncherAttackTest& t) {
                         t.serve(t.publication(8, "2.4.0"), stranger_key());
                       },
                       "Launcher signature refused"},
        // A fresh publication must carry the current key's signature: a retired key cannot sign.
        LauncherAttack{"rotation_fresh_publication_by_a_historical_key",
                       [](LauncherAttackTest& t) {
                         t.rotate_to(rotated_launcher_key());
                         t.serve(t.publication(8, "2.4.0"), launcher_key());
                       },
                       "Launcher signature refused"},
        // The accepted state, signed under the retired key, still authenticates through the
        // history, so the rotated key's newer publication passes the replay rule.
        LauncherAttack{"rotation_fresh_publication_by_the_new_key",
                       [](LauncherAttackTest& t) {
                         t.rotate_to(rotated_launcher_key());
                         t.serve(t.publication(8, "2.4.0"), rotated_launcher_key());
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwhistle::testing
