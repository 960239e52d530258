// The refresh against a real HTTPS server: the all-or-nothing outcome, the failure snapshots that
// keep what is shown, the gate that refuses a second refresh, the deadline on the refresh's
// clock, the image quotas, and the cache mutex held by other launcher processes.
#include "news/refresh.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "article_fixture.h"
#include "cache_fixture.h"
#include "http/curl_client.h"
#include "image_fixtures.h"
#include "news/canonical_png.h"
#include "news/image_quota.h"
#include "news/service.h"
#include "platform/named_mutex.h"
#include "records/json_object_writer.h"
#include "records/json_writer.h"
#include "support/mutex_holder.h"
#include "support/result_matchers.h"
#include "support/scoped_env.h"
#include "support/tls_server.h"

namespace tarnwhistle::news {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Reply;
using ::tarnwhistle::testing::Succeeded;
using testing::kNow;
using testing::make_article;

// A clock whose steady time moves on by `step` at every reading, from any thread: a refresh that
// reads it often enough crosses its deadline whatever the machine's speed.
class SteppingClock final : public Clock {
 public:
  explicit SteppingClock(Steady::duration step) : step_(step) {}
  [[nodiscard]] Steady::time_point now() const override {
    return Steady::time_point{} + step_ * readings_++;
  }
  [[nodiscard]] System::time_point system_now() const override {
    return System::time_point(std::chrono::seconds(kNow));
  }
  void sleep_for(Steady::duration) const override {}

 private:
  Steady::duration step_;
  mutable std::atomic<long> readings_{0};
};

// The start-up load's clock in another launcher: the load reads the wall time once the cache's
// bytes are read and parsed, before its picture proof; there this clock holds the load until
// the test lets it go on, and notes the load thread's priority.
class LoaderHoldingClock final : public Clock {
 public:
  [[nodiscard]] Steady::time_point now() const override { return {}; }
  [[nodiscard]] System::time_point system_now() const override {
    std::unique_lock lock(mutex_);
    nice_when_held_ = own_nice();
    stage_ = Stage::kHeld;
    changed_.notify_all();
    changed_.wait(lock, [&] { return stage_ == Stage::kReleased; });
    return System::time_point(std::chrono::seconds(kNow));
  }
  void sleep_for(Steady::duration) const override {}

  static int own_nice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); }

  // Waits until the load is held here, or has ended without coming here; true when held.
  [[nodiscard]] bool wait_held() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stage_ != Stage::kLoading; });
    return stage_ == Stage::kHeld;
  }
  void load_ended() const {
    const std::lock_guard lock(mutex_);
    if (stage_ == Stage::kLoading) stage_ = Stage::kEnded;
    changed_.notify_all();
  }
  void release() const {
    const std::lock_guard lock(mutex_);
    stage_ = Stage::kReleased;
    changed_.notify_all();
  }
  [[nodiscard]] int nice_when_held() const {
    const std::lock_guard lock(mutex_);
    return nice_when_held_;
  }

 private:
  enum class Stage { kLoading, kHeld, kEnded, kReleased };
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable Stage stage_ = Stage::kLoading;
  mutable int nice_when_held_ = 0;
};

std::string feed_json(const std::vector<Article>& articles, int format = 1) {
  std::string out;
  records::JsonObjectWriter writer(out);
  (void)writer.begin_member("format");
  records::append_json_unsigned(out, static_cast<std::uint64_t>(format));
  EXPECT_TRUE(write_articles(writer, articles).has_value());
  writer.close();
  return out;
}

Reply status_reply(std::uint32_t status) {
  Reply reply;
  reply.status = status;
  return reply;
}

Reply served(std::string body, std::string type) {
  Reply reply = Reply::ok(std::move(body));
  reply.headers.emplace_back("Content-Type", std::move(type));
  return reply;
}

class RefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("XDG_RUNTIME_DIR", runtime_dir_.path().string());
    http::ClientOptions options;
    options.limits = news_client_limits();
    options.ca_file = server_.ca_file().string();
    options.connect_to = server_.connect_to();
    Runtime& runtime = folder_.runtime();
    runtime.client = cant_fail(http::make_curl_client(options));
  }

  // A feed of `count` articles, each with an image on the server when `images`.
  std::vector<Article> publish(int count, bool images) {
    std::vector<Article> articles;
    for (int i = 0; i < count; ++i) {
      const std::string path = "/news/img/" + std::to_string(i) + ".png";
      std::optional<std::string> image;
      if (images) {
        image = server_.url(path);
        server_.set(path, served(testing::libpng_encode_rgba(testing::make_pixels(
                                     testing::Pattern::kGradientNoise, 8, 6, i + 1)),
                                 "image/png"));
      }
      articles.push_back(make_article("a" + std::to_string(i),
                                      "2024-05-0" + std::to_string(1 + i % 9), image));
    }
    server_.set("/news/desktop/news.json", served(feed_json(articles), "application/json"));
    return articles;
  }

  // Refreshes once with success so that a cache and a cache / ready-like snapshot are held.
  NewsSnapshot refresh_once() {
    publish(2, true);
    const Result<NewsSnapshot> done = refresh(shown_, gate_, folder_.runtime());
    EXPECT_THAT(done, Succeeded());
    return *done;
  }

  [[nodiscard]] std::size_t requests_for(std::string_view prefix) const {
    std::size_t count = 0;
    for (const auto& request : server_.requests()) {
      count += request.path.starts_with(prefix) ? 1 : 0;
    }
    return count;
  }

  tarnwhistle::testing::TlsTestServer server_;
  testing::NewsFolder folder_;
  tarnwhistle::testing::TempDir runtime_dir_;
  tarnwhistle::testing::ScopedEnv env_;
  ShownSnapshot shown_{NewsSnapshot{"empty", "ready", std::nullopt, "Aucune", {}}};
  Guarded<RefreshGate> gate_;
};

TEST_F(RefreshTest, ASuccessfulRefreshWritesTheCacheAndShowsTheNewArticles) {
  std::vector<Article> articles = publish(3, true);
  articles[1].image.reset();
  server_.set("/news/desktop/news.json", served(feed_json(articles), "application/json; charset=utf-8"));
  // One image is a JPEG, served as one.
  server_.set("/news/img/2.png", served(testing::write_jpeg(testing::JpegRecipe{}), "image/jpeg"));

  const Result<NewsSnapshot> done = refresh(shown_, gate_, folder_.runtime());
  ASSERT_THAT(done, Succeeded());
  EXPECT_EQ(done->source, "remote");
  EXPECT_EQ(done->status, "ready");
  EXPECT_EQ(done->fetched_at, kNow);
  EXPECT_EQ(done->message, "Actualités mises à jour.");
  ASSERT_EQ(done->articles.size(), 3u);
  EXPECT_EQ(done->articles[0].id, "a2") << "newest first";
  for (const Article& article : done->articles) {
    if (article.image) {
      EXPECT_TRUE(article.image->starts_with("data:image/png;base64,"));
    }
  }
  EXPECT_FALSE(done->articles[1].image.has_value());

  // Stored, and the cache holds the same articles, which the next start-up accepts.
  EXPECT_EQ(shown_.copy(), *done);
  const Cache written = cant_fail(parse_cache(tarnwhistle::testing::read_file(folder_.cache_path())));
  EXPECT_EQ(written, (Cache{1, std::string(testing::kFeedUrl), kNow, done->articles}));
  const NewsSnapshot next_start = load_cache(folder_.runtime());
  EXPECT_EQ(next_start.source, "cache");
  EXPECT_EQ(next_start.articles, done->articles);
}

