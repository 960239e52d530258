#include "setup_fixture.h"

#include <fmt/format.h>

#include "embedded_config/config.h"
#include "embedded_config/texts.h"
#include "common/base64.h"
#include "game/commit.h"
#include "records/encode_json.h"
#include "release/check.h"
#include "support/release_fixture.h"
#include "support/signing_kit.h"
#include "test/release_key.h"
#include "update_core/journal_records.h"
#include "update_core/records.h"

namespace tarnwhistle::testing {

namespace fs = std::filesystem;

SetupRun SetupMachine::setup(const std::vector<std::string>& options,
                             const std::string& executable,
                             const std::map<std::string, std::string>& extra_env) {
  return setup_reporting_to(options, dir_ / fmt::format("report-{}.json", ++runs_), executable,
                            extra_env);
}

SetupRun SetupMachine::setup_reporting_to(const std::vector<std::string>& options,
                                          const fs::path& report, const std::string& executable,
                                          const std::map<std::string, std::string>& extra_env) {
  std::vector<std::string> args = options;
  args.push_back("--installer-report");
  args.push_back(report.string());
  std::map<std::string, std::string> env = {{"LOCALAPPDATA", appdata().string()},
                                            {"PATH", "/usr/bin:/bin"}};
  env.insert(extra_env.begin(), extra_env.end());
  SetupRun run{run_process(executable, args, env), ""};
  if (fs::is_regular_file(fs::symlink_status(report))) {
    run.report = read_file(report);
  }
  return run;
}

std::string SetupMachine::expected_info(const fs::path& root, bool fixed) {
  const auto config = embedded_config::load();
  EXPECT_TRUE(config.has_value());
  const auto& distribution = config->trust.config;
  const auto& update = config->update;
  std::string origins;
  for (const auto& origin : distribution.policy.origins) {
    origins += (origins.empty() ? "\"" : ",\"") + origin + "\"";
  }
  return fmt::format(
      R"({{"channel":"{}","format":1,"game_manifest_url":"{}","game_minimum_sequence":{},)"
      R"("game_root":"{}","game_root_fixed":{},"game_signature_url":"{}","helper_version":{},)"
      R"("message":"Setup operation complete","minimum_sequence":{},"ok":true,)"
      R"("operation":"info","origins":[{}],"public_key_sha256":"{}","sequence":{},)"
      R"("update_manifest_url":"{}","update_signature_url":"{}","version":"{}"}})",
      distribution.policy.channel, distribution.manifest_url,
      distribution.policy.minimum_sequence, root.string(), fixed, distribution.signature_url,
      update.helper_version, update.minimum_sequence, origins,
      release::sha256_hex(embedded_config::compiled_texts().public_key), update.sequence,
      update.manifest_url, update.signature_url, update.version);
}

std::string SetupMachine::file_sha256(const fs::path& path) {
  // The launcher builds are large; each is hashed once per test program.
  static std::map<fs::path, std::string> builds;
  const bool build = path == fs::path(TW_LAUNCHER_TEST_PATH) || path == fs::path(TW_LAUNCHER_PATH);
  if (build && builds.contains(path)) {
    return builds[path];
  }
  std::string digest = release::sha256_hex(read_file(path));
  if (build) {
    builds[path] = digest;
  }
  return digest;
}

std::string SetupMachine::write_pending_journal(const fs::path& root, std::string_view version) {
  const update::State state{1, 4, std::nullopt, std::string(version), std::nullopt};
  const installer::Pending journal{1,
                                   "0123456789abcdef0123456789abcdef",
                                   file_sha256(TW_LAUNCHER_TEST_PATH),
                                   installed_launcher().string(),
                                   root.string(),
                                   std::nullopt,
                                   std::nullopt,
                                   std::nullopt,
                                   std::nullopt,
                                   base64_encode(cant_fail(records::encode_json(state)))};
  write_file(storage() / "install-pending.json", cant_fail(records::encode_json(journal)));
  return journal.id;
}

std::map<std::string, std::string> SetupMachine::snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(fs::symlink_status(folder))) {
    return files;
  }
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const auto name = fs::relative(entry.path(), folder).string();
    if (entry.is_symlink()) {
      files[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      // Executables are compared by digest, records and game files by their bytes.
      const std::string bytes = read_file(entry.path());
      files[name] = bytes.size() > 65536 ? "sha256 " + release::sha256_hex(bytes) : bytes;
    } else if (entry.is_directory()) {
      files[name + "/"] = "";
    }
  }
  return files;
}

std::vector<fs::path> SetupMachine::add_signed_version(const fs::path& root,
                                                       std::string_view reference) {
  static const SigningKey key = SigningKey::from_private_key_pem(
      read_file(embedded_config::test_release_private_key_file()));
  const release::Manifest manifest = sample_manifest();
  const SignedManifest signed_manifest = sign_manifest(key, manifest);
  const fs::path folder = root / "versions" / reference;
  write_file(folder / "manifest.json", signed_manifest.manifest);
  write_file(folder / "manifest.sig", signed_manifest.signature);
  std::vector<fs::path> payload;
  for (const release::InventoryFile& file : manifest.files) {
    payload.push_back(folder / "payload" / file.path);
    write_file(payload.back(), "bytes of " + file.path);
  }
  const game::Commit commit{1,
                            std::string(reference),
                            std::nullopt,
                            manifest.sequence,
                            release::sha256_hex(signed_manifest.manifest),
                            manifest.release_id,
                            manifest.build_id};
  write_file(root / "state" / game::commit_file_name(1), cant_fail(records::encode_json(commit)));
  return payload;
}

}  // namespace tarnwhistle::testing
