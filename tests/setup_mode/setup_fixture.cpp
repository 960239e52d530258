#include "setup_fixture.h"

#include <fmt/format.h>

#include "embedded_config/config.h"
#include "embedded_config/texts.h"
#include "game/commit.h"
#include "records/encode_json.h"
#include "release/check.h"
#include "support/release_fixture.h"
#include "support/signing_kit.h"
#include "test/release_key.h"

namespace tarnwhistle::testing {

namespace fs = std::filesystem;

SetupRun SetupMachine::setup(const std::vector<std::string>& options,
                             const std::string& executable,
                             const std::map<std::string, std::string>& extra_env) {
  const fs::path report = dir_ / fmt::format("report-{}.json", ++runs_);
  std::vector<std::string> args = options;
  args.push_back("--installer-report");
  args.push_back(report.string());
  std::map<std::string, std::string> env = {{"LOCALAPPDATA", appdata().string()},
                                            {"PATH", "/usr/bin:/bin"}};
  env.insert(extra_env.begin(), extra_env.end());
  SetupRun run{run_process(executable, args, env), ""};
  if (fs::exists(report)) {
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
  return release::sha256_hex(read_file(path));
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
      files[name] = read_file(entry.path());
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
