/*
 * Test fixtures for the helper engine: RunningLauncher starts the target as a child that waits for
 * a go file, and finish or the destructor creates that file and waits for the exit. HelperTest
 * builds a context that trusts and reaches the TLS test server, installs the test child as the
 * target and keeps its bytes. publish and publish_installed place a signed publication, its
 * signature and optionally an executable under fixed server paths. start_parent must run before
 * request for the request to name a parent, and run or recover set report_.operation first because
 * report_path chooses the file from it.
 */
#include "helper_fixture.h"

#include "records/parse_json_record.h"
#include "release/check.h"
#include "support/temp_dir.h"
#include "support/test_child/test_child.h"
#include "update/helper_report.h"
#include "update_core/write_json_atomic.h"
#include "update_fixture.h"
#include "update_windows/process_start.h"
#include "update_windows/process_wait.h"

namespace tarnwhistle::testing {

namespace fs = std::filesystem;

// The child gets --wait-file=<go> and keeps running until that file exists; cant_fail unwraps the
// spawn result.
RunningLauncher::RunningLauncher(const fs::path& executable, const fs::path& go)
    : go_(go),
      process_(cant_fail(update_windows::spawn_launcher_process(
          executable, {"--wait-file=" + go.string()}, 0))) {}

// Finishing in the destructor means no test leaves a waiting child behind.
RunningLauncher::~RunningLauncher() { finish(); }

void RunningLauncher::finish() {
  // The go file is written only when absent, so finish followed by the destructor writes it once.
  if (!fs::exists(go_)) {
    write_file(go_, "");
  }
  // The child exits as soon as it sees the file; the limit only bounds a broken child.
  (void)update_windows::wait_process_exit(process_.handle, std::chrono::seconds(60));
}

namespace {

// The client takes the server's CA file and connect_to value, so requests reach the test server
// and its certificate is accepted.
http::ClientOptions transport_of(const TlsTestServer& server) {
  http::ClientOptions transport;
  transport.ca_file = server.ca_file().string();
  transport.connect_to = server.connect_to();
  return transport;
}

}  // namespace

// context_ is built from files_ and server_, which the header declares before it, so member order
// matters here.
HelperTest::HelperTest()
    : context_(test_context(test_launcher_config(shared_key()), files_.bootstrap(),
                            files_.context().game_root, transport_of(server_))),
      target_(files_.target()) {
  // The test child is installed first so installed_ holds exactly the bytes now at the target.
  install_test_child(target_);
  installed_ = read_file(target_);
  // Defaults for a report built before any run: operation check, stage locking.
  report_.operation = "check";
  report_.stage = "locking";
  limits_.parent_exit_wait = std::chrono::seconds(60);
}

update::Manifest HelperTest::publish(std::string_view executable,
                                     std::optional<std::string> served) {
  update::Manifest manifest = sample_publication(executable);
  const SignedPublication signed_publication = sign_publication(shared_key(), manifest);
  server_.set("/updates/launcher/desktop/launcher.json",
              Reply::ok(signed_publication.publication));
  server_.set("/updates/launcher/desktop/launcher.sig", Reply::ok(signed_publication.signature));
  server_.set("/updates/launcher/desktop/2.2.0/TarnwhistleLauncher.exe",
              Reply::ok(served ? *served : std::string(executable)));
  return manifest;
}

update::Manifest HelperTest::publish_installed() {
  // The installed bytes, with sequence and version overwritten by this build's config, so the
  // publication announces the running build again; no executable URL is set.
  update::Manifest manifest = sample_publication(installed_);
  manifest.sequence = context_.config.update.sequence;
  manifest.version = context_.config.update.version;
  const SignedPublication signed_publication = sign_publication(shared_key(), manifest);
  server_.set("/updates/launcher/desktop/launcher.json",
              Reply::ok(signed_publication.publication));
  server_.set("/updates/launcher/desktop/launcher.sig", Reply::ok(signed_publication.signature));
  return manifest;
}

RunningLauncher& HelperTest::start_parent() {
  // emplace replaces any earlier parent, whose destructor finishes it first.
  parent_.emplace(target_, files_.temp() / "parent-go");
  const update::Session session{1, parent_->pid(), parent_->start(), target_.string(), false,
                                std::nullopt};
  // The session record registers the parent's pid, start and the target, written atomically into
  // the bootstrap folder.
  cant_fail(update_core::write_json_atomic(files_.bootstrap() / "launcher-session.json", session));
  return *parent_;
}

update::Request HelperTest::request(std::string_view operation) const {
  update::Request request;
  request.format = 1;
  request.token = std::string(kToken);
  request.operation = std::string(operation);
  // Without start_parent the parent fields keep their defaults.
  if (parent_) {
    request.parent_pid = parent_->pid();
    request.parent_start = parent_->start();
  }
  request.target = target_.string();
  return request;
}

Status HelperTest::run(std::string_view operation, const std::optional<update::Request>& request) {
  // The operation is set before report_path is used, since the path depends on it.
  report_.operation = std::string(operation);
  fs::create_directories(report_path().parent_path());
  return update_core::execute_helper_operation(context_, operation, request, target_,
                                               files_.active_bundle(), report_, report_path(),
                                               limits_);
}

Status HelperTest::recover() {
  report_.operation = "recover";
  return update_core::execute_helper_operation(context_, "recover", std::nullopt, target_,
                                               files_.active_bundle(), report_, report_path(),
                                               limits_);
}

fs::path HelperTest::report_path() const {
  // recover has its own report file; every other operation's file is named by kToken.
  return report_.operation == "recover" ? update_core::recover_report_path(context_)
                                        : update_core::report_file_path(context_, kToken);
}

update::Report HelperTest::read_report() const {
  return cant_fail(release::parse_json_record<update::Report>(read_file(report_path())));
}

fs::path HelperTest::transaction_folder() const {
  return files_.bootstrap() / ("transaction-" + std::string(kToken));
}

bool HelperTest::exists(std::string_view name) const {
  return fs::exists(files_.bootstrap() / name);
}

}  // namespace tarnwhistle::testing
