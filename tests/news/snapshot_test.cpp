// The news snapshot: its JSON form, the 512-character cut, the news clock, the failure snapshot,
// and the service's creation and snapshot access.
#include "news/snapshot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "article_fixture.h"
#include "cache_fixture.h"
#include "news/cache.h"
#include "news/refresh.h"
#include "news/service.h"
#include "news/validate_articles.h"
#include "support/manual_clock.h"
#include "support/result_matchers.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tarnwhistle::news {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;
using testing::make_article;

TEST(NewsSnapshotJson, KeysInOrderNullFetchTimeAndStandardEscaping) {
  struct Case {
    NewsSnapshot snapshot;
    std::string json;
  };
  const std::vector<Case> cases = {
      {{"empty", "ready", std::nullopt, "Aucune", {}},
       R"({"source":"empty","status":"ready","fetchedAt":null,"message":"Aucune","articles":[]})"},
      {{"cache", "offline", 0, "", {}},
       R"({"source":"cache","status":"offline","fetchedAt":0,"message":"","articles":[]})"},
      {{"remote", "ready", 18446744073709551615u, "dit \"oui\"\n\\ \x01 é/", {}},
       "{\"source\":\"remote\",\"status\":\"ready\",\"fetchedAt\":18446744073709551615,"
       "\"message\":\"dit \\\"oui\\\"\\n\\\\ \\u0001 é/\",\"articles\":[]}"},
      {{"remote", "ready", 5, "m", {make_article("a", "2024-05-01", "data:x")}},
       R"({"source":"remote","status":"ready","fetchedAt":5,"message":"m","articles":[)"
       R"({"id":"a","title":"Titre","publishedAt":"2024-05-01","summary":"Résumé",)"
       R"("category":"Patch","bodyHtml":"<p>Corps</p>","image":"data:x"}]})"},
      // A text that is not UTF-8 (no reader lets one in) is still written, repaired.
      {{"empty", "error", std::nullopt, "bad \xFF byte", {}},
       "{\"source\":\"empty\",\"status\":\"error\",\"fetchedAt\":null,"
       "\"message\":\"bad \xEF\xBF\xBD byte\",\"articles\":[]}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(serialize_snapshot(c.snapshot), c.json);
  }
}

TEST(NewsMessageCut, KeepsTheFirst512CharactersAndNeverSplitsOne) {
  struct Case {
    std::string what;
    std::string text;
    std::string expected;
  };
  const std::string e = "\xC3\xA9";             // é, two bytes
  const std::string emoji = "\xF0\x9F\x93\xB0";  // four bytes
  std::string accented;
  for (int i = 0; i < 600; ++i) {
    accented += e;
  }
  std::string emojis;
  for (int i = 0; i < 513; ++i) {
    emojis += emoji;
  }
  const std::vector<Case> cases = {
      {"short", "court", "court"},
      {"exactly 512", std::string(512, 'a'), std::string(512, 'a')},
      {"513 ASCII", std::string(513, 'a'), std::string(512, 'a')},
      {"accented", accented, accented.substr(0, 1024)},
      {"four-byte characters", emojis, emojis.substr(0, 2048)},
      {"mixed at the edge", std::string(511, 'a') + e + "b", std::string(511, 'a') + e},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string cut = cut_message(c.text);
    EXPECT_EQ(cut, c.expected);
    EXPECT_LE(count_code_points(cut), 512u);
  }
}

TEST(NewsClock, WholeSecondsSince1970OrUnavailableBefore) {
  struct Case {
    std::chrono::nanoseconds since_epoch;
    std::optional<std::uint64_t> expected;
  };
  using std::chrono::nanoseconds;
  const std::vector<Case> cases = {
      {nanoseconds(0), 0},
      {std::chrono::milliseconds(1999), 1},
      {std::chrono::seconds(1'700'000'000), 1'700'000'000},
      {nanoseconds(-100), std::nullopt},
      {std::chrono::seconds(-86400), std::nullopt},
  };
  for (const Case& c : cases) {
    tarnwhistle::testing::ManualClock clock;
    clock.set_system_now(Clock::System::time_point(
        std::chrono::duration_cast<Clock::System::duration>(c.since_epoch)));
    if (c.expected) {
      EXPECT_EQ(unix_now(clock), *c.expected);
    } else {
      EXPECT_THAT(unix_now(clock), FailedWith("News clock unavailable"));
    }
  }
  EXPECT_THAT(unix_now(), Succeeded());
}

TEST(NewsFailureSnapshot, KeepsWhatIsShownAndExplainsInFrench) {
  const std::vector<Article> shown = {make_article("a")};
  struct Case {
    NewsSnapshot current;
    NewsSnapshot expected;
  };
  const std::vector<Case> cases = {
      {{"cache", "ready", 42, "x", shown},
       {"cache", "offline", 42,
        "Actualisation impossible. Dernières actualités conservées. Diagnostic : E", shown}},
      {{"remote", "ready", 7, "x", shown},
       {"cache", "offline", 7,
        "Actualisation impossible. Dernières actualités conservées. Diagnostic : E", shown}},
      {{"empty", "ready", std::nullopt, "x", {}},
       {"empty", "error", std::nullopt,
        "Actualisation impossible. Aucune actualité vérifiée disponible. Diagnostic : E", {}}},
      {{"empty", "error", std::nullopt, "x", {}},
       {"empty", "error", std::nullopt,
        "Actualisation impossible. Aucune actualité vérifiée disponible. Diagnostic : E", {}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_snapshot(c.current, "E"), c.expected);
  }
  const NewsSnapshot long_one = failure_snapshot(cases[0].current, std::string(1000, 'z'));
  EXPECT_EQ(count_code_points(long_one.message), 512u);
}

// Keeps the cache loads that Service::create hands over, so that the test decides when they end.
class HeldLoads {
 public:
  [[nodiscard]] Service::LoadStarter starter() {
    return [this](std::function<void()> load) {
      held_.push_back(std::move(load));
      return std::jthread();
    };
  }
  [[nodiscard]] std::size_t count() const { return held_.size(); }
  void finish() {
    for (const auto& load : held_) load();
    held_.clear();
  }

 private:
  std::vector<std::function<void()>> held_;
};

// A clock whose wall time cannot be read: the load's clock step ends by a fatal error.
class FailingClock final : public Clock {
 public:
  [[nodiscard]] Steady::time_point now() const override { return {}; }
  [[nodiscard]] System::time_point system_now() const override { throw std::bad_alloc(); }
  void sleep_for(Steady::duration) const override {}
};

class NewsServiceTest : public ::testing::Test {
 protected:
  NewsServiceTest() { clock_.set_system_now(Clock::System::time_point(std::chrono::seconds(testing::kNow))); }

  static Service::ClientFactory working_client() {
    return []() -> Result<std::shared_ptr<http::Client>> { return std::shared_ptr<http::Client>(); };
  }

  // The news folder that Service::create finds under `local`.
  static fs::path news_folder(const fs::path& local) {
    return local / "TarnwhistleLauncher" / "news";
  }
  static void write_cache(const fs::path& local, const Cache& cache) {
    tarnwhistle::testing::write_file(news_folder(local) / kCacheFileName, encode_cache(cache).value());
  }

  tarnwhistle::testing::TempDir temp_;
  tarnwhistle::testing::ScopedEnv env_;
  tarnwhistle::testing::ManualClock clock_;
  const NewsConfig config_{std::string(testing::kFeedUrl), {std::string(testing::kOrigin)}};
};

TEST_F(NewsServiceTest, CreateFindsTheFolderBuildsTheClientAndLoadsTheCache) {
  env_.set("LOCALAPPDATA", (temp_ / "local").string());
  const Result<Service> service = Service::create(config_, working_client(), clock_);
  ASSERT_THAT(service, Succeeded());
  EXPECT_EQ(service->runtime->directory, temp_ / "local" / "TarnwhistleLauncher" / "news");
  EXPECT_EQ(service->runtime->feed_url, testing::kFeedUrl);
  EXPECT_EQ(service->runtime->origins, config_.origins);
  EXPECT_EQ(service->runtime->clock, &clock_);
  EXPECT_FALSE(fs::exists(service->runtime->directory)) << "not created at start-up";
  const Result<NewsSnapshot> first = service->snapshot();
  ASSERT_THAT(first, Succeeded());
  EXPECT_EQ(first->source, "empty");
  EXPECT_EQ(first->status, "ready");

  // A poisoned snapshot lock stays unusable for readers and for a refresh.
  service->shown->abandon();
  EXPECT_THAT(service->snapshot(), FailedWith("News state unavailable"));
  EXPECT_THAT(service->shown->store(*first), FailedWith("News state unavailable"));
}

// The cache load runs after create() has returned (on a thread of its own in the launcher, held
// here): whoever asks for the snapshot before it ends, without blocking or blocking, gets the
// load's own snapshot, whatever the load decided; never an earlier value.
TEST_F(NewsServiceTest, ReadersBeforeTheCacheLoadEndsGetTheLoadsOwnSnapshot) {
  const std::string picture = testing::data_url(testing::canonical_png());
  const std::string recoded = testing::data_url(testing::libpng_encode_rgba(
      testing::make_pixels(testing::Pattern::kGradientNoise, 16, 12, 1)));
  struct Case {
    std::string what;
    std::optional<Cache> cache;
    std::string source;
    std::string status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no cache", std::nullopt, "empty", "ready",
       "Aucune actualité enregistrée. Actualisez pour lire la publication."},
      {"accepted cache with a picture",
       Cache{1, std::string(testing::kFeedUrl), testing::kNow,
             {make_article("a", "2024-05-01"), make_article("b", "2024-05-02", picture)}},
       "cache", "ready", "Dernières actualités enregistrées."},
      {"picture proof refuses",
       Cache{1, std::string(testing::kFeedUrl), testing::kNow,
             {make_article("a", "2024-05-01", recoded)}},
       "empty", "error",
       "Cache des actualités refusé. Diagnostic : News cache image is not canonical"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path local = temp_ / c.what;
    env_.set("LOCALAPPDATA", local.string());
    if (c.cache) write_cache(local, *c.cache);
    HeldLoads loads;
    const Result<Service> service = Service::create(config_, working_client(), clock_, loads.starter());
    ASSERT_THAT(service, Succeeded());
    ASSERT_EQ(loads.count(), 1u);

    // The page's way: a continuation, run once the load has stored its snapshot.
    std::optional<Result<NewsSnapshot>> page;
    service->shown->when_filled([&] { page = service->shown->copy(); });
    // A worker's way: a blocking read, which cannot end before the load does.
    auto worker = std::async(std::launch::async, [&] { return service->snapshot(); });
    EXPECT_FALSE(page.has_value());
    EXPECT_EQ(worker.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    loads.finish();
    const NewsSnapshot loaded = load_cache(*service->runtime);
    EXPECT_EQ(loaded.source, c.source);
    EXPECT_EQ(loaded.status, c.status);
    EXPECT_EQ(loaded.message, c.message);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(*page, loaded);
    EXPECT_EQ(worker.get(), loaded);
    // Later readers are answered at once.
    bool at_once = false;
    service->shown->when_filled([&] { at_once = true; });
    EXPECT_TRUE(at_once);
  }
}

TEST_F(NewsServiceTest, TheRealLoadRunsOnItsOwnThreadAndIsJoinedWithTheService) {
  env_.set("LOCALAPPDATA", temp_.path().string());
  write_cache(temp_.path(), Cache{1, std::string(testing::kFeedUrl), testing::kNow,
                                  {make_article("a", "2024-05-01")}});
  std::optional<Result<NewsSnapshot>> first;
  {
    const Result<Service> service = Service::create(config_, working_client(), clock_);
    ASSERT_THAT(service, Succeeded());
    ASSERT_NE(service->cache_load, nullptr);
    service->shown->when_filled([&, shown = service->shown] { first = shown->copy(); });
  }  // the last copy of the service waits for the load
  ASSERT_TRUE(first.has_value());
  ASSERT_THAT(*first, Succeeded());
  EXPECT_EQ((*first)->source, "cache");
}

TEST_F(NewsServiceTest, ALoadEndingByAFatalErrorAbandonsTheSnapshotAndReleasesItsReaders) {
  env_.set("LOCALAPPDATA", temp_.path().string());
  write_cache(temp_.path(), Cache{1, std::string(testing::kFeedUrl), testing::kNow,
                                  {make_article("a", "2024-05-01")}});
  const FailingClock failing;
  HeldLoads loads;
  const Result<Service> service = Service::create(config_, working_client(), failing, loads.starter());
  ASSERT_THAT(service, Succeeded());
  std::optional<Result<NewsSnapshot>> page;
  service->shown->when_filled([&] { page = service->shown->copy(); });
  loads.finish();
  ASSERT_TRUE(page.has_value());
  EXPECT_THAT(*page, FailedWith("News state unavailable"));
  EXPECT_THAT(service->snapshot(), FailedWith("News state unavailable"));
}

TEST_F(NewsServiceTest, CreateRefusalsComeInOrder) {
  struct Case {
    std::string what;
    std::function<void()> arrange;
    bool client_fails;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"no data folder at all",
       [&] {
         env_.unset("LOCALAPPDATA");
         env_.unset("XDG_DATA_HOME");
         env_.unset("HOME");
       },
       true, "LOCALAPPDATA unavailable"},
      {"link in the folder's path",
       [&] {
         fs::create_directories(temp_ / "real");
         fs::create_directory_symlink(temp_ / "real", temp_ / "linked");
         env_.set("LOCALAPPDATA", (temp_ / "linked").string());
       },
       true, "Link/reparse path refused"},
      {"client", [&] { env_.set("LOCALAPPDATA", (temp_ / "ok").string()); }, true,
       "News TLS refused: no TLS here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    const Service::ClientFactory factory =
        c.client_fails
            ? Service::ClientFactory([]() -> Result<std::shared_ptr<http::Client>> {
                return fail("no TLS here");
              })
            : working_client();
    HeldLoads loads;
    EXPECT_THAT(Service::create(config_, factory, clock_, loads.starter()),
                FailedWith(c.refusal));
    EXPECT_EQ(loads.count(), 0u) << "no cache load starts after a configuration refusal";
  }
}

}  // namespace
}  // namespace tarnwhistle::news
