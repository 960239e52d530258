#include "game/commit_chain.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common/utf8.h"
#include "game/paths.h"
#include "records/parse_json_record.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::game {
namespace {

using release::ensure;

constexpr std::uint64_t kRecordMaxBytes = 1'048'576;
constexpr std::size_t kDigits = 16;
constexpr std::string_view kSuffix = ".json";

// The final records of the state folder by generation.
Result<std::map<std::uint64_t, std::filesystem::path>> list_records(
    const Operation& operation, const std::filesystem::path& state) {
  TW_ASSIGN_OR_RETURN(const std::vector<platform::DirectoryEntry> entries,
                      safe_fs::list_directory(state));
  std::map<std::uint64_t, std::filesystem::path> records;
  for (const platform::DirectoryEntry& entry : entries) {
    TW_TRY(check_cancelled(operation));
    std::filesystem::path path = state / entry.name;
    TW_TRY(safe_fs::refuse_reparse(path));
    const std::string_view name = entry.name;
    TW_TRY(ensure(is_valid_utf8(name), "Invalid state filename"));
    if (!name.ends_with(kSuffix)) {
      continue;
    }
    TW_TRY(ensure(name.size() == kDigits + kSuffix.size() &&
                      std::all_of(name.begin(), name.begin() + kDigits,
                                  [](char c) { return c >= '0' && c <= '9'; }) &&
                      entry.kind != platform::EntryKind::kDirectory &&
                      entry.kind != platform::EntryKind::kSymlink,
                  "Invalid final commit filename"));
    std::uint64_t generation = 0;
    for (char c : name.substr(0, kDigits)) {
      generation = generation * 10 + static_cast<std::uint64_t>(c - '0');
    }
    TW_TRY(ensure(generation >= 1 && generation <= kMaxGeneration, "Invalid commit generation"));
    records.emplace(generation, std::move(path));
  }
  return records;
}

// Checks one record against its predecessor and its version's stored manifest.
Status check_record(const Operation& operation, std::uint64_t generation, const Commit& commit,
                    const std::optional<Commit>& before) {
  const std::uint64_t expected_generation = before ? before->generation + 1 : 1;
  TW_TRY(ensure(commit.generation == generation && generation == expected_generation,
                "Commit generation inconsistent"));
  TW_TRY(release::check_version_reference(commit.active));
  TW_TRY(ensure(before ? commit.previous == before->active : !commit.previous.has_value(),
                "Commit chain inconsistent"));
  if (commit.previous) {
    TW_TRY(release::check_version_reference(*commit.previous));
  }
  TW_ASSIGN_OR_RETURN(const StoredManifest stored, read_stored_manifest(operation, commit.active));
  TW_TRY(release::check_sha256_hex(commit.manifest_sha256));
  const release::Manifest& manifest = stored.manifest;
  const std::string digest = release::sha256_hex(stored.bytes);
  TW_TRY(ensure(commit.sequence == manifest.sequence && digest == commit.manifest_sha256 &&
                    commit.release_id == manifest.release_id &&
                    commit.build_id == manifest.build_id,
                "Commit signed metadata inconsistent"));
  std::optional<release::CommittedFacts> committed;
  if (before) {
    committed = release::CommittedFacts{before->sequence, before->manifest_sha256,
                                        before->release_id, before->build_id};
  }
  return release::check_replay(
      committed, release::ReplayFacts{manifest.sequence, manifest.release_id, manifest.build_id},
      digest);
}

}  // namespace

std::string commit_file_name(std::uint64_t generation) {
  return fmt::format("{:016}{}", generation, kSuffix);
}

Status load_commit_chain(Operation& operation) {
  set_stage(operation, stage::kRecovering);
  operation.commit.reset();
  operation.generation = 0;
  TW_ASSIGN_OR_RETURN(const std::filesystem::path state, game_path(operation, "state"));
  TW_ASSIGN_OR_RETURN(const auto records, list_records(operation, state));
  for (const auto& [generation, path] : records) {
    TW_TRY(check_cancelled(operation));
    TW_ASSIGN_OR_RETURN(const std::string bytes, safe_fs::read_bounded(path, kRecordMaxBytes));
    TW_ASSIGN_OR_RETURN(Commit commit, release::parse_json_record<Commit>(bytes));
    TW_TRY(check_record(operation, generation, commit, operation.commit));
    operation.generation = generation;
    operation.commit = std::move(commit);
  }
  if (operation.commit) {
    operation.progress.active = operation.commit->active;
    operation.progress.installed_sequence = operation.commit->sequence;
    TW_ASSIGN_OR_RETURN(const release::Manifest manifest,
                        read_version_manifest(operation, operation.commit->active));
    operation.progress.installed_version = manifest.version;
  }
  return {};
}

}  // namespace tarnwhistle::game
