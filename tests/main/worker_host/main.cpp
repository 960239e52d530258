// A launcher stand-in for the update worker tests, installed by the test as the launcher target.
//
// As the launcher ("worker <check|apply> [fast-clock|shared-folder]"): registers itself like a
// direct start, runs the update worker over a running status and prints the final status snapshot
// and the exit code the worker asked of the application ("exit=none" when it asked none). With
// "shared-folder" the bootstrap folder is opened to the group (0775) between the two.
//
// As a relaunched launcher ("acknowledge <script> [early]"): registers itself, writes a
// transaction that records it as the launched process (or another one, per the script), runs the
// readiness acknowledgement with the token 0123456789abcdef0123456789abcdef (none for
// "no-token") and prints "ok" or "refused: <text>". With "early" the acknowledgement's early run
// goes first, to its end, and the acknowledgement takes its held digests.
//
// As the helper the worker starts (a copy in its bundle, "--launcher-helper=<op>
// --launcher-token=<token>"): follows the script named by TW_HELPER_SCRIPT, records its
// arguments in <LOCALAPPDATA>/helper-args.txt, and stays until its parent is gone when the script
// says so, so that no helper outlives the test.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/guarded.h"
#include "embedded_config/update_config.h"
#include "install_config/config.h"
#include "main/acknowledge_ready.h"
#include "main/update_status.h"
#include "main/update_worker.h"
#include "platform/environment.h"
#include "records/encode_json.h"
#include "records/parse_json_record.h"
#include "support/manual_clock.h"
#include "update/executable_hash.h"
#include "update/session.h"
#include "update_windows/process_identity.h"
#include "update/transaction.h"
#include "update_core/records.h"
#include "update_core/write_json_atomic.h"

namespace tw = tarnwhistle;

