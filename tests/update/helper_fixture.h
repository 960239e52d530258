// The world of the helper engine tests: an installation (UpdateFiles) whose launcher target is
// the test child, a TLS test server that serves the signed publication and the candidate, a
// context that reaches it, and launcher processes to stand for the asking or relaunched
// launcher.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/launcher_fixture.h"
#include "support/tls_server.h"
#include "update/context.h"
#include "update/helper_operation.h"
#include "update/publication.h"
#include "update_core/records.h"
#include "update_files.h"
#include "update_windows/process_identity.h"

namespace tarnwhistle::testing {

// A launcher process started from the target that runs until the test lets it go.
class RunningLauncher {
 public:
  RunningLauncher(const std::filesystem::path& executable, const std::filesystem::path& go);
  ~RunningLauncher();
  RunningLauncher(const RunningLauncher&) = delete;
  RunningLauncher& operator=(const RunningLauncher&) = delete;

  [[nodiscard]] std::uint32_t pid() const { return process_.pid; }
  [[nodiscard]] const std::string& start() const { return process_.start; }
  // Lets it exit and waits until it has.
  void finish();

 private:
  std::filesystem::path go_;
  update_windows::LauncherProcess process_;
};

class HelperTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";
  static constexpr std::string_view kCandidate = "new launcher build 2.2.0";

  HelperTest();

  // The publication of `executable` (sequence 5, version 2.2.0), served with its signature and,
  // under its URL, `served` (the executable itself unless given).
  update::Manifest publish(std::string_view executable,
                           std::optional<std::string> served = std::nullopt);
  // A publication of the installed launcher itself under this build's sequence and version.
  update::Manifest publish_installed();

  // The asking launcher, running from the target and registered in the session record.
  RunningLauncher& start_parent();
  [[nodiscard]] update::Request request(std::string_view operation) const;

  Status run(std::string_view operation, const std::optional<update::Request>& request);
  Status recover();

  [[nodiscard]] std::filesystem::path report_path() const;
  [[nodiscard]] update::Report read_report() const;
  [[nodiscard]] std::filesystem::path transaction_folder() const;
  [[nodiscard]] bool exists(std::string_view name) const;

  UpdateFiles files_;
  TlsTestServer server_;
  update::Context context_;
  std::filesystem::path target_;
  std::string installed_;  // the installed launcher's bytes
  update::Report report_;
  update_core::HelperLimits limits_;
  std::optional<RunningLauncher> parent_;
};

}  // namespace tarnwhistle::testing
