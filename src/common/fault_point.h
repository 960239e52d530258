// Named points at which crash tests end the process, to show that every interruption leaves
// files that the next run accepts and completes.
//
// The production build compiles every point to nothing: no call, no symbol. Only a test flavour
// of the sources that pass one, built with TW_FAULT_SEAM defined, calls out to a definition that
// the crash test supplies. The seam lives here so that every module can pass points.
//
// The game operations name their points by the enum below; the launcher self-update names its
// points by text ("update.after_prepared"), so a new point is one call and no shared list. The
// fault-flavour launcher executable (tests/launcher_faults) kills itself at the point named by
// the environment, whichever way it is named: fault_point_name() gives an enum point's text.
//
// A failing point (fault_point_fails) stands for a step that a failing disk refuses, such as a
// folder flush after a rename: a test in the same process makes it fail and checks what the
// callers report. The kill flavours never make one fail.
#pragma once

#include <string_view>

namespace tarnwhistle {

enum class FaultPoint {
  kDownload,       // between two blocks of the archive download, a partial file written
  kExtraction,     // between two blocks or entries of the extraction
  kVersionMove,    // just before and just after the staged version moves into versions
  kCommitRecord,   // the temporary generation record written, and just after its final move
  kSessionWrite,   // just before and just after the client session is archived
  kSessionRecord,  // a client session write: its temporary file written, and just after it took
                   // the name client-session.json
  kSessionArchive,  // inside the archive of a client session: the temporary archive written, the
                    // archive replaced, client-ack.json removed, client-ack.json.tmp removed
  kManifestDownload,   // before each block read of the release manifest download
  kSignatureDownload,  // before each block read of the manifest signature download
  kStagingManifest,    // the staged version's manifest.json written, its manifest.sig not yet
};

// The text that names an enum point ("download", "session_archive", ...).
constexpr std::string_view fault_point_name(FaultPoint point) {
  switch (point) {
    case FaultPoint::kDownload: return "download";
    case FaultPoint::kExtraction: return "extraction";
    case FaultPoint::kVersionMove: return "version_move";
    case FaultPoint::kCommitRecord: return "commit_record";
    case FaultPoint::kSessionWrite: return "session_write";
    case FaultPoint::kSessionRecord: return "session_record";
    case FaultPoint::kSessionArchive: return "session_archive";
    case FaultPoint::kManifestDownload: return "manifest_download";
    case FaultPoint::kSignatureDownload: return "signature_download";
    case FaultPoint::kStagingManifest: return "staging_manifest";
  }
  return "";
}

#ifdef TW_FAULT_SEAM
// Defined by the crash test: may end the process on the spot.
void fault_point(FaultPoint point);
void fault_point(std::string_view name);
// Defined by the test: true when the test makes the step named here fail, as a failing disk
// would; the caller then fails with the error that such a disk gives.
bool fault_point_fails(std::string_view name);
#else
// always_inline: even an unoptimised build emits no out-of-line copy, so the production
// executable carries no fault symbol at all.
[[gnu::always_inline]] inline void fault_point(FaultPoint /*point*/) {}
[[gnu::always_inline]] inline void fault_point(std::string_view /*name*/) {}
[[gnu::always_inline]] inline bool fault_point_fails(std::string_view /*name*/) { return false; }
#endif

}  // namespace tarnwhistle
