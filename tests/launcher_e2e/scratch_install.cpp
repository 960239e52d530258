/*
 * Builds a launcher installation in a temporary LOCALAPPDATA whose update context points at a
 * local TLS test server, then drives the real helper and bootstrap script against it. The
 * constructor copies the launcher to the target path, installs its helper bundle, writes
 * active.json naming that bundle and creates the bootstrap entry. publish_newer and serve put a
 * signed newer build on the server, and request registers a held process as the running launcher
 * and writes a request under a fresh token. run_helper, run_apply and run_recover start the real
 * executables with the environment built here, while report and record read what they leave in the
 * bootstrap folder, and end_started_launchers kills the launchers those records name.
 */
#include "scratch_install.h"

#include <signal.h>

#include <algorithm>
#include <array>
#include <exception>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "common/result.h"
#include "embedded_config/update_config.h"
#include "records/encode_json.h"
#include "release/check.h"
#include "support/signing_kit.h"
#include "test/release_key.h"
#include "update/bootstrap_entry.h"
#include "update/bootstrap_paths.h"
#include "update/bootstrap_script.h"
#include "update/helper_bundle.h"
#include "update/session.h"
#include "update_windows/process_identity.h"

namespace tarnwhistle::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kOrigin = "https://dist.tarnwhistle.test";

// The server path of a configured URL on the test origin.
std::string served_path(std::string_view url) {
  // Replies are set on the server by path, so the origin is cut off; a configured URL on any other
  // origin throws instead of being served.
  if (!url.starts_with(kOrigin)) throw std::runtime_error("a URL off the test origin");
  return std::string(url.substr(kOrigin.size()));
}

update::Context make_context(const fs::path& local, const TlsTestServer& server) {
  http::ClientOptions transport;
  // The client trusts the test server's CA and connects to its address, so URLs on the test origin
  // reach the local server.
  transport.ca_file = server.ca_file().string();
  transport.connect_to = server.connect_to();
  return cant_fail(update_core::build_context(cant_fail(update_core::load_update_config()),
                                              local / "TarnwhistleLauncher/bootstrap",
                                              local / "Tarnwhistle", transport));
}

template <typename R>
void write_record(const fs::path& path, const R& record) {
  fs::create_directories(path.parent_path());
  write_file(path, cant_fail(records::encode_json(record)));
}

// The report stages in the order an apply meets them.
constexpr std::array<std::string_view, 8> kApplyStages = {
    "manifest", "signature", "validating", "archive", "prepared", "replacing", "waiting_ack",
    "complete"};

std::ptrdiff_t stage_index(std::string_view stage) {
  const auto found = std::find(kApplyStages.begin(), kApplyStages.end(), stage);
  return found == kApplyStages.end() ? -1 : found - kApplyStages.begin();
}

}  // namespace

ScratchInstall::ScratchInstall(const fs::path& launcher)
    : local_(temp_ / "Local"),
      target_(local_ / "Programs/TarnwhistleLauncher/TarnwhistleLauncher.exe"),
      context_(make_context(local_, server_)) {
  fs::create_directories(target_.parent_path());
  fs::copy_file(launcher, target_);
  // Mode 0755 so the copied launcher can be executed.
  fs::permissions(target_, fs::perms(0755));
  // Kept so a later check can tell whether the target holds the old build whole.
  old_build_ = read_file(target_);
  const std::string bundle = cant_fail(update_core::install_helper_bundle(context_, target_));
  // The pointer names the installed bundle; run_helper finds the helper through it.
  write_record(bootstrap() / "active.json", update::Pointer{1, bundle, target_.string()});
  cant_fail(update_core::ensure_bootstrap_entry(context_));
}

ScratchInstall::~ScratchInstall() { end_started_launchers(); }

