// A process that runs one game operation on a game root with a fault point armed, for the crash
// tests:
//   crash_child <root> <ca file> <connect-to> <private key file> <point> <occurrence>
//               [launch|repair|verify]
// It runs an install, or with "launch", "repair" or "verify" that operation. A point is an enum
// point's name or a text point's, such as the moves' "move.flagless_file". The point "none"
// arms nothing, so the operation runs to its end. The point "launch_wait" runs
// a launch and ends at the first pause of the wait for the client's acknowledgement, once the
// session says "started". The point "after_ms" kills it <occurrence> milliseconds after its
// start, wherever it then is. It ends by SIGKILL at the fault point, or with 0 after a success and
// 3 after a refusal. Its output goes to <root>.child.log.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/clock.h"
#include "common/fault_point.h"
#include "game/engine.h"
#include "game/operation.h"
#include "game/pipeline.h"
#include "http/client.h"
#include "game/operation_worker.h"
#include "support/signing_kit.h"
#include "support/temp_dir.h"
#include "fault_plan.h"
#include "test_context.h"

namespace tarnwhistle::testing {
namespace {

// Passes a download's body through its fault point before every block read.
class FaultingResponse : public http::Response {
 public:
  FaultingResponse(std::unique_ptr<http::Response> inner, FaultPoint point)
      : inner_(std::move(inner)), point_(point) {
    head_ = inner_->head();
  }
  Result<std::size_t> read(std::span<char> buffer) override {
    fault_point(point_);
    return inner_->read(buffer);
  }

 private:
  std::unique_ptr<http::Response> inner_;
  FaultPoint point_;
};

// The fault point of the download of `url`, by the file it fetches.
std::optional<FaultPoint> download_point(std::string_view url) {
  if (url.ends_with("/client.zip")) return FaultPoint::kDownload;
  if (url.ends_with("/manifest.json")) return FaultPoint::kManifestDownload;
  if (url.ends_with("/manifest.sig")) return FaultPoint::kSignatureDownload;
  return std::nullopt;
}

class FaultingClient : public http::Client {
 public:
  explicit FaultingClient(std::shared_ptr<http::Client> inner) : inner_(std::move(inner)) {}
  Result<std::unique_ptr<http::Response>> get(
      std::string_view url, std::span<const http::Header> headers) override {
    TW_ASSIGN_OR_RETURN(std::unique_ptr<http::Response> response, inner_->get(url, headers));
    const std::optional<FaultPoint> point = download_point(url);
    if (!point) {
      return response;
    }
    return std::unique_ptr<http::Response>(new FaultingResponse(std::move(response), *point));
  }

 private:
  std::shared_ptr<http::Client> inner_;
};

// The real clock, except that the first pause ends the process.
class KillOnPauseClock final : public Clock {
 public:
  [[nodiscard]] Steady::time_point now() const override { return Clock::real().now(); }
  [[nodiscard]] System::time_point system_now() const override {
    return Clock::real().system_now();
  }
  void sleep_for(Steady::duration) const override { std::raise(SIGKILL); }
};

int run(int argc, char** argv) {
  const bool launch = argc == 8 && std::string_view(argv[7]) == "launch";
  const bool repair = argc == 8 && std::string_view(argv[7]) == "repair";
  const bool verify = argc == 8 && std::string_view(argv[7]) == "verify";
  if (argc != 7 && !launch && !repair && !verify) {
    std::fprintf(stderr, "usage: crash_child root ca connect-to key point occurrence "
                         "[launch|repair|verify]\n");
    return 2;
  }
  // A started client inherits the standard streams; pointed at a file they do not keep the test's
  // pipes open after this process has died.
  const std::string log = std::string(argv[1]) + ".child.log";
  if (std::freopen(log.c_str(), "a", stdout) == nullptr ||
      std::freopen(log.c_str(), "a", stderr) == nullptr) {
    return 2;
  }
  const bool launch_wait = std::string_view(argv[5]) == "launch_wait";
  const bool after_ms = std::string_view(argv[5]) == "after_ms";
  const bool unarmed = std::string_view(argv[5]) == "none";
  const auto point = parse_fault_point(argv[5]);
  if (!point && !launch_wait && !after_ms && !unarmed) {
    std::fprintf(stderr, "unknown fault point %s\n", argv[5]);
    return 2;
  }
  if (point) {
    arm_fault(*point, std::stoi(argv[6]));
  }
  if (after_ms) {
    std::thread([delay = std::chrono::milliseconds(std::stoi(argv[6]))] {
      std::this_thread::sleep_for(delay);
      std::raise(SIGKILL);
    }).detach();
  }

  const SigningKey key = SigningKey::from_private_key_pem(read_file(argv[4]));
  const std::shared_ptr<game::Context> context = make_test_context(
      key, argv[1], std::make_shared<FaultingClient>(make_test_client(argv[2], argv[3])));
  static const KillOnPauseClock kill_on_pause;
  if (launch_wait) {
    context->clock = &kill_on_pause;
  }
  game::GameOperation kind = game::GameOperation::kInstall;
  if (launch || launch_wait) {
    kind = game::GameOperation::kLaunch;
  } else if (repair) {
    kind = game::GameOperation::kRepair;
  } else if (verify) {
    kind = game::GameOperation::kVerify;
  }
  game::Operation operation =
      game::new_operation(context, std::make_shared<game::EngineShared>(), kind);
  const Status result = game::run_operation(operation, kind);
  if (!result) {
    std::fprintf(stderr, "refused at %s: %s\n", operation.progress.stage.c_str(),
                 result.error().c_str());
    return 3;
  }
  return 0;
}

}  // namespace
}  // namespace tarnwhistle::testing

int main(int argc, char** argv) { return tarnwhistle::testing::run(argc, argv); }