namespace {

// The bootstrap folder under the local app data folder. The helper, the worker's context and the
// acknowledgement all read and write their request, report and transaction files here, so every
// role resolves it the same way.
std::filesystem::path bootstrap() {
  return std::filesystem::path(*tw::platform::local_app_data_folder()) /
         "TarnwhistleLauncher/bootstrap";
}

// Returns the text after the first argument that begins with `name`, or an empty string when none
// does. For example, with name "--launcher-helper=" and argument "--launcher-helper=check" it
// returns "check". An argument with nothing after the '=' looks the same as a missing one, and
// main relies on that emptiness to pick the helper role.
std::string value_of(std::span<char*> args, std::string_view name) {
  for (const char* arg : args) {
    const std::string_view text(arg);
    if (text.starts_with(name)) {
      return std::string(text.substr(name.size()));
    }
  }
  return {};
}

// Signal 0 only checks that the process exists. Polling every 100 ms for at most 600 rounds ends
// the wait when the parent is gone, or after about 60 seconds, whichever comes first.
void wait_for_parent_exit(std::uint32_t parent) {
  for (int i = 0; i < 600 && ::kill(static_cast<pid_t>(parent), 0) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Acts out one scripted helper. It reads the request the worker left in bootstrap/request-<token>,
// builds a report from it and writes report.json beside it, with each script bending one field so
// that one of the worker's checks meets it. It returns 3 when the request can't be read or parsed,
// 1 for a failed or silent script, and 0 otherwise.
int run_helper(std::span<char*> args) {
  const std::string operation = value_of(args, "--launcher-helper=");
  const std::string token = value_of(args, "--launcher-token=");
  // An unset variable gives an empty script, which matches no branch below and falls through to
  // the plain successful report.
  const std::string script = tw::platform::environment_variable("TW_HELPER_SCRIPT").value_or("");
  {
    // The record sits in its own block so that the stream is closed before the helper goes on. The
    // arguments are then readable even while a "hang" or "prepared" helper is still waiting for
    // its parent.
    std::ofstream record(std::filesystem::path(*tw::platform::local_app_data_folder()) /
                         "helper-args.txt");
    // subspan(1) skips argv[0], the helper's own path.
    for (const char* arg : args.subspan(1)) {
      record << arg << '\n';
    }
  }
  // The token names the request folder. A helper given a token that no request was written for
  // finds no request.json, fails to parse it and returns 3.
  const std::filesystem::path folder = bootstrap() / ("request-" + token);
  std::ifstream request_file(folder / "request.json");
  const std::string request_text((std::istreambuf_iterator<char>(request_file)), {});
  const auto parsed = tw::release::parse_json_record<tw::update::Request>(request_text);
  if (!parsed) {
    return 3;
  }
  // The default report is successful, with the stage set to the script name, progress 7 of 9, the
  // helper's own pid and the token it was given. The branches below change one field each, or
  // return without writing.
  tw::update::Report report{.ok = true,
                            .operation = operation,
                            .stage = script,
                            .message = "fake helper",
                            .version = "2.2.0",
                            .sequence = 5,
                            .selected = std::nullopt,
                            .target = parsed->target,
                            .helper_pid = static_cast<std::uint32_t>(::getpid()),
                            .downloaded = 7,
                            .total = 9,
                            .token = token};
  // The write's result is dropped. A failed write shows up to the worker only as a missing or
  // older report.
  const auto write = [&] { (void)tw::update_core::write_json_atomic(folder / "report.json", report); };
  if (script == "current") {
    report.version = "2.1.0";
  } else if (script == "failed") {
    report.ok = false;
    report.stage = "downloading";
  } else if (script == "foreign-pid") {
    // A pid one above the helper's own, so the report names a process other than the helper.
    report.helper_pid += 1;
  } else if (script == "foreign-token") {
    report.token = std::string(32, 'a');
  } else if (script == "foreign-operation") {
    // Swaps the two operations, so the report answers the other one.
    report.operation = operation == "check" ? "apply" : "check";
  } else if (script == "silent") {
    return 1;
  } else if (script == "hang") {
    // Writes no report and holds on until the parent named in the request is gone.
    wait_for_parent_exit(parsed->parent_pid);
    return 0;
  } else if (script == "prepared" || script == "prepared-foreign-parent") {
    report.stage = "prepared";
    report.ok = false;
    // The order matters here. The worker can see a "prepared" report that is not yet ok before the
    // transaction file exists, and the ok one only after it.
    write();  // the first "prepared" report, before the transaction is settled
    // The bundle is the name of the folder holding this helper copy. For example, an args[0] of
    // "/x/abc/TarnwhistleLauncher.exe" gives "abc".
    const std::string bundle = std::filesystem::path(args[0]).parent_path().filename().string();
    const tw::update::Transaction transaction{
        .format = 1,
        .owner_bundle = bundle,
        .target = parsed->target,
        .before = bundle,
        .token = token,
        .parent_pid = script == "prepared" ? parsed->parent_pid : parsed->parent_pid + 1,
        .parent_start = parsed->parent_start,
        .stage = "prepared",
        .new_bundle = std::nullopt,
        .launch_intent = false,
        .launch_pid = std::nullopt,
        .launch_start = std::nullopt};
    (void)tw::update_core::write_json_atomic(bootstrap() / "transaction.json", transaction);
    report.ok = true;
    write();
    wait_for_parent_exit(parsed->parent_pid);
    return 0;
  }
  write();
  return report.ok ? 0 : 1;
}

// Loads the update config, the start-up gate and the client options, builds a context on the
// bootstrap folder, and registers this executable as a launcher start. Any failure is printed
// ("setup failed" or "registration refused: ...") and gives nullopt, which callers turn into exit
// code 3.
std::optional<tw::update::Context> registered_context() {
  auto config = tw::update_core::load_update_config();
  const auto gate = tw::install_config::check_startup();
  const auto transport = tw::update_core::launcher_client_options();
  if (!config || !gate || !transport) {
    std::puts("setup failed");
    return std::nullopt;
  }
  auto context = tw::update_core::build_context(std::move(*config), bootstrap(), gate->root,
                                                *transport);
  const auto own = tw::platform::current_executable_path();
  if (!context || !own) {
    std::puts("setup failed");
    return std::nullopt;
  }
  if (const auto registered = tw::update_core::register_launcher_start(*context, *own);
      !registered) {
    std::printf("registration refused: %s\n", registered.error().c_str());
    return std::nullopt;
  }
  return std::move(*context);
}

// The token the acknowledgement is given, and the one the transaction records unless the script is
// "foreign-token".
constexpr std::string_view kAckToken = "0123456789abcdef0123456789abcdef";

// Scripts: "no-transaction" writes none, "foreign-token", "foreign-pid" and "foreign-start" each
// change one recorded field, and "no-token" passes no token. Any other script writes a matching
// transaction. The verdict is printed and the exit code is 0 either way; only setup failures
// return 3.
int run_acknowledge(std::span<char*> args) {
  const std::string script = args.size() > 2 ? args[2] : "";
  const auto context = registered_context();
  if (!context) {
    return 3;
  }
  const auto own = tw::platform::current_executable_path();
  const auto identity = tw::update_windows::current_process_identity(*own);
  const auto digest = tw::update_core::sha256_file(*own);
  if (!identity || !digest) {
    std::puts("setup failed");
    return 3;
  }
  // The transaction records this process as both the parent and the launched process, with the
  // executable's SHA-256 as both the owner bundle and the "before" value, at stage "state-written"
  // with a launch intent.
  if (script != "no-transaction") {
    const tw::update::Transaction transaction{
        .format = 1,
        .owner_bundle = *digest,
        .target = std::filesystem::canonical(*own).string(),
        .before = *digest,
        .token = script == "foreign-token" ? std::string(32, 'b') : std::string(kAckToken),
        .parent_pid = identity->pid,
        .parent_start = identity->start,
        .stage = "state-written",
        .new_bundle = std::nullopt,
        .launch_intent = true,
        .launch_pid = script == "foreign-pid" ? identity->pid + 1 : identity->pid,
        .launch_start = script == "foreign-start" ? std::string("0000000000000001")
                                                  : identity->start};
    if (!tw::update_core::write_json_atomic(bootstrap() / "transaction.json", transaction)) {
      std::puts("setup failed");
      return 3;
    }
  }
  const std::optional<std::string> token =
      script == "no-token" ? std::nullopt : std::optional<std::string>(kAckToken);
  std::shared_ptr<tw::update_core::ReadyProof> proof;
  // The runner given to begin calls the body directly on the calling thread and reports an empty
  // Status. The early proof's own result is dropped, and what it leaves is held in the digests.
  if (args.size() > 3 && std::string_view(args[3]) == "early") {
    proof = tw::update_core::ReadyProof::begin(
        [&context, &token](tw::update_core::HeldDigests& digests) {
          tarnwhistle::testing::ManualClock early_clock;
          (void)tw::main::prove_launcher_ready_early(*context, token, digests, {}, early_clock);
        },
        [](std::function<void()> body) {
          body();
          return tw::Status{};
        });
  }
  tarnwhistle::testing::ManualClock clock;
  // proof.get() is null unless "early" was given.
  const auto acknowledged =
      tw::main::acknowledge_launcher_ready_task(*context, token, {}, clock, proof.get());
  if (acknowledged) {
    std::puts("ok");
  } else {
    std::printf("refused: %s\n", acknowledged.error().c_str());
  }
  return 0;
}

// args[2] chooses apply over check. args[3] is either "fast-clock" or "shared-folder", so the two
// can't be combined.
int run_worker(std::span<char*> args) {
  const bool apply = args.size() > 2 && std::string_view(args[2]) == "apply";
  const bool fast_clock = args.size() > 3 && std::string_view(args[3]) == "fast-clock";
  const auto context = registered_context();
  if (!context) {
    return 3;
  }
  if (args.size() > 3 && std::string_view(args[3]) == "shared-folder") {
    // The folder is opened after registration has created it and before the worker runs.
    std::filesystem::permissions(bootstrap(), static_cast<std::filesystem::perms>(0775));
  }
  // As start_launcher_update leaves it for the worker.
  tw::update::StatusFields running = tw::main::initial_update_status();
  running.busy = true;
  running.state = "running";
  running.stage = "locking";
  running.message = "Vérification de la mise à jour du launcher…";
  running.can_check = false;
  // Set through the status's callback when the worker asks the application to exit with a code.
  std::optional<int> exit_code;
  tw::update::Engine engine{
      .context = *context,
      .crash = {},
      .fault = {},
      .token = std::nullopt,
      .status = std::make_shared<tw::Guarded<tw::update::UpdateStatus>>(tw::update::UpdateStatus{
          [&exit_code](int code) { exit_code = code; }, running}),
      .ready_proof = nullptr};
  const auto operation = apply ? tw::main::UpdateOperation::kApply : tw::main::UpdateOperation::kCheck;
  tarnwhistle::testing::ManualClock manual;
  tw::main::UpdateWorkerLimits limits;
  // Without "fast-clock" the worker runs on real time, polling every 10 ms. With it, the worker
  // keeps the default limits on a hand-driven clock.
  if (!fast_clock) {
    limits.poll_interval = std::chrono::milliseconds(10);
  }
  tw::main::run_launcher_update_worker(engine, operation, limits,
                                       fast_clock ? static_cast<const tw::Clock&>(manual)
                                                  : tw::Clock::real());
  // The lock stays held until return, while the shown status is encoded and printed.
  auto status = engine.status->lock();
  std::printf("%s\n", tw::records::encode_json((*status)->shown).value_or("unencodable").c_str());
  std::printf("exit=%s\n", exit_code ? std::to_string(*exit_code).c_str() : "none");
  return 0;
}

}  // namespace

// The helper flag is looked for anywhere in the arguments and checked first, since the helper copy
// is started with flags only. Unknown usage returns 2.
int main(int argc, char** argv) {
  const std::span<char*> args(argv, static_cast<std::size_t>(argc));
  if (!value_of(args, "--launcher-helper=").empty()) {
    return run_helper(args);
  }
  if (args.size() > 1 && std::string_view(args[1]) == "worker") {
    return run_worker(args);
  }
  if (args.size() > 1 && std::string_view(args[1]) == "acknowledge") {
    return run_acknowledge(args);
  }
  return 2;
}
