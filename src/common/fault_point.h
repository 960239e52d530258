// Named points of the game operations at which crash tests end the process, to show that every
// interruption leaves a game root that the next operation accepts and completes.
//
// The production build compiles every point to nothing. Only a test flavour of the sources that
// pass one, built with TW_FAULT_SEAM defined, calls out to a definition that the crash test
// supplies. The seam lives here so that every module below the game operations can pass points.
#pragma once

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
  kSetupInstall,  // after each write of a Setup install: journal, game root, probe, locks, folder,
                  // helper bundle, launcher copy and its move, each metadata file's temporary
                  // file and move, bootstrap entry, completion record, and each removal
};

#ifdef TW_FAULT_SEAM
// Defined by the crash test: may end the process on the spot.
void fault_point(FaultPoint point);
#else
inline void fault_point(FaultPoint /*point*/) {}
#endif

}  // namespace tarnwhistle
