// Release downloads over real HTTPS from the scripted TLS test server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "game/download.h"
#include "game_fixture.h"
#include "http/curl_client.h"
#include "support/manual_clock.h"
#include "support/random_bytes.h"
#include "support/result_matchers.h"
#include "support/tls_server.h"

namespace tarnwhistle::game {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedStartingWith;
using ::tarnwhistle::testing::random_bytes;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Framing;
using ::tarnwhistle::testing::read_file;
using ::tarnwhistle::testing::Reply;
using ::tarnwhistle::testing::Succeeded;
using ::tarnwhistle::testing::TlsTestServer;
using ::tarnwhistle::testing::write_file;
using namespace std::chrono_literals;

// 1 MiB, the manifest's byte limit. The "over the limit" case announces one byte more than this.
constexpr std::uint64_t kManifestLimit = 1'048'576;
// Not exact: any length up to the limit passes. Without an announced length, the published total
// stays 0, as the chunked other.json fetch checks.
constexpr DownloadSize kManifestSize{.limit = kManifestLimit, .exact = false, .expected = 0};
// Exactly 256 bytes. An announced 255, 257 or 0 is refused, and so is a body that ends short or
// runs long.
constexpr DownloadSize kSignatureSize{.limit = 256, .exact = true, .expected = 256};

// An ok reply with its status and framing overridden. For example, reply(404, "") gives a refused
// status, and reply(200, "{}", Framing::kChunked) gives a body with no announced length.
Reply reply(std::uint32_t status, std::string body, Framing framing = Framing::kLength) {
  Reply reply = Reply::ok(std::move(body));
  reply.status = status;
  reply.framing = framing;
  return reply;
}

class DownloadTest : public GameFixture {
 protected:
  // The folder is created first because every fetch writes its .part and destination inside it.
  // The defaults then give every test a working client and the real clock.
  DownloadTest() {
    fs::create_directories(folder_);
    use_limits(http::Limits{}, Limits{});
  }

  // Replaces the context with one whose fresh curl client trusts the test server's CA and connects
  // to it. The context also gets the given transport limits, game limits and clock. Tests call
  // this again whenever they need other limits or another clock.
  void use_limits(http::Limits transport, Limits game, const Clock* clock = &Clock::real()) {
    http::ClientOptions options{.limits = transport,
                                .ca_file = server_.ca_file().string(),
                                .connect_to = server_.connect_to()};
    auto context = std::make_shared<Context>(base_context());
    context->client = cant_fail(http::make_curl_client(options));
    context->limits = game;
    context->clock = clock;
    reset_context(std::move(context));
  }

  // Downloads the server's /name into folder_/name through the fixture's operation. The tests then
  // look for name and name.part beside it.
  Status fetch(const std::string& name, const DownloadSize& size) {
    return download(operation(), server_.url("/" + name), folder_ / name, size);
  }

  bool exists(const std::string& name) const { return fs::exists(folder_ / name); }

