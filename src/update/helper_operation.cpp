// The engine's dispatch and the small steps every operation shares.
#include "update/helper_operation.h"

#include "release/check.h"
#include "safe_fs/safe_fs.h"
#include "update/helper_call.h"
#include "update/helper_report.h"
#include "update_core/write_json_atomic.h"

namespace tarnwhistle::update_core {
namespace detail {

Status HelperCall::stage(std::string_view word) const {
  return set_report_stage(report, report_path, word, clock);
}

// An empty std::function in the limits falls through to safe_fs::free_space; a set one answers in
// its place.
Result<std::uint64_t> HelperCall::free_space(const std::filesystem::path& path) const {
  return limits.free_space ? limits.free_space(path) : safe_fs::free_space(path);
}

Status accept_publication(const HelperCall& call, const DownloadedPublication& publication,
                          std::string_view token) {
  // Format 1, the publication's sequence and version, the SHA-256 of its exact bytes, and the
  // token. read_state later authenticates this record against the publication files kept in that
  // token's transaction folder, so the hash must be taken over the same bytes.
  const update::State state{1, publication.manifest.sequence,
                            release::sha256_hex(publication.bytes), publication.manifest.version,
                            std::string(token)};
  return write_json_atomic(call.context.bootstrap / kStateFileName, state, call.clock);
}

}  // namespace detail

Status execute_helper_operation(const update::Context& context, std::string_view operation,
                                const std::optional<update::Request>& request,
                                const std::filesystem::path& target, std::string_view own_bundle,
                                update::Report& report, const std::filesystem::path& report_path,
                                const HelperLimits& limits, const Clock& clock) {
  // The call holds references to these arguments, so it must not outlive this function.
  const detail::HelperCall call{context, target, own_bundle, report, report_path, limits, clock};
  // Check and apply share one path; the operation word decides inside it where they part.
  if (operation == helper_operation::kCheck || operation == helper_operation::kApply) {
    return detail::check_or_apply(call, operation, request);
  }
  if (operation == helper_operation::kRecover) {
    return detail::recover(call);
  }
  // Any other word, the empty one included, is refused without the report being written.
  return fail(kOperationRefused);
}

}  // namespace tarnwhistle::update_core