PublishedLauncher ScratchInstall::publish_newer(std::string_view appended, std::uint64_t sequence) {
  PublishedLauncher published;
  // The candidate is the old bytes plus `appended`, so it differs from the installed build only in
  // its tail.
  published.executable = old_build_ + std::string(appended);
  published.manifest = update::Manifest{
      .format = 1,
      .sequence = sequence != 0 ? sequence : config().sequence + 1,
      .version = config().version,
      .min_helper_version = config().helper_version,
      .url = std::string(kOrigin) + std::string(kServedLauncherPath),
      .size = published.executable.size(),
      .sha256 = release::sha256_hex(published.executable)};
  const SigningKey key = SigningKey::from_private_key_pem(
      read_file(embedded_config::test_release_private_key_file()));
  published.publication = cant_fail(records::encode_json(published.manifest));
  // The signature covers the exact publication bytes that serve puts on the server.
  published.signature = key.sign(published.publication);
  serve(published);
  return published;
}

void ScratchInstall::serve(const PublishedLauncher& published) {
  server_.set(served_path(config().manifest_url), Reply::ok(published.publication));
  server_.set(served_path(config().signature_url), Reply::ok(published.signature));
  // A large candidate streams from a file, as a real server sends it.
  const fs::path body = temp_ / "served-launcher.exe";
  // Each serve overwrites this one file, so the last published executable is the one served.
  write_file(body, published.executable);
  Reply executable;
  executable.body_file = body;
  server_.set(std::string(kServedLauncherPath), executable);
}

std::string ScratchInstall::request(std::string_view operation, const HeldProcess& launcher) {
  // The session record a running launcher writes at start-up: the held process's id and creation
  // time, not starting, no token.
  write_record(update_core::session_path(context_),
               update::Session{.format = 1,
                               .pid = launcher.pid(),
                               .start = launcher.start(),
                               .target = target_.string(),
                               .starting = false,
                               .token = std::nullopt});
  static std::atomic<unsigned> counter{0};
  // The process id and a counter shared by all instances are hashed and cut to 32 hex characters,
  // so each request in one test run gets its own token and folder.
  const std::string token = release::sha256_hex(std::to_string(getpid()) + ":" +
                                                std::to_string(++counter)).substr(0, 32);
  write_record(bootstrap() / ("request-" + token) / "request.json",
               update::Request{.format = 1,
                               .token = token,
                               .operation = std::string(operation),
                               .parent_pid = launcher.pid(),
                               .parent_start = launcher.start(),
                               .target = target_.string(),
                               .crash = "",
                               .fault = ""});
  return token;
}

