// Reading, encoding and writing the news cache record.
#include "news/cache.h"

#include "install_config/path_key.h"
#include "platform/file_system.h"
#include "platform/named_mutex.h"
#include "platform/paths.h"
#include "records/json_object_writer.h"
#include "records/json_writer.h"
#include "records/read_json.h"
#include "release/check.h"
#include "safe_fs/replace_retry.h"
#include "safe_fs/safe_fs.h"
#include "safe_fs/texts.h"

namespace tarnwhistle::news {

namespace {

constexpr std::string_view kBusyText = "News cache is being updated by another launcher";

// Fails when the entry exists and is larger than the cache bound.
[[nodiscard]] Status check_existing_size(const std::filesystem::path& path) {
  TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(path));
  if (!exists) {
    return {};
  }
  TW_ASSIGN_OR_RETURN(const platform::File file, safe_fs::open_regular_file(path));
  TW_ASSIGN_OR_RETURN(const std::uint64_t size,
                      safe_fs::filesystem_refused(file.size()));
  return release::ensure(size <= CacheLimits::kMaxCacheBytes,
                         "News existing cache file quota refused");
}

// Steps after the mutex is owned: the sizes, the encoding, the temporary file and the move.
[[nodiscard]] Status write_owned(const Runtime& runtime, const Cache& cache) {
  const std::filesystem::path target = runtime.directory / kCacheFileName;
  const std::filesystem::path temporary = runtime.directory / kCacheTemporaryName;
  TW_TRY(check_existing_size(target));
  TW_TRY(check_existing_size(temporary));

  TW_ASSIGN_OR_RETURN(const std::string bytes, encode_cache(cache));
  TW_TRY(release::ensure(bytes.size() <= CacheLimits::kMaxCacheBytes,
                         "News encoded cache quota refused"));

  TW_TRY(safe_fs::refuse_reparse(temporary));
  // Create-or-truncate without sharing: a leftover temporary file is removed first (this writer
  // owns the mutex, so no other writer uses it), then the file is made new.
  TW_ASSIGN_OR_RETURN(const bool leftover, safe_fs::path_exists(temporary));
  if (leftover) {
    TW_TRY(safe_fs::remove_file(temporary));
  }
  {
    TW_ASSIGN_OR_RETURN(platform::File file, safe_fs::create_new_file(temporary));
    TW_TRY(safe_fs::filesystem_refused(file.write_all(bytes)));
    TW_TRY(safe_fs::filesystem_refused(file.sync()));
  }

  TW_TRY(safe_fs::refuse_reparse(target));
  TW_TRY(safe_fs::refuse_reparse(temporary));
  // Replaces in one rename and flushes the folder: the old cache stays whole until then. Another
  // launcher's start-up load holds the cache open while it reads it, which makes the replace
  // fail; that read is brief, so that hold alone is retried a while, as the record writer does.
  // Any other failure, also one after the rename, is reported at once with its own error.
  TW_TRY_WRAP(safe_fs::replace_with_retry(
                  *runtime.clock, [&] { return platform::try_move_replace(temporary, target); }),
              "News atomic cache persistence refused: {}");
  return {};
}

}  // namespace

Result<Cache> parse_cache(std::string_view bytes) { return records::read_json<Cache>(bytes); }

std::string cache_json_refused(std::string_view cause) {
  return wrap_text("News cache JSON refused: {}", cause);
}

Result<std::string> encode_cache(const Cache& cache) {
  std::string out;
  records::JsonObjectWriter writer(out);
  bool ok = writer.begin_member("format");
  records::append_json_unsigned(out, cache.format);
  ok = ok && writer.begin_member("feedUrl") && records::append_json_string(out, cache.feedUrl);
  ok = ok && writer.begin_member("fetchedAt");
  records::append_json_unsigned(out, cache.fetchedAt);
  ok = ok && write_articles(writer, cache.articles).has_value();
  writer.close();
  if (!ok) {
    return fail("News cache encoding refused");
  }
  return out;
}

std::string cache_mutex_name(const std::filesystem::path& canonical_folder) {
  return std::string(kMutexPrefix) +
         release::sha256_hex(install_config::path_key(canonical_folder));
}

Status persist_cache(const Runtime& runtime, const Cache& cache) {
  // Private, so that a data folder that this is the first to make is the user's alone too.
  TW_TRY(safe_fs::create_directory(runtime.directory, safe_fs::NewDirectory::kMayExist,
                                   platform::FolderAccess::kPrivate));
  TW_TRY(safe_fs::refuse_reparse(runtime.directory));
  TW_ASSIGN_OR_RETURN(const std::filesystem::path canonical,
                      safe_fs::filesystem_refused(platform::canonical_path(runtime.directory)));

  auto mutex = platform::NamedMutex::open(cache_mutex_name(canonical));
  if (!mutex) {
    return fail("News cache mutex unavailable");
  }
  const Result<platform::MutexWait> wait = mutex->try_lock();
  if (!wait || *wait == platform::MutexWait::kBusy) {
    return fail(kBusyText);
  }
  // Owned (kOwned or kAbandoned); the mutex object releases it on every path out.
  return write_owned(runtime, cache);
}

}  // namespace tarnwhistle::news
