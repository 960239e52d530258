// Launcher downloads: the transport rules against the TLS test server, and the deadlines and the
// progress report on an injected clock through a scripted response.
#include "update/download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <span>

#include "records/parse_json_record.h"
#include "support/manual_clock.h"
#include "support/random_bytes.h"
#include "support/result_matchers.h"
#include "support/tls_server.h"
#include "update_fixture.h"

namespace tarnwhistle::update_core {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedStartingWith;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Framing;
using ::tarnwhistle::testing::random_bytes;
using ::tarnwhistle::testing::read_file;
using ::tarnwhistle::testing::Reply;
using ::tarnwhistle::testing::Succeeded;
using ::tarnwhistle::testing::write_file;
using namespace std::chrono_literals;

// A publication may be any length up to 4096 bytes. Because exact is false, expected is not used
// and stays 0.
constexpr DownloadSize kPublicationSize{.limit = 4096, .exact = false, .expected = 0};
// A signature must be exactly 256 bytes, both as announced and as received.
constexpr DownloadSize kSignatureSize{.limit = 256, .exact = true, .expected = 256};

// Parses the report file that download wrote, so tests can compare the figures on disk with those
// in memory.
update::Report read_report(const fs::path& path) {
  return cant_fail(release::parse_json_record<update::Report>(read_file(path)));
}

class DownloadFixture : public testing::UpdateTest {
 protected:
  // Both the transaction folder and the request folder must exist beforehand, because download
  // writes into them without creating them. The preset operation and stage let a test check that
  // download keeps them in the report it writes.
  DownloadFixture() {
    fs::create_directories(folder_);
    fs::create_directories(report_path_.parent_path());
    report_.operation = "apply";
    report_.stage = "download";
  }

  // Both folder names carry the same valid 32-hex-digit token.
  fs::path folder_ = context_.bootstrap / "transaction-0123456789abcdef0123456789abcdef";
  fs::path report_path_ = context_.bootstrap / "request-0123456789abcdef0123456789abcdef/report.json";
  update::Report report_;
};

class DownloadTest : public DownloadFixture {
 protected:
  DownloadTest() { use_idle_timeout(30s); }

  // The constructor always builds a test context that trusts the TLS server's certificate
  // authority and connects to it. Only for an idle time other than 30 s is the context rebuilt
  // through build_context from launcher_transport(), carrying over the CA file and connect_to, so
  // that the launcher's own transport runs with the shorter idle time.
  void use_idle_timeout(std::chrono::milliseconds idle) {
    http::ClientOptions transport;
    transport.ca_file = server_.ca_file().string();
    transport.connect_to = server_.connect_to();
    context_ = testing::test_context(context_.config, context_.bootstrap, context_.game_root,
                                     transport);
    if (idle != 30s) {
      http::ClientOptions options = launcher_transport();
      options.ca_file = transport.ca_file;
      options.connect_to = transport.connect_to;
      options.limits.idle_timeout = idle;
      context_ = cant_fail(build_context(context_.config, context_.bootstrap, context_.game_root,
                                         options));
    }
  }

  // Fetches /name into the transaction folder, updating report_ and rewriting the report file at
  // report_path_.
  Status fetch(const std::string& name, const DownloadSize& size) {
    return download(context_, server_.url("/" + name), folder_ / name, size, report_, report_path_);
  }

