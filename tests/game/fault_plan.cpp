#include "fault_plan.h"

#include <csignal>

namespace tarnwhistle {
namespace {

struct Plan {
  std::optional<FaultPoint> point;
  int occurrence = 0;
  int seen = 0;
};

Plan& plan() {
  static Plan armed;
  return armed;
}

}  // namespace

namespace testing {

std::optional<FaultPoint> parse_fault_point(std::string_view name) {
  if (name == "download") return FaultPoint::kDownload;
  if (name == "extraction") return FaultPoint::kExtraction;
  if (name == "version_move") return FaultPoint::kVersionMove;
  if (name == "commit_record") return FaultPoint::kCommitRecord;
  if (name == "session_write") return FaultPoint::kSessionWrite;
  if (name == "session_record") return FaultPoint::kSessionRecord;
  if (name == "session_archive") return FaultPoint::kSessionArchive;
  if (name == "manifest_download") return FaultPoint::kManifestDownload;
  if (name == "signature_download") return FaultPoint::kSignatureDownload;
  if (name == "staging_manifest") return FaultPoint::kStagingManifest;
  return std::nullopt;
}

void arm_fault(FaultPoint point, int occurrence) { plan() = Plan{point, occurrence, 0}; }

}  // namespace testing

void fault_point(FaultPoint point) {
  Plan& armed = plan();
  if (armed.point == point && ++armed.seen == armed.occurrence) {
    std::raise(SIGKILL);
  }
}

}  // namespace tarnwhistle