// A refresh asked for before the start-up's cache load has stored the first snapshot downloads
// meanwhile, then waits for that snapshot: a failure keeps the cache's articles, and a success is
// not hidden by the load that ends after it.
TEST_F(RefreshTest, ARefreshBeforeTheCacheLoadEndsWaitsForTheLoadsSnapshot) {
  refresh_once();
  const NewsSnapshot loaded = load_cache(folder_.runtime());
  ASSERT_EQ(loaded.source, "cache");
  ASSERT_EQ(loaded.articles.size(), 2u);
  constexpr std::string_view kFeed = "/news/desktop/news.json";

  struct Case {
    std::string what;
    std::function<void()> serve;
    std::function<NewsSnapshot(const NewsSnapshot& done)> expected;
  };
  const std::vector<Case> cases = {
      {"feed missing", [&] { server_.set(std::string(kFeed), status_reply(404)); },
       [&](const NewsSnapshot&) { return failure_snapshot(loaded, "News HTTP status refused"); }},
      {"feed served", [&] { publish(1, false); },
       [&](const NewsSnapshot& done) {
         EXPECT_EQ(done.source, "remote");
         EXPECT_EQ(done.articles.size(), 1u);
         return done;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.serve();
    ShownSnapshot starting;  // the start-up's snapshot, its load still running
    const std::size_t asked = requests_for(kFeed);
    auto refreshing = std::async(std::launch::async,
                                 [&] { return refresh(starting, gate_, folder_.runtime()); });
    // The load ends only once the refresh has asked for its feed and had time to end, which a
    // refresh that did not wait for the load would use (a waiting one cannot end before it).
    while (requests_for(kFeed) == asked) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(refreshing.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    starting.fill(loaded);
    const Result<NewsSnapshot> done = refreshing.get();
    ASSERT_THAT(done, Succeeded());
    EXPECT_EQ(*done, c.expected(*done));
    EXPECT_EQ(starting.copy(), *done) << "the load's snapshot never replaces the refresh's";
  }
}

TEST_F(RefreshTest, AFailedRefreshKeepsTheShownArticlesAndTheCache) {
  const NewsSnapshot before = refresh_once();
  const std::string cache_before = tarnwhistle::testing::read_file(folder_.cache_path());

  struct Case {
    std::string what;
    std::function<void()> serve;
    std::string diagnostic;
    bool prefix_only = false;
  };
  const std::vector<Case> cases = {
      {"feed missing", [&] { server_.set("/news/desktop/news.json", status_reply(404)); },
       "News HTTP status refused"},
      {"feed as text",
       [&] { server_.set("/news/desktop/news.json", served(feed_json({}), "text/plain")); },
       "News feed MIME refused"},
      {"feed with a byte-order mark",
       [&] {
         server_.set("/news/desktop/news.json",
                     served("\xEF\xBB\xBF" + feed_json({}), "application/json"));
       },
       "JSON size/BOM refused"},
      {"feed format 2",
       [&] { server_.set("/news/desktop/news.json", served(feed_json({}, 2), "application/json")); },
       "News feed format refused"},
      {"feed with an extra key",
       [&] {
         server_.set("/news/desktop/news.json",
                     served(R"({"format":1,"articles":[],"more":1})", "application/json"));
       },
       "Strict JSON refused: ", true},
      {"feed that grew past its limit",
       [&] {
         server_.set("/news/desktop/news.json",
                     served(std::string(262'145, ' '), "application/json"));
       },
       "News HTTP length quota refused"},
      {"bad article",
       [&] {
         server_.set("/news/desktop/news.json",
                     served(feed_json({make_article("a"), make_article("a")}), "application/json"));
       },
       "News ID or duplicate refused"},
      {"server fails halfway through the images",
       [&] {
         publish(3, true);
         server_.set("/news/img/1.png", status_reply(500));
       },
       "News HTTP status refused"},
      {"image that is not one",
       [&] {
         publish(2, true);
         server_.set("/news/img/1.png", served("GIF89a......", "image/png"));
       },
       "News image MIME or magic mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.serve();
    const Result<NewsSnapshot> failed = refresh(shown_, gate_, folder_.runtime());
    ASSERT_THAT(failed, Succeeded());
    const std::string expected_start =
        "Actualisation impossible. Dernières actualités conservées. Diagnostic : " + c.diagnostic;
    if (c.prefix_only) {
      EXPECT_THAT(failed->message, ::testing::StartsWith(expected_start));
    } else {
      EXPECT_EQ(failed->message, expected_start);
    }
    EXPECT_EQ(failed->source, "cache");
    EXPECT_EQ(failed->status, "offline");
    EXPECT_EQ(failed->fetched_at, before.fetched_at);
    EXPECT_EQ(failed->articles, before.articles);
    EXPECT_EQ(shown_.copy(), *failed);
    EXPECT_EQ(tarnwhistle::testing::read_file(folder_.cache_path()), cache_before);
  }
}

TEST_F(RefreshTest, WithNothingShownAFailureIsEmptyAndInError) {
  server_.set("/news/desktop/news.json", status_reply(503));
  const Result<NewsSnapshot> failed = refresh(shown_, gate_, folder_.runtime());
  ASSERT_THAT(failed, Succeeded());
  EXPECT_EQ(*failed, (NewsSnapshot{"empty", "error", std::nullopt,
                                   "Actualisation impossible. Aucune actualité vérifiée disponible. "
                                   "Diagnostic : News HTTP status refused",
                                   {}}));
  EXPECT_FALSE(fs::exists(folder_.cache_path()));
}

TEST_F(RefreshTest, EveryImageUrlIsVettedBeforeAnyImageIsFetched) {
  std::vector<Article> articles = publish(6, true);
  articles[4].image = "https://elsewhere.tarnwhistle.test/news/img/4.png";
  server_.set("/news/desktop/news.json", served(feed_json(articles), "application/json"));
  const Result<NewsSnapshot> failed = refresh(shown_, gate_, folder_.runtime());
  ASSERT_THAT(failed, Succeeded());
  EXPECT_THAT(failed->message, ::testing::EndsWith("News URL origin or credentials refused"));
  EXPECT_EQ(requests_for("/news/img/"), 0u);
}

TEST_F(RefreshTest, ImagesUpTo12MiBPassAndOneMoreIsRefusedBeforeItsDownload) {
  const std::string small = testing::libpng_encode_rgba(
      testing::make_pixels(testing::Pattern::kGradient, 4, 4, 1));
  const std::string four_mib = testing::with_padding_chunk(small, 0);
  // Pad to exactly 4 MiB.
  const std::string exact =
      testing::with_padding_chunk(small, RefreshLimits::kImageBytes - four_mib.size());
  ASSERT_EQ(exact.size(), RefreshLimits::kImageBytes);

  for (const int count : {3, 4}) {
    SCOPED_TRACE(count);
    std::vector<Article> articles = publish(count, true);
    for (int i = 0; i < count; ++i) {
      server_.set("/news/img/" + std::to_string(i) + ".png", served(exact, "image/png"));
    }
    const std::size_t fetched_before = requests_for("/news/img/");
    const Result<NewsSnapshot> done = refresh(shown_, gate_, folder_.runtime());
    ASSERT_THAT(done, Succeeded());
    if (count == 3) {
      EXPECT_EQ(done->message, "Actualités mises à jour.");
    } else {
      EXPECT_THAT(done->message, ::testing::EndsWith("News cumulative input quota refused"));
      EXPECT_EQ(requests_for("/news/img/") - fetched_before, 3u) << "the fourth is not fetched";
    }
  }
}

TEST_F(RefreshTest, TheDeadlineIsMeasuredOnTheRefreshClock) {
  refresh_once();
  struct Case {
    std::chrono::seconds step;
    bool passes;
  };
  // The refresh reads the clock at its start, before the feed, after each read and after each
  // image: with 61 s between readings the second check is past 120 s.
  for (const Case c : {Case{std::chrono::seconds(61), false}, Case{std::chrono::seconds(0), true}}) {
    SCOPED_TRACE(c.step.count());
    SteppingClock clock(c.step);
    Runtime runtime = folder_.runtime();
    runtime.clock = &clock;
    publish(1, false);
    const Result<NewsSnapshot> done = refresh(shown_, gate_, runtime);
    ASSERT_THAT(done, Succeeded());
    if (c.passes) {
      EXPECT_EQ(done->source, "remote");
    } else {
      EXPECT_THAT(done->message, ::testing::EndsWith("News refresh total deadline exceeded"));
      EXPECT_EQ(done->status, "offline");
    }
  }
}

TEST_F(RefreshTest, ASecondRefreshWhileOneRunsIsRefusedAtOnce) {
  refresh_once();
  publish(1, false);
  Reply stalled = served(feed_json({make_article("late")}), "application/json");
  stalled.stall_after = 0;
  server_.set("/news/desktop/news.json", stalled);

  const std::size_t feeds_before = requests_for("/news/desktop/");
  auto first = std::async(std::launch::async, [&] { return refresh(shown_, gate_, folder_.runtime()); });
  // Generous bound for something that happens anyway: the first refresh reaches the server.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (requests_for("/news/desktop/") == feeds_before && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_THAT(refresh(shown_, gate_, folder_.runtime()),
              FailedWith("Une actualisation des actualités est déjà en cours."));
  server_.release_stalls();
  const Result<NewsSnapshot> done = first.get();
  ASSERT_THAT(done, Succeeded());
  EXPECT_EQ(done->message, "Actualités mises à jour.");
  EXPECT_EQ(done->articles.at(0).id, "late");

  // An abandoned gate refuses the same way.
  gate_.poison();
  EXPECT_THAT(refresh(shown_, gate_, folder_.runtime()),
              FailedWith("Une actualisation des actualités est déjà en cours."));
}

TEST_F(RefreshTest, AnotherLauncherWritingTheCacheMakesTheRefreshFailAndADeadOneDoesNot) {
  const NewsSnapshot before = refresh_once();
  const std::string name = cache_mutex_name(fs::canonical(folder_.runtime().directory));
  {
    tarnwhistle::testing::MutexHolder other(name, "release");
    ASSERT_EQ(other.outcome(), "owned");
    publish(1, false);
    const Result<NewsSnapshot> failed = refresh(shown_, gate_, folder_.runtime());
    ASSERT_THAT(failed, Succeeded());
    EXPECT_EQ(failed->message,
              "Actualisation impossible. Dernières actualités conservées. Diagnostic : News cache "
              "is being updated by another launcher");
    EXPECT_EQ(failed->articles, before.articles) << "the downloaded articles are discarded";
    other.finish();
  }
  {
    tarnwhistle::testing::MutexHolder crashed(name, "keep");
    ASSERT_EQ(crashed.outcome(), "owned");
    crashed.kill_hard();
  }
  const Result<NewsSnapshot> done = refresh(shown_, gate_, folder_.runtime());
  ASSERT_THAT(done, Succeeded());
  EXPECT_EQ(done->message, "Actualités mises à jour.");
  EXPECT_EQ(done->articles.size(), 1u);
}

// A refresh that ends while another launcher's start-up load is inside its read of the cache
// waits for the read to end (here after three of its 20 ms waits) and stores what it downloaded;
// the load read the previous cache whole.
TEST_F(RefreshTest, ARefreshThatMeetsAReaderInsideItsReadOfTheCacheStoresItsNewsOnceTheReadEnds) {
  refresh_once();
  const std::string before = tarnwhistle::testing::read_file(folder_.cache_path());
  testing::ReaderInsideRead reader(folder_.cache_path());
  std::optional<Result<std::string>> read;
  folder_.clock().on_sleep([&](std::size_t sleeps) {
    if (sleeps == 3) {
      read = reader.finish();
    }
  });
  const std::vector<Article> published = publish(1, false);

  const Result<NewsSnapshot> done = refresh(shown_, gate_, folder_.runtime());
  ASSERT_THAT(done, Succeeded());
  EXPECT_EQ(done->message, "Actualités mises à jour.");
  EXPECT_EQ(done->articles, published);
  EXPECT_EQ(folder_.clock().sleeps(), 3u);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, before);
  EXPECT_EQ(cant_fail(parse_cache(tarnwhistle::testing::read_file(folder_.cache_path()))).articles,
            published);
}

// Another launcher starting with a large cache reads the file at its thread's own priority, and
// holds it only for that read: a refresh that ends while that launcher checks what it read and
// proves its pictures (at background priority, on a load held here before the proof) replaces
// the file. The loading launcher still shows the cache it read.
TEST_F(RefreshTest, ARefreshReplacesALargeCacheThatAnotherLauncherHasReadAndStillChecks) {
  std::vector<Article> large;
  for (std::uint32_t i = 0; i < 3; ++i) {
    // About 4 MB of canonical PNG each: the cache file is about 16 MB.
    const testing::Rgba noise = testing::make_pixels(testing::Pattern::kNoise, 1000, 1000, i + 1);
    BoundedPngBuffer buffer(ImageLimits::kMaxPngBytes);
    ASSERT_THAT(encode_canonical_png(noise.pixels, noise.width, noise.height, buffer), Succeeded());
    const std::string png = buffer.take_bytes();
    ASSERT_GT(png.size(), 4'000'000u);
    large.push_back(make_article("large" + std::to_string(i), "2024-04-0" + std::to_string(3 - i),
                                 testing::data_url(png)));
  }
  folder_.write_cache(Cache{1, std::string(testing::kFeedUrl), kNow, large});
  ASSERT_GT(fs::file_size(folder_.cache_path()), 15'000'000u);

  env_.set("LOCALAPPDATA", folder_.temp().path().string());
  const LoaderHoldingClock loader_clock;
  const int caller_nice = LoaderHoldingClock::own_nice();
  std::atomic<int> nice_at_load_start{-100};
  const Service::LoadStarter own_thread = [&](std::function<void()> load) {
    return Service::load_on_own_thread([&, load] {
      nice_at_load_start = LoaderHoldingClock::own_nice();
      load();
    });
  };
  std::optional<Result<NewsSnapshot>> loaded;
  {
    const Result<Service> other = Service::create(
        NewsConfig{std::string(testing::kFeedUrl), {std::string(testing::kOrigin)}},
        []() -> Result<std::shared_ptr<http::Client>> { return std::shared_ptr<http::Client>(); },
        loader_clock, own_thread);
    ASSERT_THAT(other, Succeeded());
    ASSERT_EQ(other->runtime->directory, folder_.runtime().directory);
    other->shown->when_filled([&, shown = other->shown] {
      loaded = shown->copy();
      loader_clock.load_ended();
    });
    const bool held = loader_clock.wait_held();
    if (held) {
      EXPECT_EQ(nice_at_load_start, caller_nice) << "the cache file is read at normal priority";
      EXPECT_EQ(loader_clock.nice_when_held(), std::min(caller_nice + 10, 19))
          << "what was read is checked at background priority";

      const std::vector<Article> published = publish(1, false);
      const Result<NewsSnapshot> done = refresh(shown_, gate_, folder_.runtime());
      EXPECT_THAT(done, Succeeded());
      if (done) {
        EXPECT_EQ(done->message, "Actualités mises à jour.");
      }
      EXPECT_EQ(cant_fail(parse_cache(tarnwhistle::testing::read_file(folder_.cache_path()))).articles,
                published);
    }
    loader_clock.release();
    ASSERT_TRUE(held) << "the load ended before it read the clock";
  }  // the last copy of the service waits for its load
  ASSERT_TRUE(loaded.has_value());
  ASSERT_THAT(*loaded, Succeeded());
  EXPECT_EQ((*loaded)->source, "cache");
  EXPECT_EQ((*loaded)->message, "Dernières actualités enregistrées.");
  EXPECT_EQ((*loaded)->articles, large);
}

TEST_F(RefreshTest, AnAbandonedSnapshotLockIsReportedAndTheWrittenCacheStays) {
  publish(1, false);
  shown_.abandon();
  EXPECT_THAT(refresh(shown_, gate_, folder_.runtime()), FailedWith("News state unavailable"));
  EXPECT_TRUE(fs::exists(folder_.cache_path()));
  server_.set("/news/desktop/news.json", status_reply(500));
  EXPECT_THAT(refresh(shown_, gate_, folder_.runtime()), FailedWith("News state unavailable"));
}

}  // namespace
}  // namespace tarnwhistle::news
