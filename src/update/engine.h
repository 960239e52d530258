// The launcher self-update's shared state in the running application: the update context, the
// relaunch token and the status record that the page polls. The commands and the update worker
// share the status; each copy of the engine shares it too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/guarded.h"
#include "records/record.h"
#include "update/context.h"

namespace tarnwhistle::update_core {
class ReadyProof;
}  // namespace tarnwhistle::update_core

namespace tarnwhistle::update {

// The running application as the update worker needs it: a way to end it with an exit code.
using AppHandle = std::function<void(int exit_code)>;

// The update status as the page sees it. The descriptor gives the snapshot's key names.
struct StatusFields {
  std::string state;
  std::string stage;
  std::string message;  // French, shown to the user
  std::string installed_version;
  std::optional<std::string> available_version;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  bool busy = false;
  bool can_check = false;
  bool can_apply = false;

  static constexpr std::string_view kRecordName = "UpdateSnapshot";
  static constexpr auto fields() {
    return std::tuple{records::field("state", &StatusFields::state),
                      records::field("stage", &StatusFields::stage),
                      records::field("message", &StatusFields::message),
                      records::field("installedVersion", &StatusFields::installed_version),
                      records::field("availableVersion", &StatusFields::available_version),
                      records::field("downloaded", &StatusFields::downloaded),
                      records::field("total", &StatusFields::total),
                      records::field("busy", &StatusFields::busy),
                      records::field("canCheck", &StatusFields::can_check),
                      records::field("canApply", &StatusFields::can_apply)};
  }
  friend bool operator==(const StatusFields&, const StatusFields&) = default;
};

struct UpdateStatus {
  // Stored by the application's set-up hook; never shown.
  std::optional<AppHandle> app_handle;
  StatusFields shown;
};

struct Engine {
  Context context;
  // Copied into every helper request, where they must be empty; always empty here.
  std::string crash;
  std::string fault;
  // Present only in a launcher relaunched by its own update.
  std::optional<std::string> token;
  std::shared_ptr<Guarded<UpdateStatus>> status;
  // With a token: the acknowledgement's work begun while the window starts, which the
  // acknowledgement takes over. None for every other start.
  std::shared_ptr<update_core::ReadyProof> ready_proof;
};

}  // namespace tarnwhistle::update
