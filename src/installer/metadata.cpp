// The metadata files of a Setup install: the resume guard that tells Setup's own earlier writes
// from a change made by anything else, and the write through a temporary file.
//
//   decode -> quota -> size/BOM -> one JSON value
//   -> "<stem>.install.tmp": an existing one must hold the bytes; otherwise placed whole
//   -> moved over the file (replace) or into its place (no replace)
#include <string>

#include "common/base64.h"
#include "common/fault_point.h"
#include "installer/install.h"
#include "installer/journal.h"
#include "records/json_scanner.h"
#include "records/parse_json_record.h"
#include "release/check.h"
#include "safe_fs/place_new_file.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::installer {
namespace {

constexpr std::string_view kTemporaryMetadataChanged = "Setup temporary metadata changed";

Status check_one_json_value(std::string_view bytes) {
  records::JsonScanner scanner(bytes);
  records::JsonStatus scanned = scanner.skip_value();
  if (scanned) {
    scanned = scanner.finish();
  }
  if (!scanned) {
    return fail(release::strict_json_refused(records::describe_json_error(bytes, scanned.error())));
  }
  return {};
}

// The temporary file holding `bytes`: a leftover one is used only when it holds exactly them; a
// new one is written under a partial name and takes its name only once whole and verified, so a
// kill never leaves a short temporary file that would stop every later run.
Status place_temporary(const std::filesystem::path& temporary, std::string_view bytes) {
  TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(temporary));
  if (exists) {
    TW_ASSIGN_OR_RETURN(const std::string held, safe_fs::read_bounded(temporary, kMetadataMaxBytes));
    return release::ensure(held == bytes, kTemporaryMetadataChanged);
  }
  const safe_fs::NewFileContent content{
      [&](const platform::File& file) -> Status {
        return safe_fs::filesystem_refused(file.write_all(bytes));
      },
      [&](const platform::File& file, safe_fs::Placed) -> Status {
        TW_ASSIGN_OR_RETURN(const bool holds, safe_fs::file_holds(file, bytes));
        return release::ensure(holds, kTemporaryMetadataChanged);
      },
      0644};
  TW_TRY(safe_fs::place_new_file(temporary, content));
  return {};
}

}  // namespace

Status check_resumed_metadata(const std::filesystem::path& path,
                              const std::optional<std::string>& before, std::string_view after) {
  TW_ASSIGN_OR_RETURN(const std::optional<std::string> current, snapshot_metadata(path));
  const bool accepted = current ? (current == before || *current == after) : !before;
  return release::ensure(accepted, "Interrupted Setup metadata changed; inspection required");
}

Status write_metadata(const std::filesystem::path& path, std::string_view base64) {
  TW_ASSIGN_OR_RETURN(const std::string bytes, decode_journal_text(base64));
  TW_TRY(release::ensure(bytes.size() <= kMetadataMaxBytes, "Installer metadata quota refused"));
  TW_TRY(release::check_json_guard(bytes));
  TW_TRY(check_one_json_value(bytes));

  std::filesystem::path temporary = path;
  temporary.replace_extension("install.tmp");
  TW_TRY(place_temporary(temporary, bytes));
  fault_point("setup.metadata_temporary_written");

  TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(path));
  if (exists) {
    TW_TRY(safe_fs::replace_file(temporary, path));
  } else {
    TW_TRY(safe_fs::rename_no_replace(temporary, path));
  }
  fault_point("setup.metadata_moved");
  return {};
}

}  // namespace tarnwhistle::installer
