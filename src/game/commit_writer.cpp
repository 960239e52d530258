// The generation record's write: the last step that makes a new version current.
#include "game/commit_writer.h"

#include <string>

#include "common/fault_point.h"
#include "game/paths.h"
#include "platform/random.h"
#include "records/encode_json.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::game {

Status write_commit(const Operation& operation, const Commit& commit) {
  const std::string name = commit_file_name(commit.generation);
  TW_ASSIGN_OR_RETURN(const std::filesystem::path final_path,
                      game_path(operation, "state/" + name));
  TW_ASSIGN_OR_RETURN(const std::string token, platform::new_token());
  TW_ASSIGN_OR_RETURN(const std::filesystem::path temporary,
                      game_path(operation, "state/" + name + "." + token + ".tmp"));
  const auto encoded = records::encode_json(commit);
  if (!encoded) {
    return fail("Cannot encode commit");
  }
  TW_TRY(safe_fs::write_new_file(temporary, *encoded));
  fault_point(FaultPoint::kCommitRecord);
  TW_TRY(check_cancelled(operation));
  TW_TRY(safe_fs::rename_no_replace(temporary, final_path));
  fault_point(FaultPoint::kCommitRecord);
  return {};
}

}  // namespace tarnwhistle::game