  testing::TlsTestServer server_;
};

TEST_F(DownloadTest, FetchesEachFileAndLeavesTheFinalFiguresInTheReport) {
  const std::string publication = random_bytes(4096);
  const std::string signature = random_bytes(256);
  const std::string candidate = random_bytes(300'000);
  server_.set("/launcher.json", Reply::ok(publication));
  // The signature is served chunked, so no length is announced and the total must come from the
  // exact expected size.
  Reply chunked = Reply::ok(signature);
  chunked.framing = Framing::kChunked;
  server_.set("/launcher.sig", chunked);
  server_.set("/candidate.exe", Reply::ok(candidate));
  const struct {
    std::string name;
    std::string body;
    DownloadSize size;
    std::uint64_t total;
  } cases[] = {
      {"launcher.json", publication, kPublicationSize, 4096},
      // No announced length: the total is the expected size of an exact download.
      {"launcher.sig", signature, kSignatureSize, 256},
      {"candidate.exe", candidate, {.limit = 300'000, .exact = true, .expected = 300'000}, 300'000},
  };
  for (const auto& c : cases) {
    ASSERT_THAT(fetch(c.name, c.size), Succeeded()) << c.name;
    EXPECT_EQ(read_file(folder_ / c.name), c.body);
    // Every case checks the final figures twice: in report_ in memory and in the report read back
    // from disk.
    EXPECT_EQ(report_.downloaded, c.body.size());
    EXPECT_EQ(report_.total, c.total);
    const update::Report on_disk = read_report(report_path_);
    EXPECT_EQ(on_disk.downloaded, c.body.size()) << c.name;
    EXPECT_EQ(on_disk.total, c.total) << c.name;
    EXPECT_EQ(on_disk.stage, "download");
  }
  // Neither a length nor an exact size: the total stays 0.
  server_.set("/other.json", chunked);
  ASSERT_THAT(fetch("other.json", kPublicationSize), Succeeded());
  EXPECT_EQ(report_.total, 0U);
}

TEST_F(DownloadTest, HeadRefusalsCreateNoFile) {
  const auto with_header = [](std::string name, std::string value) {
    Reply reply = Reply::ok(std::string(256, 's'));
    reply.headers.emplace_back(std::move(name), std::move(value));
    return reply;
  };
  const auto announcing = [](std::uint64_t length, std::size_t body) {
    Reply reply = Reply::ok(std::string(body, 's'));
    reply.announced_length = length;
    return reply;
  };
  // A 404 carries a body, so the refusal must rest on the status code and not on an empty reply.
  Reply not_found = Reply::ok("missing");
  not_found.status = 404;
  const struct {
    std::string what;
    Reply reply;
    DownloadSize size;
    std::string_view text;
  } cases[] = {
      {"301", Reply::redirect(301, server_.url("/elsewhere")), kSignatureSize,
       "Launcher HTTP status refused"},
      {"302", Reply::redirect(302, server_.url("/elsewhere")), kSignatureSize,
       "Launcher HTTP status refused"},
      {"404", not_found, kSignatureSize, "Launcher HTTP status refused"},
      {"gzip", with_header("Content-Encoding", "gzip"), kSignatureSize,
       "Launcher HTTP encoding refused"},
      {"Identity", with_header("Content-Encoding", "Identity"), kSignatureSize,
       "Launcher HTTP encoding refused"},
      {"announced 0", announcing(0, 0), kPublicationSize, "Launcher HTTP length quota refused"},
      {"announced 4097", announcing(4097, 4097), kPublicationSize,
       "Launcher HTTP length quota refused"},
      {"signature announcing 255", announcing(255, 255), kSignatureSize,
       "Launcher HTTP length quota refused"},
      {"signature announcing 257", announcing(257, 257), kSignatureSize,
       "Launcher HTTP length quota refused"},
  };
  for (const auto& c : cases) {
    std::string name = "head-" + c.what;
    // Spaces become hyphens so each case's label can serve as both the URL path and the file name,
    // e.g. "announced 0" becomes "head-announced-0".
    std::replace(name.begin(), name.end(), ' ', '-');
    server_.set("/" + name, c.reply);
    EXPECT_THAT(fetch(name, c.size), FailedWith(c.text)) << c.what;
    // Each of these is refused from the response head, before any destination file is created.
    EXPECT_FALSE(fs::exists(folder_ / name)) << c.what;
  }
  // An identity coding is no coding.
  server_.set("/identity", with_header("Content-Encoding", "identity"));
  // Only the lower-case "identity" coding passes; the case above shows "Identity" is refused. A
  // successful download also leaves no report.json.tmp beside the report.
  EXPECT_THAT(fetch("identity", kSignatureSize), Succeeded());
  EXPECT_FALSE(fs::exists(report_path_.parent_path() / "report.json.tmp"));
}

TEST_F(DownloadTest, BodyRefusalsLeaveThePartialFile) {
  const auto unannounced = [](std::size_t size) {
    Reply reply = Reply::ok(random_bytes(size));
    reply.framing = Framing::kChunked;
    return reply;
  };
  Reply cut = Reply::ok(random_bytes(200'000));
  cut.cut_after = 70'000;
  const struct {
    std::string what;
    Reply reply;
    DownloadSize size;
    std::string_view text;
    // Some failures carry a filesystem error message whose text is not fixed, so those cases
    // compare only its start.
    bool prefix_only;
  } cases[] = {
      {"4097 streamed", unannounced(4097), kPublicationSize, "Launcher HTTP streamed quota refused",
       false},
      {"255 streamed", unannounced(255), kSignatureSize, "Launcher download incomplete", false},
      {"empty", unannounced(0), kPublicationSize, "Launcher download incomplete", false},
      {"cut", cut, {.limit = 200'000, .exact = true, .expected = 200'000}, "Filesystem refused: ",
       true},
  };
  // The cases are an unannounced 4097 bytes against the 4096 publication limit, 255 streamed bytes
  // against an exact 256, an empty body under a non-exact size, and a connection cut after 70 000
  // of 200 000 bytes.
  for (const auto& c : cases) {
    std::string name = "body-" + c.what;
    std::replace(name.begin(), name.end(), ' ', '-');
    server_.set("/" + name, c.reply);
    if (c.prefix_only) {
      EXPECT_THAT(fetch(name, c.size), FailedStartingWith(c.text)) << c.what;
    } else {
      EXPECT_THAT(fetch(name, c.size), FailedWith(c.text)) << c.what;
    }
    // Unlike head refusals, a body refusal keeps whatever was written, but never more than the
    // limit.
    ASSERT_TRUE(fs::exists(folder_ / name)) << c.what;
    EXPECT_LE(fs::file_size(folder_ / name), c.size.limit) << c.what;
  }
  // The cut file is strictly shorter than the full body.
  EXPECT_LT(fs::file_size(folder_ / "body-cut"), 200'000U);
}

TEST_F(DownloadTest, AStreamedChunkThatCrossesTheLimitIsNotWritten) {
  Reply drip = Reply::ok(random_bytes(4097));
  drip.framing = Framing::kChunked;
  // The body arrives in more than one piece, so the byte past 4096 comes in a later read. The file
  // keeps at most the 4096 bytes that fit within the limit.
  drip.drip_bytes = 4096;
  drip.drip_pause = 50ms;
  server_.set("/launcher.json", drip);
  EXPECT_THAT(fetch("launcher.json", kPublicationSize),
              FailedWith("Launcher HTTP streamed quota refused"));
  EXPECT_LE(fs::file_size(folder_ / "launcher.json"), 4096U);
}

TEST_F(DownloadTest, AnExistingDestinationIsNeverOverwritten) {
  server_.set("/launcher.json", Reply::ok("{}"));
  write_file(folder_ / "launcher.json", "earlier");
  // The destination is created exclusively, so an existing file fails with EEXIST (17) and keeps
  // its content.
  EXPECT_THAT(fetch("launcher.json", kPublicationSize),
              FailedWith("Filesystem refused: File exists (os error 17)"));
  EXPECT_EQ(read_file(folder_ / "launcher.json"), "earlier");
}

TEST_F(DownloadTest, NoResponseIsAnHttpsRefusal) {
  // A plain http URL gets no response at all and is refused as an HTTPS failure before any file is
  // created.
  EXPECT_THAT(download(context_, "http://dist.tarnwhistle.test/launcher.json",
                       folder_ / "launcher.json", kPublicationSize, report_, report_path_),
              FailedStartingWith("Launcher HTTPS refused: "));
  EXPECT_FALSE(fs::exists(folder_ / "launcher.json"));
}

TEST_F(DownloadTest, AStalledBodyEndsAtTheClientsWaitTimeOut) {
  // The wait time-out is real time; it is long enough for the head on a busy machine and only
  // the stalled body ever reaches it.
  use_idle_timeout(5s);
  Reply stall = Reply::ok(random_bytes(100'000));
  // The server sends 1000 bytes and then stops, so exactly those 1000 bytes reach the file before
  // the idle time-out.
  stall.stall_after = 1000;
  server_.set("/candidate.exe", stall);
  EXPECT_THAT(fetch("candidate.exe", {.limit = 100'000, .exact = true, .expected = 100'000}),
              FailedStartingWith("Filesystem refused: Idle time-out"));
  EXPECT_EQ(fs::file_size(folder_ / "candidate.exe"), 1000U);
  // Lets the held connection finish before the server is torn down.
  server_.release_stalls();
}

// A client whose response hands out a scripted body in chunks of a fixed size and runs a hook
// before each read, so a test moves the injected clock exactly as far as it wants.
class ScriptedResponse final : public http::Response {
 public:
  // The head announces the full body length with status 200, so download sees a normal announced
  // response.
  ScriptedResponse(std::string body, std::size_t chunk, std::function<void(std::size_t)> before)
      : body_(std::move(body)), chunk_(chunk), before_(std::move(before)) {
    head_.status = 200;
    head_.content_length = body_.size();
  }
  // Runs the hook with the read's index before copying. Each read returns at most one chunk and
  // returns 0 once the body is used up. For example, a 1000-byte body with a 1000-byte chunk
  // returns 1000 on read 0 and 0 on read 1.
  Result<std::size_t> read(std::span<char> buffer) override {
    before_(reads_++);
    const std::size_t count = std::min({chunk_, buffer.size(), body_.size() - offset_});
    std::copy_n(body_.data() + offset_, count, buffer.data());
    offset_ += count;
    return count;
  }

 private:
  std::string body_;
  std::size_t chunk_;
  std::function<void(std::size_t)> before_;
  std::size_t offset_ = 0;
  std::size_t reads_ = 0;
};

class ScriptedClient final : public http::Client {
 public:
  std::function<std::unique_ptr<http::Response>()> respond;
  // Ignores the URL and headers; every get returns whatever respond() builds.
  Result<std::unique_ptr<http::Response>> get(std::string_view,
                                              std::span<const http::Header>) override {
    return respond();
  }
};

class TimedDownloadTest : public DownloadFixture {
 protected:
  // Replaces the context's client, so download reads from the scripted response instead of the
  // network.
  TimedDownloadTest() { context_.client = client_; }

  // Serves `body` in chunks of `chunk` bytes; before read n the clock moves by advance(n).
  Status fetch(const std::string& name, const std::string& body, std::size_t chunk,
               std::function<Clock::Steady::duration(std::size_t)> advance) {
    // Before read n, the hook moves the manual clock by advance(n) and then runs before_read_. An
    // observer therefore sees the report as it stood after read n-1.
    client_->respond = [=, this] {
      return std::make_unique<ScriptedResponse>(body, chunk, [=, this](std::size_t read) {
        clock_.advance(advance(read));
        before_read_(read);
      });
    };
    const DownloadSize size{.limit = body.size(), .exact = true, .expected = body.size()};
    // Passing clock_ makes both the deadlines and the report throttling use the manual clock.
    return download(context_, "https://dist.tarnwhistle.test/" + name, folder_ / name, size,
                    report_, report_path_, clock_);
  }

  std::shared_ptr<ScriptedClient> client_ = std::make_shared<ScriptedClient>();
  testing::ManualClock clock_;
  std::function<void(std::size_t)> before_read_ = [](std::size_t) {};
};

TEST_F(TimedDownloadTest, EachFileHasItsDeadlineReachedOnlyWhenTheFullTimeHasPassed) {
  const std::string body = random_bytes(1000);
  const struct {
    std::string name;
    Clock::Steady::duration slow_first_read;
    bool passes;
  } cases[] = {
      {"launcher.json", 119s, true},      {"launcher.json", 120s, false},
      {"launcher.sig", 120s, false},      {"candidate.exe", 1799s, true},
      {"candidate.exe", 1800s, false},    {"Candidate.exe", 120s, false},
  };
  for (const auto& c : cases) {
    // The destination is never overwritten, so the previous case's file is removed first.
    fs::remove(folder_ / c.name);
    const Status result = fetch(c.name, body, body.size(), [&](std::size_t read) {
      // The whole body is served in a single chunk, and only the first read is slow.
      return read == 0 ? c.slow_first_read : Clock::Steady::duration(0);
    });
    if (c.passes) {
      EXPECT_THAT(result, Succeeded()) << c.name;
    } else {
      EXPECT_THAT(result, FailedWith("Launcher download deadline exceeded")) << c.name;
      // Nothing of the late chunk was written; the file stays.
      EXPECT_EQ(fs::file_size(folder_ / c.name), 0U) << c.name;
    }
  }
}

TEST_F(TimedDownloadTest, ASlowDripFailsAtTheNextChunkBoundaryPastTheDeadline) {
  const std::string body = random_bytes(100 * 1024);
  // Ten seconds per 1 KiB chunk: the 13th read ends at 130 s, past the 120 s of a publication.
  const Status result = fetch("launcher.json", body, 1024, [](std::size_t) { return 10s; });
  EXPECT_THAT(result, FailedWith("Launcher download deadline exceeded"));
  // Only the 11 chunks read before the deadline are written, and the report counts the same 11 ×
  // 1024 = 11264 bytes.
  EXPECT_EQ(fs::file_size(folder_ / "launcher.json"), 11U * 1024);
  EXPECT_EQ(report_.downloaded, 11U * 1024);
}

TEST_F(TimedDownloadTest, TheReportIsRewrittenAtMostOncePerChunkAndEveryHundredMilliseconds) {
  constexpr std::size_t kChunk = 64 * 1024;
  constexpr std::size_t kChunks = 40;
  const std::string body = random_bytes(kChunk * kChunks);
  const struct {
    Clock::Steady::duration per_chunk;
    std::vector<std::size_t> chunks_on_disk;  // the report's figures seen between reads
  } cases[] = {
      // Fast chunks: the first one, then one every 100 ms (every 4th at 30 ms), then the end.
      {30ms, {1, 5, 9, 13, 17, 21, 25, 29, 33, 37, 40}},
      // No time passes at all: the first chunk and the end.
      {0ms, {1, 40}},
      // Slow chunks: every chunk once.
      {150ms, [] {
         std::vector<std::size_t> all;
         for (std::size_t i = 1; i <= kChunks; ++i) {
           all.push_back(i);
         }
         return all;
       }()},
  };
  for (const auto& c : cases) {
    fs::remove(folder_ / "candidate.exe");
    // Removing the report means observe only sees writes made by this case.
    fs::remove(report_path_);
    std::vector<std::size_t> seen;
    const auto observe = [&] {
      if (!fs::exists(report_path_)) {
        return;
      }
      // Records the number of whole chunks the on-disk report counts, and only when it differs
      // from the last value seen. With 30 ms chunks, chunk 1 is written at 30 ms. Chunks 2 to 4
      // arrive 30, 60 and 90 ms after it, so the next write is chunk 5, 120 ms after chunk 1.
      const std::size_t chunks = read_report(report_path_).downloaded / kChunk;
      if (seen.empty() || seen.back() != chunks) {
        seen.push_back(chunks);
      }
    };
    before_read_ = [&](std::size_t) { observe(); };
    ASSERT_THAT(fetch("candidate.exe", body, kChunk, [&](std::size_t) { return c.per_chunk; }),
                Succeeded());
    // One last look after download returns catches the final write, chunk 40, which no further
    // read would observe.
    observe();
    EXPECT_EQ(seen, c.chunks_on_disk) << c.per_chunk.count();
    // The total is the exact expected size, i.e. the full body.
    EXPECT_EQ(read_report(report_path_).total, body.size());
  }
}

}  // namespace
}  // namespace tarnwhistle::update_core
