// The self-update records as the launcher and its helper read them from the bootstrap folder,
// with their rules: the active pointer (read_pointer), the session (read_session), the
// transaction (read_transaction), the accepted state (read_state) and a helper request
// (check_request), on a scratch bootstrap folder made when the target starts, with a helper
// bundle, a launcher target and an accepted publication that the records can name. The first
// input byte picks the record; "{root}" in the rest stands for the scratch folder. Whatever a
// reader admits is a record the writer encodes and the strict reader reads back the same, and
// the acknowledgement's token names its file only when it passes the token rule.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "release/check.h"
#include "support/launcher_fixture.h"
#include "update/active_pointer.h"
#include "update/bootstrap_paths.h"
#include "update/helper_call.h"
#include "update/launcher_state.h"
#include "update/relaunch.h"
#include "update/session.h"
#include "update/transaction.h"

using namespace tarnwhistle;
namespace fs = std::filesystem;

namespace {

// Digest of the scratch helper bundle's helper.exe ("helper") and the accepted state's token.
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

void write(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Scratch {
  testing::SigningKey key = testing::SigningKey::generate();
  fs::path root = fuzzing::scratch_folder("update-records");
  update::Context context{testing::test_launcher_config(key), root / "bootstrap", root / "game", nullptr};
  std::string pointer;

  Scratch() {
    const std::string bundle = release::sha256_hex("helper");
    fs::create_directories(context.bootstrap / bundle);
    fs::create_directories(root / "game");
    fs::create_directories(root / "launcher");
    write(context.bootstrap / bundle / "helper.exe", "helper");
    write(root / "launcher" / "TarnwhistleLauncher.exe", "launcher");
    pointer = R"({"format":1,"bundle":")" + bundle + R"(","target":")" + (root / "launcher" / "TarnwhistleLauncher.exe").string() + R"("})";
    // The publication an accepted state of kToken names.
    const fs::path accepted = context.bootstrap / ("transaction-" + std::string(kToken));
    fs::create_directories(accepted);
    const testing::SignedPublication signed_publication =
        testing::sign_publication(key, testing::sample_publication());
    write(accepted / update_core::kPublicationFileName, signed_publication.publication);
    write(accepted / update_core::kPublicationSignatureFileName, signed_publication.signature);
  }
  ~Scratch() { fs::remove_all(root); }
};

template <class R>
void admitted(const Result<R>& record) {
  if (record) {
    const Result<std::string> encoded = records::encode_json(*record);
    fuzzing::require(encoded.has_value());
    fuzzing::require(release::parse_json_record<R>(*encoded) == *record);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Scratch scratch;
  if (size == 0) {
    return 0;
  }
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (std::size_t at = bytes.find("{root}"); at != std::string::npos; at = bytes.find("{root}", at)) {
    bytes.replace(at, 6, scratch.root.string());
    at += scratch.root.string().size();
  }
  const update::Context& context = scratch.context;
  write(context.bootstrap / update_core::kPointerFileName, scratch.pointer);
  switch (data[0] % 6) {
    case 0:
      write(context.bootstrap / update_core::kPointerFileName, bytes);
      admitted(update_core::read_pointer(context));
      break;
    case 1: {
      write(update_core::session_path(context), bytes);
      const auto session = update_core::read_session(context);
      if (session && *session) {
        admitted(Result<update::Session>(**session));
      }
      fs::remove(update_core::session_path(context));
      break;
    }
    case 2: {
      write(update_core::transaction_path(context), bytes);
      const Result<update::Transaction> transaction = update_core::read_transaction(context);
      admitted(transaction);
      fuzzing::require(!transaction || update_core::parse_stage(transaction->stage).has_value());
      fs::remove(update_core::transaction_path(context));
      break;
    }
    case 3:
      write(context.bootstrap / update_core::kStateFileName, bytes);
      admitted(update_core::read_state(context));
      fs::remove(context.bootstrap / update_core::kStateFileName);
      break;
    case 4: {
      write(update_core::session_path(context), "{}");
      const auto request = release::parse_json_record<update::Request>(bytes);
      admitted(request);
      const fs::path target = scratch.root / "launcher" / "TarnwhistleLauncher.exe";
      update::Report report;
      const update_core::HelperLimits limits;
      const update_core::detail::HelperCall call{context, target, "", report, scratch.root / "report.json",
                                                 limits, Clock::real()};
      if (request) {
        const auto folder = update_core::detail::check_request(call, request->operation,
                                                               std::optional<update::Request>(*request));
        if (folder) {
          fs::remove_all(*folder);
        }
      }
      fs::remove(update_core::session_path(context));
      break;
    }
    default: {
      const auto ack = release::parse_json_record<update::Ack>(bytes);
      admitted(ack);
      if (ack) {
        fuzzing::require(update_core::ack_path(context, ack->token).has_value() ==
                         update_core::check_token(ack->token).has_value());
      }
    }
  }
  return 0;
}
