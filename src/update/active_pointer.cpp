/*
 * Reads active.json from the bootstrap folder and returns the parsed pointer only when each check
 * on its entry, size, format, digest, target and helper passes.
 */
#include "update/active_pointer.h"

#include "records/parse_json_record.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"
#include "update/helper_bundle.h"
#include "update/launcher_target.h"
#include "update/private_entry.h"

namespace tarnwhistle::update_core {

Result<update::Pointer> read_pointer(const update::Context& context) {
  TW_TRY(refuse_shared_entry(context.bootstrap / kPointerFileName));
  TW_ASSIGN_OR_RETURN(const std::string bytes,
                      safe_fs::read_bounded(context.bootstrap / kPointerFileName, kPointerMaxBytes));
  TW_ASSIGN_OR_RETURN(update::Pointer pointer, release::parse_json_record<update::Pointer>(bytes));
  TW_TRY(release::ensure(pointer.format == 1, "Launcher pointer format refused"));
  TW_TRY(release::check_sha256_hex(pointer.bundle));
  // launcher_target and helper_bundle_path are called only for their refusals. Their results are
  // dropped, and the pointer is returned as parsed.
  TW_TRY(launcher_target(context, pointer.target));
  TW_TRY(helper_bundle_path(context, pointer.bundle));
  return pointer;
}

}  // namespace tarnwhistle::update_core
