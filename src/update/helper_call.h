// What every step of the helper's transaction engine works on, passed as one value between the
// files that hold the steps (check and apply, roll-forward, recovery). Internal to the engine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/result.h"
#include "update/context.h"
#include "update/helper_operation.h"
#include "update/launcher_state.h"
#include "update_core/records.h"

namespace tarnwhistle::update_core::detail {

struct HelperCall {
  const update::Context& context;
  const std::filesystem::path& target;
  std::string_view own_bundle;
  update::Report& report;
  const std::filesystem::path& report_path;
  const HelperLimits& limits;
  const Clock& clock;

  [[nodiscard]] Status stage(std::string_view word) const;
  [[nodiscard]] Result<std::uint64_t> free_space(const std::filesystem::path& path) const;
};

enum class RollForwardMode { kApply, kRecover };

// The request checks of check and apply, in their order, ending with the new transaction folder
// of the request's token, which they give.
[[nodiscard]] Result<std::filesystem::path> check_request(
    const HelperCall& call, std::string_view operation,
    const std::optional<update::Request>& request);

// Check and apply after the dispatch (the request checks on).
[[nodiscard]] Status check_or_apply(const HelperCall& call, std::string_view operation,
                                    const std::optional<update::Request>& request);

// The roll-forward of a written transaction, up to its completion.
[[nodiscard]] Status roll_forward(const HelperCall& call, RollForwardMode mode);

// The recover operation.
[[nodiscard]] Status recover(const HelperCall& call);

// The recovery's own steps inside the roll-forward. The abandon decision answers true when it
// has ended the operation (an untouched "prepared" transaction abandoned, the old launcher
// started).
[[nodiscard]] Result<bool> abandon_if_untouched(const HelperCall& call,
                                                const update::Transaction& transaction,
                                                const std::optional<std::string>& current_digest);
[[nodiscard]] Status resolve_interrupted_relaunch(const HelperCall& call,
                                                  update::Transaction& transaction,
                                                  const update::Manifest& publication);
// Starts the launcher target unless a registered launcher already runs.
[[nodiscard]] Status start_launcher_unless_running(const HelperCall& call);

// launcher-state.json accepting `publication`, kept in the transaction folder of `token`.
[[nodiscard]] Status accept_publication(const HelperCall& call,
                                        const DownloadedPublication& publication,
                                        std::string_view token);

}  // namespace tarnwhistle::update_core::detail
