// A launcher installed in a scratch LOCALAPPDATA, with the TLS test server as its distribution,
// for the self-update tests that run the real executables:
//
//   install the flavour's executable as the launcher target -> its helper bundle, active.json
//   and the bootstrap script -> publish a newer launcher (the same bytes with more appended,
//   signed with the test flavour's release key) -> a running launcher registered in the session
//   -> a request -> the helper copy runs check or apply -> the bootstrap script runs recover
//
// The harness writes only what the Setup and a running launcher would write; everything else is
// the executables' own work.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "records/parse_json_record.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/tls_server.h"
#include "held_process.h"
#include "update/context.h"
#include "update/publication.h"
#include "update_core/records.h"

namespace tarnwhistle::testing {

// A newer launcher as the server publishes it.
struct PublishedLauncher {
  update::Manifest manifest;
  std::string publication;  // launcher.json bytes
  std::string signature;    // launcher.sig bytes
  std::string executable;   // the candidate's bytes
};

// What runs in the helper processes and the launchers they start.
struct RunSettings {
  // The fault flavour's kill point (TW_FAULT_POINT) and its pass (TW_FAULT_HIT); none: no kill.
  std::optional<std::string> fault_point;
  int fault_hit = 1;
};

class ScratchInstall {
 public:
  static constexpr std::string_view kServedLauncherPath =
      "/updates/launcher/desktop/2.1.0/TarnwhistleLauncher.exe";

  // Installs `launcher` (an executable of the test or fault flavour) as the launcher target.
  explicit ScratchInstall(const std::filesystem::path& launcher);
  ~ScratchInstall();
  ScratchInstall(const ScratchInstall&) = delete;
  ScratchInstall& operator=(const ScratchInstall&) = delete;

  [[nodiscard]] const std::filesystem::path& local_app_data() const { return local_; }
  [[nodiscard]] const std::filesystem::path& bootstrap() const { return context_.bootstrap; }
  [[nodiscard]] const std::filesystem::path& target() const { return target_; }
  [[nodiscard]] const update::Context& context() const { return context_; }
  [[nodiscard]] const update::UpdateConfig& config() const { return context_.config.update; }
  [[nodiscard]] TlsTestServer& server() { return server_; }
  // The installed build's bytes, as installed.
  [[nodiscard]] const std::string& old_build() const { return old_build_; }

  // The target's bytes with `appended` after them, published at the configured URLs with this
  // build's version and helper version and `sequence` (0: this build's sequence + 1), signed by
  // the test flavour's release key.
  PublishedLauncher publish_newer(std::string_view appended, std::uint64_t sequence = 0);
  // Serves exactly these bytes at the configured publication, signature and executable URLs.
  void serve(const PublishedLauncher& published);

  // Registers `launcher` in the launcher session as the running UI launcher, as its start-up
  // registration would, and writes request-<token>/request.json for `operation`; gives the
  // token.
  std::string request(std::string_view operation, const HeldProcess& launcher);

  // The environment of every process the tests start.
  [[nodiscard]] std::map<std::string, std::string> environment(const RunSettings& run = {}) const;

  // Runs the active bundle's helper copy with --launcher-helper=<operation> and the token.
  ProcessOutcome run_helper(std::string_view operation, const std::string& token,
                            const RunSettings& run = {});
  // Runs an apply as the UI launcher sees it: `parent` exits once the report says "prepared"
  // with ok true (or at once when `end_parent_at_stage` names an earlier stage reached).
  ProcessOutcome run_apply(const std::string& token, HeldProcess& parent,
                           const RunSettings& run = {},
                           std::string_view end_parent_at_stage = "prepared");
  // Runs the bootstrap script, which starts the verified helper copy with "recover".
  ProcessOutcome run_recover(const RunSettings& run = {});

  // A record of the bootstrap folder under the strict reader; none when the file is missing.
  // Throws on a file that does not read as the record (a torn or foreign record).
  template <typename R>
  [[nodiscard]] std::optional<R> record(std::string_view name) const {
    const std::filesystem::path path = bootstrap() / name;
    if (!std::filesystem::exists(path)) return std::nullopt;
    return cant_fail(release::parse_json_record<R>(read_file(path)));
  }
  // The report of the request `token`.
  [[nodiscard]] std::optional<update::Report> report(const std::string& token) const;

  // Ends the launchers the helper and the recovery started (by their recorded identity).
  void end_started_launchers();

 private:
  TempDir temp_;
  std::filesystem::path local_;
  std::filesystem::path target_;
  TlsTestServer server_;
  update::Context context_;
  std::string old_build_;
};

}  // namespace tarnwhistle::testing