  TlsTestServer server_;
  // A folder under root/downloads named by 32 hex digits; the constructor creates it.
  fs::path folder_ = scratch_ / "root" / "downloads" / "0123456789abcdef0123456789abcdef";
};

// After a success the .part name is gone, and both downloaded and total equal the 300 000-byte
// body.
TEST_F(DownloadTest, FetchesIntoTheDestinationAndPublishesProgress) {
  const std::string manifest = random_bytes(300'000);
  server_.set("/manifest.json", Reply::ok(manifest));
  ASSERT_THAT(fetch("manifest.json", kManifestSize), Succeeded());
  EXPECT_EQ(read_file(folder_ / "manifest.json"), manifest);
  EXPECT_FALSE(exists("manifest.json.part"));
  EXPECT_EQ(status().downloaded, manifest.size());
  EXPECT_EQ(status().total, manifest.size());

  // Without an announced length the total stays 0 unless the size is exact.
  Reply chunked = Reply::ok(random_bytes(256));
  chunked.framing = Framing::kChunked;
  server_.set("/manifest.sig", chunked);
  ASSERT_THAT(fetch("manifest.sig", kSignatureSize), Succeeded());
  // The chunked reply announces nothing, so this 256 comes from kSignatureSize's expected size.
  EXPECT_EQ(status().total, 256u);
  server_.set("/other.json", reply(200, "{}", Framing::kChunked));
  ASSERT_THAT(fetch("other.json", kManifestSize), Succeeded());
  EXPECT_EQ(status().total, 0u);

  // Only accept-encoding of our own goes out.
  const auto requests = server_.requests();
  // Guards the front() call below.
  ASSERT_FALSE(requests.empty());
  EXPECT_THAT(requests.front().headers,
              ::testing::Contains(::testing::Pair("accept-encoding", "identity")));
}

// Each refusal here comes from the reply's status, headers or announced length. It happens before
// any body is written, so afterwards neither the .part file nor the destination exists.
TEST_F(DownloadTest, HeadRefusalsCreateNoFile) {
  struct Case {
    const char* what;
    Reply reply;
    DownloadSize size;
    std::string text;
  };
  auto with_header = [](std::string name, std::string value) {
    Reply reply = Reply::ok(std::string(256, 's'));
    reply.headers.emplace_back(std::move(name), std::move(value));
    return reply;
  };
  auto announcing = [](std::uint64_t length) {
    Reply reply = Reply::ok(std::string(256, 's'));
    reply.announced_length = length;
    return reply;
  };
  // The signature must be exactly 256 bytes, so 255, 257 and an announced 0 are all refused, while
  // the manifest case exceeds its limit by one byte. "Identity" is refused here, while lower-case
  // "identity" passes at the end, so the encoding value is matched case-sensitively.
  const std::vector<Case> cases = {
      {"301", Reply::redirect(301, server_.url("/elsewhere")), kSignatureSize,
       "HTTP status/redirect refused"},
      {"302", Reply::redirect(302, server_.url("/elsewhere")), kSignatureSize,
       "HTTP status/redirect refused"},
      {"206", reply(206, std::string(256, 's')), kSignatureSize,
       "HTTP status/redirect refused"},
      {"404", reply(404, ""), kSignatureSize, "HTTP status/redirect refused"},
      {"gzip", with_header("Content-Encoding", "gzip"), kSignatureSize, "HTTP encoding refused"},
      {"Identity", with_header("Content-Encoding", "Identity"), kSignatureSize,
       "HTTP encoding refused"},
      {"255 announced", announcing(255), kSignatureSize, "HTTP length refused"},
      {"257 announced", announcing(257), kSignatureSize, "HTTP length refused"},
      {"0 announced", announcing(0), kSignatureSize, "HTTP length refused"},
      {"over the limit", announcing(kManifestLimit + 1), kManifestSize, "HTTP length refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.set("/manifest.sig", c.reply);
    EXPECT_THAT(fetch("manifest.sig", c.size), FailedWith(c.text));
    EXPECT_FALSE(exists("manifest.sig.part"));
    EXPECT_FALSE(exists("manifest.sig"));
  }
  // Redirects are answered, never followed.
  for (const auto& request : server_.requests()) {
    EXPECT_EQ(request.path, "/manifest.sig");
  }

  // The same 256-byte body with Content-Encoding exactly "identity" is accepted.
  server_.set("/manifest.sig", with_header("Content-Encoding", "identity"));
  EXPECT_THAT(fetch("manifest.sig", kSignatureSize), Succeeded());
}

// These refusals come while the body is read, after the .part file is open. The partial bytes
// therefore stay in it, and nothing is moved to the destination.
TEST_F(DownloadTest, BodyRefusalsLeaveThePartFileAndNoDestination) {
  struct Case {
    const char* what;
    Reply reply;
    DownloadSize size;
    std::string text;
    bool prefix = false;
  };
  const Reply empty_chunked = reply(200, "", Framing::kChunked);
  Reply growing = Reply::ok(random_bytes(kManifestLimit + 1));
  growing.framing = Framing::kChunked;
  Reply long_signature = Reply::ok(random_bytes(300));
  long_signature.framing = Framing::kClose;
  Reply short_signature = Reply::ok(random_bytes(200));
  short_signature.framing = Framing::kClose;
  Reply cut = Reply::ok(random_bytes(200'000));
  cut.cut_after = 100'000;
  // An empty chunked body has neither a length nor bytes, so it is incomplete. A chunked body of
  // limit+1 bytes and a 300-byte close-framed signature both overrun their quotas. 200 bytes ends
  // short of the exact 256. A connection cut after 100 000 of 200 000 bytes is a transport
  // failure, so only its prefix is checked.
  const std::vector<Case> cases = {
      {"no length, no bytes", empty_chunked, kManifestSize, "Download incomplete"},
      {"grows past the limit", growing, kManifestSize, "HTTP stream quota refused"},
      {"longer than exact", long_signature, kSignatureSize, "HTTP stream quota refused"},
      {"ends short of exact", short_signature, kSignatureSize, "Download incomplete"},
      {"cut short of its length", cut, kManifestSize, "Filesystem refused: ", true},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh name per case keeps one case's leftover .part from blocking the next, since an
    // existing .part is never overwritten.
    const std::string name = "manifest" + std::to_string(++round) + ".json";
    server_.set("/" + name, c.reply);
    if (c.prefix) {
      EXPECT_THAT(fetch(name, c.size), FailedStartingWith(c.text));
    } else {
      EXPECT_THAT(fetch(name, c.size), FailedWith(c.text));
    }
    EXPECT_TRUE(exists(name + ".part"));
    EXPECT_FALSE(exists(name));
  }
}

// The announced 256 bytes caps the read. The server sends 300, the destination holds the first
// 256, and the exact size check passes.
TEST_F(DownloadTest, BodyLongerThanAnnouncedYieldsTheAnnouncedBytes) {
  const std::string body = random_bytes(300);
  Reply reply = Reply::ok(body);
  reply.announced_length = 256;
  server_.set("/manifest.sig", reply);
  ASSERT_THAT(fetch("manifest.sig", kSignatureSize), Succeeded());
  EXPECT_EQ(read_file(folder_ / "manifest.sig"), body.substr(0, 256));
}

TEST_F(DownloadTest, StalledServerEndsAtTheIdleTimeOut) {
  // Only the body's wait is short: connecting and the head keep a generous budget, so a slow
  // start on a busy machine is never taken for the stall.
  use_limits(http::Limits{.connect_timeout = 30s, .head_timeout = 30s, .idle_timeout = 200ms},
             Limits{});
  Reply reply = Reply::ok(random_bytes(100'000));
  // The server sends 1000 bytes and then stalls. The 200 ms idle limit ends the read, and the
  // .part keeps those 1000 bytes.
  reply.stall_after = 1000;
  server_.set("/manifest.json", reply);
  EXPECT_THAT(fetch("manifest.json", kManifestSize),
              FailedStartingWith("Filesystem refused: Idle time-out"));
  EXPECT_EQ(read_file(folder_ / "manifest.json.part").size(), 1000u);
}

// Twenty 1000-byte drips 20 ms apart take about 400 ms. That is past the 150 ms download deadline
// for the manifest, but client.zip is held to the 60 s archive deadline and completes.
TEST_F(DownloadTest, DripPastTheDeadlineFailsButTheArchiveHasLonger) {
  use_limits(http::Limits{}, Limits{.download_deadline = 150ms, .archive_deadline = 60s});
  Reply drip = Reply::ok(random_bytes(20'000));
  drip.drip_bytes = 1000;
  drip.drip_pause = 20ms;
  server_.set("/manifest.json", drip);
  server_.set("/client.zip", drip);
  EXPECT_THAT(fetch("manifest.json", kManifestSize), FailedWith("HTTP total deadline exceeded"));
  EXPECT_TRUE(exists("manifest.json.part"));
  EXPECT_THAT(fetch("client.zip", DownloadSize{.limit = 20'000, .exact = true, .expected = 20'000}),
              Succeeded());
}

TEST_F(DownloadTest, ElapsedTimeEqualToTheDeadlinePasses) {
  testing::ManualClock frozen;
  // Elapsed time on the frozen clock equals the 0 ms deadlines, and the download still succeeds:
  // reaching a deadline is not exceeding it.
  use_limits(http::Limits{}, Limits{.download_deadline = 0ms, .archive_deadline = 0ms}, &frozen);
  server_.set("/manifest.json", Reply::ok("{}"));
  EXPECT_THAT(fetch("manifest.json", kManifestSize), Succeeded());
}

// Gives the scripted times on successive reads, then keeps the last one: the download reads the
// clock at its start, after every read of the body and once more before the move.
class ScriptedClock final : public Clock {
 public:
  explicit ScriptedClock(std::vector<Steady::duration> times) : times_(std::move(times)) {}
  [[nodiscard]] Steady::time_point now() const override {
    // The index clamps to the last entry. A short script such as {0s, 120s + kTick} therefore
    // returns 120 s + 1 ns on every later call.
    const Steady::duration at = times_[std::min(calls_, times_.size() - 1)];
    // calls_ is mutable because now() is const.
    ++calls_;
    return Steady::time_point{} + at;
  }
  [[nodiscard]] System::time_point system_now() const override { return {}; }
  // Returns at once, so no wait in a download takes real time.
  void sleep_for(Steady::duration) const override {}

 private:
  std::vector<Steady::duration> times_;
  mutable std::size_t calls_ = 0;
};

// With default Limits, a manifest passes at exactly 120 s and fails at 120 s plus 1 ns. The
// archive behaves the same way at 1800 s.
TEST_F(DownloadTest, DeadlinesOfTwoMinutesAndOfHalfAnHourForTheArchive) {
  constexpr auto kTick = std::chrono::nanoseconds(1);
  // A 2-byte exact size fits the "{}" body that the server also returns for client.zip.
  const DownloadSize archive{.limit = 2, .exact = true, .expected = 2};
  struct Case {
    const char* what;
    std::string name;
    DownloadSize size;
    // The clock at the start, after the body's one block, after its end, before the move.
    std::vector<Clock::Steady::duration> times;
    bool passes;
    std::string part;  // what the .part file holds after a refusal
  };
  // In the first-block case, the clock reads 0 s at the start and 120 s + 1 ns after the first
  // read, so the refusal comes before the block is written and the .part stays empty. In the
  // body-complete case, the late reading is the one before the move, so the .part already holds
  // "{}".
  const std::vector<Case> cases = {
      {"manifest at exactly 120 s", "manifest.json", kManifestSize, {0s, 0s, 0s, 120s}, true, ""},
      {"manifest past 120 s at the first block", "manifest.json", kManifestSize,
       {0s, 120s + kTick}, false, ""},
      {"manifest past 120 s once the body is complete", "manifest.json", kManifestSize,
       {0s, 0s, 0s, 120s + kTick}, false, "{}"},
      {"archive at exactly 1800 s", "client.zip", archive, {0s, 0s, 0s, 1800s}, true, ""},
      {"archive past 1800 s", "client.zip", archive, {0s, 1800s + kTick}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with an empty folder, because a .part left by a refusal would make the next
    // fetch fail.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // The clock must outlive the fetch, because the context keeps only its address.
    const ScriptedClock clock(c.times);
    use_limits(http::Limits{}, Limits{}, &clock);
    server_.set("/" + c.name, Reply::ok("{}"));
    if (c.passes) {
      EXPECT_THAT(fetch(c.name, c.size), Succeeded());
      continue;
    }
    EXPECT_THAT(fetch(c.name, c.size), FailedWith("HTTP total deadline exceeded"));
    EXPECT_FALSE(exists(c.name));
    EXPECT_EQ(read_file(folder_ / (c.name + ".part")), c.part);
  }
}

// Without a ca_file, the client does not trust the test server's certificate. The request is
// refused before any .part file is created.
TEST_F(DownloadTest, UntrustedCertificateIsARequestRefusal) {
  auto context = std::make_shared<Context>(base_context());
  http::ClientOptions options;
  options.connect_to = server_.connect_to();
  context->client = cant_fail(http::make_curl_client(options));
  reset_context(std::move(context));
  server_.set("/manifest.json", Reply::ok("{}"));
  EXPECT_THAT(fetch("manifest.json", kManifestSize),
              FailedStartingWith("HTTPS request refused: "));
  EXPECT_FALSE(exists("manifest.json.part"));
}

// An existing .part makes the fetch fail; only that failure and the kept "earlier" content are
// checked, not the error text. With the .part gone but the destination present, the body goes to a
// fresh .part and the move is refused, leaving the old destination and a new "{}" part.
TEST_F(DownloadTest, ExistingFilesAreNeverOverwritten) {
  server_.set("/manifest.json", Reply::ok("{}"));
  write_file(folder_ / "manifest.json.part", "earlier");
  EXPECT_FALSE(fetch("manifest.json", kManifestSize).has_value());
  EXPECT_EQ(read_file(folder_ / "manifest.json.part"), "earlier");

  fs::remove(folder_ / "manifest.json.part");
  write_file(folder_ / "manifest.json", "earlier");
  EXPECT_THAT(fetch("manifest.json", kManifestSize), FailedWith("Destination already exists"));
  EXPECT_EQ(read_file(folder_ / "manifest.json"), "earlier");
  EXPECT_EQ(read_file(folder_ / "manifest.json.part"), "{}");
}

// A cancel flag set beforehand ends the download before any request reaches the server.
TEST_F(DownloadTest, CancelBeforeTheStartSendsNothing) {
  server_.set("/manifest.json", Reply::ok("{}"));
  engine_.shared->cancel = true;
  EXPECT_THAT(fetch("manifest.json", kManifestSize), FailedWith("Operation cancelled"));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DownloadTest, CancelDuringTheBodyStopsAtTheNextBlock) {
  Reply reply = Reply::ok(random_bytes(1'000'000));
  reply.stall_after = 100'000;
  server_.set("/client.zip", reply);
  // The server stalls after 100 000 of 1 000 000 bytes. This thread waits up to about 10 s for the
  // first published progress, sets cancel, then releases the stall so that the next block read
  // sees the flag.
  std::thread canceller([this] {
    // Wait for the first published bytes, then cancel and let the server go on.
    for (int i = 0; i < 10'000 && status().downloaded == 0; ++i) {
      std::this_thread::sleep_for(1ms);
    }
    engine_.shared->cancel = true;
    server_.release_stalls();
  });
  // The exact size matches the 1 000 000-byte body, so only the cancel can end this download
  // early.
  const Status result =
      fetch("client.zip", DownloadSize{.limit = 1'000'000, .exact = true, .expected = 1'000'000});
  canceller.join();
  EXPECT_THAT(result, FailedWith("Operation cancelled"));
  // The .part keeps the bytes read before the cancel.
  EXPECT_TRUE(exists("client.zip.part"));
  EXPECT_FALSE(exists("client.zip"));
}

}  // namespace
}  // namespace tarnwhistle::game
