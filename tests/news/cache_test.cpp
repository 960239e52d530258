// The news cache: its strict reader and writer, the writers' mutex name, the atomic write under
// the mutex, and the start-up load with every refusal it turns into a snapshot.
#include "news/cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "article_fixture.h"
#include "cache_fixture.h"
#include "image_fixtures.h"
#include "news/cached_images.h"
#include "news/validate_articles.h"
#include "platform/named_mutex.h"
#include "release/check.h"
#include "support/result_matchers.h"
#include "support/scoped_env.h"

namespace tarnwhistle::news {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedStartingWith;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;
using testing::canonical_png;
using testing::data_url;
using testing::kFeedUrl;
using testing::kNow;
using testing::make_article;
using testing::NewsFolder;

// Format 1, the fixture's feed URL and a time of kNow, so load_cache accepts it as it is. Tests
// change one field to get one refusal.
Cache sample_cache(std::vector<Article> articles = {make_article("a")}) {
  return Cache{1, std::string(kFeedUrl), kNow, std::move(articles)};
}

// A sparse file of exactly `size` bytes.
void write_sparse(const fs::path& path, std::uint64_t size) {
  // ftruncate sets the size without writing data, so a file at or over the cache bound takes
  // almost no disk. An ASSERT failure returns from this void function early.
  fs::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

TEST(NewsCacheRecord, ReadsStrictlyInBothFormsAndWritesCompactly) {
  const Cache cache = sample_cache({make_article("b", "2024-05-02", data_url("x")),
                                    make_article("a")});
  const Result<std::string> encoded = encode_cache(cache);
  ASSERT_THAT(encoded, Succeeded());
  // Keys come out in the order format, feedUrl, fetchedAt, articles, with no whitespace.
  EXPECT_TRUE(encoded->starts_with(
      R"({"format":1,"feedUrl":"https://dist.tarnwhistle.test/news/desktop/news.json",)"
      R"("fetchedAt":1700000000,"articles":[{"id":"b","title":"Titre",)"));
  EXPECT_NE(encoded->find(R"("image":null})"), std::string::npos);
  EXPECT_EQ(parse_cache(*encoded), cache);

  // The array form is [format, feedUrl, fetchedAt, articles], with each article itself in array
  // form.
  const std::string array_form = R"([1,"u",5,[["a","t","2024-01-01","s","c","b",null]]])";
  const Result<Cache> from_array = parse_cache(array_form);
  ASSERT_THAT(from_array, Succeeded());
  EXPECT_EQ(from_array->fetchedAt, 5u);
  EXPECT_EQ(from_array->articles.at(0).id, "a");

  // Refused in turn: no articles, an extra key, a repeated key, a negative or fractional time, a
  // format over 32 bits, trailing text, a short array, an incomplete article and empty text. Every
  // error gives a position, and cache_json_refused only adds its prefix.
  const std::vector<std::string> refused = {
      R"({"format":1,"feedUrl":"u","fetchedAt":5})",
      R"({"format":1,"feedUrl":"u","fetchedAt":5,"articles":[],"extra":1})",
      R"({"format":1,"format":1,"feedUrl":"u","fetchedAt":5,"articles":[]})",
      R"({"format":1,"feedUrl":"u","fetchedAt":-5,"articles":[]})",
      R"({"format":1,"feedUrl":"u","fetchedAt":5.5,"articles":[]})",
      R"({"format":4294967296,"feedUrl":"u","fetchedAt":5,"articles":[]})",
      R"({"format":1,"feedUrl":"u","fetchedAt":5,"articles":[]} x)",
      R"([1,"u",5])",
      R"({"format":1,"feedUrl":"u","fetchedAt":5,"articles":[{"id":"a"}]})",
      "",
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    const Result<Cache> parsed = parse_cache(text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_THAT(parsed.error(), ::testing::HasSubstr(" at line "));
    EXPECT_EQ(cache_json_refused(parsed.error()), "News cache JSON refused: " + parsed.error());
  }
  // Text that is not UTF-8 is refused by the encoder, not written.
  EXPECT_THAT(encode_cache(sample_cache({make_article("a\xFF")})),
              FailedWith("News cache encoding refused"));
}

// The name is a fixed 31-character prefix followed by the 64 hex digits of the SHA-256 of the
// lowered path. Two spellings that differ only in letter case therefore share one mutex.
TEST(NewsCacheMutexName, IsTheDigestOfTheFullyLowerCasedPath) {
  struct Case {
    std::string path;
    std::string lowered;
  };
  const std::vector<Case> cases = {
      {"/home/u/.local/share/TarnwhistleLauncher/news", "/home/u/.local/share/tarnwhistlelauncher/news"},
      // Full mapping: the dotted capital I lowers to i and a combining dot above.
      {"/D\xC3\x89J\xC3\x80/\xC4\xB0", "/d\xC3\xa9j\xC3\xa0/i\xCC\x87"},
      // A byte that is not UTF-8 counts as U+FFFD.
      {"/a\xFF", "/a\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string name = cache_mutex_name(c.path);
    EXPECT_EQ(name, "Global\\TarnwhistleLauncherNews-" + release::sha256_hex(c.lowered));
    EXPECT_EQ(name.size(), 31u + 64u);
  }
  EXPECT_EQ(cache_mutex_name("/Tmp/News"), cache_mutex_name("/tmp/news"));
}

// Each test runs with XDG_RUNTIME_DIR set to its own scratch folder.
class PersistCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("XDG_RUNTIME_DIR", runtime_dir_.path().string()); }

  // Opens the mutex persist_cache uses for this folder, named from its canonical path. canonical
  // needs the folder to exist, so this works only after a first persist has created it.
  [[nodiscard]] platform::NamedMutex folder_mutex() {
    Result<platform::NamedMutex> mutex = platform::NamedMutex::open(
        cache_mutex_name(fs::canonical(folder_.runtime().directory)));
    EXPECT_THAT(mutex, Succeeded());
    return std::move(*mutex);
  }

  NewsFolder folder_;
  tarnwhistle::testing::TempDir runtime_dir_;
  tarnwhistle::testing::ScopedEnv env_;
};

TEST_F(PersistCacheTest, WritesTheEncodedRecordThroughTheTemporaryFile) {
  const Cache cache = sample_cache();
  ASSERT_THAT(persist_cache(folder_.runtime(), cache), Succeeded());
  EXPECT_EQ(tarnwhistle::testing::read_file(folder_.cache_path()), *encode_cache(cache));
  // The temporary file is gone after a write, having replaced the cache.
  EXPECT_FALSE(fs::exists(folder_.runtime().directory / kCacheTemporaryName));
  // The mutex is free again and its lock file stays.
  platform::NamedMutex mutex = folder_mutex();
  // Being able to take the mutex shows that persist_cache released it.
  EXPECT_EQ(mutex.try_lock(), platform::MutexWait::kOwned);
  mutex.unlock();

  // A leftover temporary file of any size up to the bound is overwritten.
  write_sparse(folder_.runtime().directory / kCacheTemporaryName, CacheLimits::kMaxCacheBytes);
  const Cache newer = sample_cache({make_article("b")});
  ASSERT_THAT(persist_cache(folder_.runtime(), newer), Succeeded());
  EXPECT_EQ(parse_cache(tarnwhistle::testing::read_file(folder_.cache_path())), newer);
}

TEST_F(PersistCacheTest, RefusalsLeaveThePreviousCacheAsItWas) {
  const Cache previous = sample_cache();
  ASSERT_THAT(persist_cache(folder_.runtime(), previous), Succeeded());
  const std::string before = tarnwhistle::testing::read_file(folder_.cache_path());
  const fs::path folder = folder_.runtime().directory;

  struct Case {
    std::string what;
    std::function<void()> plant;
    std::function<void()> clear;
    std::string refusal;
  };
  // Each case plants an obstacle at the temporary name, expects its refusal, checks that the cache
  // bytes are unchanged, and then clears the obstacle so the next case starts clean.
  const std::vector<Case> cases = {
      {"stale temporary file one byte over the bound",
       [&] { write_sparse(folder / kCacheTemporaryName, CacheLimits::kMaxCacheBytes + 1); },
       [&] { fs::remove(folder / kCacheTemporaryName); }, "News existing cache file quota refused"},
      {"temporary name is a link",
       [&] { fs::create_symlink(folder / "elsewhere", folder / kCacheTemporaryName); },
       [&] { fs::remove(folder / kCacheTemporaryName); }, "Link/reparse path refused"},
      {"temporary name is a folder",
       [&] { fs::create_directory(folder / kCacheTemporaryName); },
       [&] { fs::remove(folder / kCacheTemporaryName); }, "Regular file required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    EXPECT_THAT(persist_cache(folder_.runtime(), sample_cache({make_article("new")})),
                FailedWith(c.refusal));
    EXPECT_EQ(tarnwhistle::testing::read_file(folder_.cache_path()), before);
    c.clear();
  }

  // An existing cache over the bound blocks the write too (and stays).
  write_sparse(folder_.cache_path(), CacheLimits::kMaxCacheBytes + 1);
  EXPECT_THAT(persist_cache(folder_.runtime(), previous),
              FailedWith("News existing cache file quota refused"));
  EXPECT_EQ(fs::file_size(folder_.cache_path()), CacheLimits::kMaxCacheBytes + 1);
  // Exactly at the bound, the existing cache no longer blocks the write.
  write_sparse(folder_.cache_path(), CacheLimits::kMaxCacheBytes);
  EXPECT_THAT(persist_cache(folder_.runtime(), previous), Succeeded());

  // A news folder reached through a link is refused before anything is written.
  NewsFolder linked;
  fs::create_directories(linked.temp() / "real");
  fs::create_directories(linked.runtime().directory.parent_path());
  fs::create_directory_symlink(linked.temp() / "real", linked.runtime().directory);
  EXPECT_THAT(persist_cache(linked.runtime(), previous), FailedWith("Link/reparse path refused"));
  // The link's target folder stays empty, so nothing went through the link.
  EXPECT_TRUE(fs::is_empty(linked.temp() / "real"));
}

TEST_F(PersistCacheTest, AnotherWriterHoldingTheMutexMakesItBusyAndADeadOneDoesNot) {
  ASSERT_THAT(persist_cache(folder_.runtime(), sample_cache()), Succeeded());
  const std::string before = tarnwhistle::testing::read_file(folder_.cache_path());
  {
    // Held only inside this block. Once `other` goes out of scope, the persist below is not
    // blocked.
    platform::NamedMutex other = folder_mutex();
    ASSERT_EQ(other.try_lock(), platform::MutexWait::kOwned);
    EXPECT_THAT(persist_cache(folder_.runtime(), sample_cache({make_article("z")})),
                FailedWith("News cache is being updated by another launcher"));
    EXPECT_EQ(tarnwhistle::testing::read_file(folder_.cache_path()), before);
  }
  // Another spelling of the same folder names the same mutex.
  const fs::path respelled = folder_.runtime().directory.parent_path() / "." / "news";
  EXPECT_EQ(cache_mutex_name(fs::canonical(respelled)),
            cache_mutex_name(fs::canonical(folder_.runtime().directory)));
}

// A reader inside its read of the cache (another launcher's start-up load) makes the replace
// fail; the write tries again every 20 ms of its clock. A reader that is done within 2 s lets
// it through, having read the previous cache whole; one that holds on past 2 s makes the write
// fail at the attempt at 2 s, the previous cache as it was.
TEST_F(PersistCacheTest, AReplaceMetByAReaderInsideItsReadIsRetriedForTwoSeconds) {
  using namespace std::chrono_literals;
  ASSERT_THAT(persist_cache(folder_.runtime(), sample_cache()), Succeeded());

  struct Case {
    std::string what;
    std::optional<std::size_t> done_after_sleeps;  // none: still reading at the end
  };
  // Each wait is 20 ms. A reader done after 1 wait lets the second attempt through; one done after
  // 100 waits (2 s) lets the last attempt through; one that never finishes makes every attempt
  // fail.
  const std::vector<Case> cases = {
      {"done after the first wait", 1},
      {"done after the last wait, at 2 s", 100},
      {"still reading after 2 s", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = tarnwhistle::testing::read_file(folder_.cache_path());
    testing::ReaderInsideRead reader(folder_.cache_path());
    std::optional<Result<std::string>> read;
    tarnwhistle::testing::ManualClock clock;
    // The callback gets the number of sleeps so far. When it equals done_after_sleeps the reader
    // finishes and closes the file, so the next replace attempt can succeed. A nullopt never
    // compares equal.
    clock.on_sleep([&](std::size_t sleeps) {
      if (sleeps == c.done_after_sleeps) {
        read = reader.finish();
      }
    });
    // A copy of the runtime on a fresh manual clock, so the sleeps are counted per case.
    Runtime runtime = folder_.runtime();
    runtime.clock = &clock;
    const Cache next = sample_cache({make_article("after " + c.what)});

    const Status written = persist_cache(runtime, next);
    if (c.done_after_sleeps) {
      EXPECT_THAT(written, Succeeded());
      EXPECT_EQ(clock.sleeps(), *c.done_after_sleeps);
      // For example, done after 100 waits gives 100 sleeps and 20 ms × 100 = 2000 ms.
      EXPECT_EQ(clock.slept(), 20ms * static_cast<int>(*c.done_after_sleeps));
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(*read, before) << "the reader read the previous cache whole";
      EXPECT_EQ(tarnwhistle::testing::read_file(folder_.cache_path()), *encode_cache(next));
    } else {
      // The last failed replace's system error is passed through in the refusal.
      EXPECT_THAT(written, FailedWith("News atomic cache persistence refused: Resource "
                                      "temporarily unavailable (os error 11)"));
      EXPECT_EQ(clock.sleeps(), 100u);
      EXPECT_EQ(clock.slept(), 2s);
      // The reader is still open, and finishing it shows it read the previous bytes whole.
      ASSERT_TRUE(reader.open());
      EXPECT_EQ(reader.finish(), before);
      EXPECT_EQ(tarnwhistle::testing::read_file(folder_.cache_path()), before);
      // The mutex was released: the next write goes through.
      EXPECT_THAT(persist_cache(runtime, next), Succeeded());
    }
  }
}

// The start-up load: the file as planted, and the snapshot it gives.
struct LoadCase {
  std::string what;
  std::function<void(NewsFolder&)> plant;
  std::string diagnostic;  // empty: accepted
};

class LoadCacheTest : public ::testing::Test {
 protected:
  // A refused cache shows as empty and in error, with no time and no articles, and its diagnostic
  // after a fixed French prefix.
  static NewsSnapshot refused(const std::string& diagnostic) {
    return {"empty", "error", std::nullopt,
            "Cache des actualités refusé. Diagnostic : " + diagnostic, {}};
  }
};

TEST_F(LoadCacheTest, NoFileGivesTheInvitationToRefreshAndNeedsNoFolder) {
  NewsFolder folder;
  const NewsSnapshot expected{"empty", "ready", std::nullopt,
                              "Aucune actualité enregistrée. Actualisez pour lire la publication.",
                              {}};
  EXPECT_EQ(load_cache(folder.runtime()), expected);
  // Loading an absent cache creates neither the file nor its folder.
  EXPECT_FALSE(fs::exists(folder.runtime().directory)) << "the load writes nothing";
}

TEST_F(LoadCacheTest, AnAcceptedCacheIsShownNewestFirstWithItsImagesAsStored) {
  NewsFolder folder;
  const std::string image = data_url(canonical_png());
  folder.write_cache(sample_cache({make_article("a", "2024-05-01"),
                                   make_article("b", "2024-05-03", image),
                                   make_article("c", "2024-05-01")}));
  // Articles are shown newest first by publishedAt. a and c share a date and keep their stored
  // order, a before c.
  const NewsSnapshot snapshot = load_cache(folder.runtime());
  EXPECT_EQ(snapshot.source, "cache");
  EXPECT_EQ(snapshot.status, "ready");
  EXPECT_EQ(snapshot.fetched_at, kNow);
  EXPECT_EQ(snapshot.message, "Dernières actualités enregistrées.");
  ASSERT_EQ(snapshot.articles.size(), 3u);
  EXPECT_EQ(snapshot.articles[0].id, "b");
  EXPECT_EQ(snapshot.articles[0].image, image);
  EXPECT_EQ(snapshot.articles[1].id, "a");
  EXPECT_EQ(snapshot.articles[2].id, "c");
}

TEST_F(LoadCacheTest, EveryBadCacheBecomesTheRefusedSnapshotWithItsDiagnostic) {
  const std::string png = canonical_png();
  const std::string b64 = base64_encode(png);
  // Captures nothing, so it can be static and used from capture-less plants.
  static const auto with_image = [](std::string image) {
    return sample_cache({make_article("a", "2024-05-01", std::move(image))});
  };
  // Cases of note: all-zero bytes at the bound pass the size check but fail as JSON. A partial
  // byte-order mark is plain bad JSON. A fetch time 301 s ahead is refused while 300 s is
  // accepted, and 0 is refused while 1 is accepted. The feed URL is compared with letter case.
  // 2023-02-29 is not a date.
  const std::vector<LoadCase> cases = {
      {"empty file", [](NewsFolder& f) { f.write_cache_bytes(""); }, "Metadata size refused"},
      {"sparse file one byte over the bound",
       [](NewsFolder& f) { write_sparse(f.cache_path(), CacheLimits::kMaxCacheBytes + 1); },
       "Metadata size refused"},
      {"sparse file at the bound (all zero bytes)",
       [](NewsFolder& f) { write_sparse(f.cache_path(), CacheLimits::kMaxCacheBytes); },
       "News cache JSON refused: "},
      {"byte-order mark",
       [](NewsFolder& f) { f.write_cache_bytes("\xEF\xBB\xBF" + *encode_cache(sample_cache())); },
       "News cache BOM refused"},
      {"two bytes of a byte-order mark", [](NewsFolder& f) { f.write_cache_bytes("\xEF\xBB"); },
       "News cache JSON refused: "},
      {"not JSON", [](NewsFolder& f) { f.write_cache_bytes("{\"format\":1,"); },
       "News cache JSON refused: "},
      {"format 2",
       [](NewsFolder& f) {
         Cache c = sample_cache();
         c.format = 2;
         f.write_cache(c);
       },
       "News cache origin/format/time refused"},
      {"another feed URL, letter case only",
       [](NewsFolder& f) {
         Cache c = sample_cache();
         c.feedUrl = "https://dist.tarnwhistle.test/news/desktop/NEWS.json";
         f.write_cache(c);
       },
       "News cache origin/format/time refused"},
      {"fetched at 0",
       [](NewsFolder& f) {
         Cache c = sample_cache();
         c.fetchedAt = 0;
         f.write_cache(c);
       },
       "News cache origin/format/time refused"},
      {"fetched 301 s ahead",
       [](NewsFolder& f) {
         Cache c = sample_cache();
         c.fetchedAt = kNow + 301;
         f.write_cache(c);
       },
       "News cache origin/format/time refused"},
      {"clock before 1970",
       [](NewsFolder& f) {
         f.clock().set_system_now(Clock::System::time_point(std::chrono::seconds(-1)));
         f.write_cache(sample_cache());
       },
       "News clock unavailable"},
      {"bad article",
       [](NewsFolder& f) { f.write_cache(sample_cache({make_article("a", "2023-02-29")})); },
       "News calendar date refused"},
      {"image data URL over its bound",
       [](NewsFolder& f) {
         f.write_cache(with_image(std::string(kPngDataUrlPrefix) +
                                  std::string(CacheLimits::kMaxImageDataUrlBytes - 21, 'A')));
       },
       "News cache image quota refused"},
      {"image declared as JPEG",
       [&](NewsFolder& f) { f.write_cache(with_image("data:image/jpeg;base64," + b64)); },
       "News cache image must be canonical PNG data"},
      {"image as a URL", [](NewsFolder& f) { f.write_cache(with_image("https://x/y.png")); },
       "News cache image must be canonical PNG data"},
      {"unpadded Base64",
       [&](NewsFolder& f) {
         std::string text = b64;
         while (text.ends_with('=')) {
           text.pop_back();
         }
         f.write_cache(with_image(std::string(kPngDataUrlPrefix) + text));
       },
       "News cache image base64 refused"},
      {"Base64 with non-zero trailing bits",
       [](NewsFolder& f) { f.write_cache(with_image(std::string(kPngDataUrlPrefix) + "QR==")); },
       "News cache image base64 refused"},
      {"JPEG behind the PNG prefix",
       [](NewsFolder& f) {
         f.write_cache(with_image(data_url(testing::write_jpeg(testing::JpegRecipe{}))));
       },
       "News image MIME or magic mismatch"},
      {"valid PNG in another encoding",
       [](NewsFolder& f) {
         f.write_cache(with_image(data_url(testing::libpng_encode_rgba(
             testing::make_pixels(testing::Pattern::kGradientNoise, 16, 12, 1)))));
       },
       "News cache image is not canonical"},
      {"canonical PNG with an extra chunk",
       [&](NewsFolder& f) { f.write_cache(with_image(data_url(testing::with_padding_chunk(png, 4)))); },
       "News cache image is not canonical"},
      {"cache file is a link",
       [&](NewsFolder& f) {
         // Writing empty bytes creates the news folder. The file is then removed so a link can
         // take its name.
         f.write_cache_bytes("");
         fs::remove(f.cache_path());
         tarnwhistle::testing::write_file(f.temp() / "real.json", *encode_cache(sample_cache()));
         fs::create_symlink(f.temp() / "real.json", f.cache_path());
       },
       "Link/reparse path refused"},
      // Accepted, at the edges.
      {"fetched exactly 300 s ahead",
       [](NewsFolder& f) {
         Cache c = sample_cache();
         c.fetchedAt = kNow + 300;
         f.write_cache(c);
       },
       ""},
      {"fetched at 1",
       [](NewsFolder& f) {
         Cache c = sample_cache();
         c.fetchedAt = 1;
         f.write_cache(c);
       },
       ""},
      {"no articles", [](NewsFolder& f) { f.write_cache(sample_cache({})); }, ""},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each case, so no case's files or clock reach the next one.
    NewsFolder folder;
    c.plant(folder);
    const NewsSnapshot snapshot = load_cache(folder.runtime());
    if (c.diagnostic.empty()) {
      EXPECT_EQ(snapshot.source, "cache");
      EXPECT_EQ(snapshot.status, "ready");
    } else if (c.diagnostic.ends_with(": ")) {
      EXPECT_EQ(snapshot.source, "empty");
      EXPECT_EQ(snapshot.status, "error");
      EXPECT_THAT(snapshot.message, ::testing::StartsWith("Cache des actualités refusé. Diagnostic : " +
                                                          c.diagnostic));
      EXPECT_FALSE(snapshot.fetched_at.has_value());
      EXPECT_TRUE(snapshot.articles.empty());
    } else {
      EXPECT_EQ(snapshot, refused(c.diagnostic));
    }
    // Whatever the verdict, the load neither deletes nor replaces a refused cache.
    if (fs::exists(folder.cache_path()) && !fs::is_symlink(folder.cache_path())) {
      EXPECT_TRUE(fs::is_regular_file(folder.cache_path())) << "a refused cache stays in place";
    }
  }
}

TEST_F(LoadCacheTest, ALongDiagnosticIsCutAt512Characters) {
  NewsFolder folder;
  // The reader's message quotes nothing long, so the length comes from a long unknown key.
  const std::string key(600, 'k');
  folder.write_cache_bytes("{\"" + key + "\":1}");
  const NewsSnapshot snapshot = load_cache(folder.runtime());
  EXPECT_EQ(snapshot.status, "error");
  // Counted in code points, so each accented letter of the French prefix counts once.
  EXPECT_EQ(count_code_points(snapshot.message), 512u);
  EXPECT_TRUE(snapshot.message.starts_with("Cache des actualités refusé. Diagnostic : News cache JSON refused: "));
}

TEST(CachedImages, SeveralWorkersGiveTheOneByOneResultIncludingCumulativeQuotas) {
  // Two of these cross the cumulative pixel quota (16,777,216).
  const std::string big = data_url(canonical_png(3000, 3000, 7, testing::Pattern::kSolid));
  const std::string small = data_url(canonical_png());
  struct Case {
    std::string what;
    std::vector<std::string> images;
  };
  const std::vector<Case> cases = {
      {"all good", {small, small, big}},
      {"cumulative pixels crossed by the second", {small, big, big, small}},
      {"a bad one after a good one", {small, data_url("not a png"), big}},
      {"a bad one after the quota is crossed", {big, big, data_url("x")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Article> articles;
    for (std::size_t i = 0; i < c.images.size(); ++i) {
      articles.push_back(make_article("a" + std::to_string(i), "2024-05-01", c.images[i]));
    }
    // One worker and four workers must give the same status, including which failure is reported
    // first.
    const Status one_by_one = check_cached_images(articles, 1);
    const Status parallel = check_cached_images(articles, 4);
    EXPECT_EQ(parallel, one_by_one);
  }
  // Each big image is 3000 × 3000 = 9,000,000 pixels. Two make 18,000,000, over 16,777,216, while
  // one alone is under.
  std::vector<Article> crossing;
  for (int i = 0; i < 2; ++i) {
    crossing.push_back(make_article("a" + std::to_string(i), "2024-05-01", big));
  }
  EXPECT_THAT(check_cached_images(crossing, 4), FailedWith("News cumulative pixel quota refused"));
}

}  // namespace
}  // namespace tarnwhistle::news