std::map<std::string, std::string> ScratchInstall::environment(const RunSettings& run) const {
  // The environment starts empty; only these entries and the copied ones below reach the child.
  std::map<std::string, std::string> env = {
      {"LOCALAPPDATA", local_.string()},
      {"PATH", "/usr/bin:/bin"},
      {"TARNWHISTLE_TEST_CA_FILE", server_.ca_file().string()},
      {"TARNWHISTLE_TEST_CONNECT_TO", server_.connect_to()}};
  // A relaunched launcher opens its window, which acknowledges the update: under a virtual display
  // it needs that display and the window tests' leak suppressions.
  for (const char* name : {"DISPLAY", "XAUTHORITY", "NO_AT_BRIDGE", "LSAN_OPTIONS"}) {
    // Copied only when set in this process.
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  if (run.fault_point) {
    // The fault variables are set only when a fault point is given.
    env["TW_FAULT_POINT"] = *run.fault_point;
    env["TW_FAULT_HIT"] = std::to_string(run.fault_hit);
  }
  return env;
}

ProcessOutcome ScratchInstall::run_helper(std::string_view operation, const std::string& token,
                                          const RunSettings& run) {
  const auto pointer = record<update::Pointer>("active.json");
  // Read at each run, so after an apply moves active.json to a new bundle, later runs use that
  // bundle's helper.
  const fs::path helper = bootstrap() / pointer->bundle / update_core::kHelperFileName;
  return run_process(helper.string(),
                     {"--launcher-helper=" + std::string(operation), "--launcher-token=" + token},
                     environment(run));
}

ProcessOutcome ScratchInstall::run_apply(const std::string& token, HeldProcess& parent,
                                         const RunSettings& run,
                                         std::string_view end_parent_at_stage,
                                         const std::function<void(const update::Report&)>& seen) {
  std::atomic<bool> done{false};
  ProcessOutcome outcome;
  // The helper runs on its own thread so this one can act as the UI launcher; `outcome` is read
  // only after the join.
  std::thread helper([&] {
    outcome = run_helper("apply", token, run);
    done = true;
  });
  // The UI launcher's part: it polls the report and exits on "prepared". No limit is needed
  // here: the helper ends on its own, after at most its 30 s wait for the parent.
  const std::ptrdiff_t wanted = stage_index(end_parent_at_stage);
  // A torn report is kept instead of thrown at once, so polling goes on until the helper ends and
  // is always joined; the last one is rethrown after.
  std::exception_ptr torn;
  while (!done) {
    std::optional<update::Report> report;
    try {
      report = this->report(token);
    } catch (const std::exception&) {
      torn = std::current_exception();
    }
    if (report && seen) seen(*report);
    if (report && parent.running()) {
      const std::ptrdiff_t reached = stage_index(report->stage);
      // A stage not in the list gives -1. With the default "prepared" (4), "archive" (3) leaves
      // the parent running, "prepared" ends it only when ok is true, and "replacing" (5) ends it
      // at once; with a wanted stage of -1, every listed stage ends it.
      if (reached > wanted || (reached == wanted && (wanted != stage_index("prepared") || report->ok))) {
        parent.exit();
      }
    }
    std::this_thread::sleep_for(10ms);
  }
  helper.join();
  if (torn) std::rethrow_exception(torn);
  return outcome;
}

ProcessOutcome ScratchInstall::run_recover(const RunSettings& run) {
  return run_process((bootstrap() / update_core::kBootstrapScriptName).string(), {},
                     environment(run));
}

std::optional<update::Report> ScratchInstall::report(const std::string& token) const {
  const fs::path path = bootstrap() / ("request-" + token) / "report.json";
  std::error_code error;
  // The error_code overload keeps a failed existence check from throwing; it counts as no report
  // yet.
  if (!fs::exists(path, error)) return std::nullopt;
  // Read while the helper may be replacing it: the atomic writer never shows a torn file, but
  // the read may race the rename; a failed read is simply "not yet".
  std::string bytes;
  try {
    bytes = read_file(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  auto parsed = release::parse_json_record<update::Report>(bytes);
  // Bytes that read but do not parse as a report throw.
  if (!parsed) throw std::runtime_error("torn report: " + parsed.error());
  return *parsed;
}

void ScratchInstall::end_started_launchers() {
  std::vector<update::ProcessIdentity> started;
  // The transaction and complete records may each name a launcher the helper started.
  for (const std::string_view name : {"transaction.json", "complete.json"}) {
    try {
      if (const auto transaction = record<update::Transaction>(name);
          transaction && transaction->launch_pid && transaction->launch_start) {
        started.push_back({*transaction->launch_pid, *transaction->launch_start});
      }
    } catch (const std::exception&) {
    }
  }
  try {
    if (const auto session = record<update::Session>("launcher-session.json");
        session && session->pid && session->start) {
      started.push_back({*session->pid, *session->start});
    }
  } catch (const std::exception&) {
  }
  for (const auto& identity : started) {
    // Only a process that still is that launcher, by id, creation time and image.
    auto opened = update_windows::open_process_by_identity(identity.pid, identity.start, target_);
    // Only a process that is still that launcher is killed, so a reused id is never hit.
    if (opened && *opened) kill(static_cast<pid_t>(identity.pid), SIGKILL);
  }
}

}  // namespace tarnwhistle::testing
