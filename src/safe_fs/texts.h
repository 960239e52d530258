// The fixed error texts of the link-safe file layer. Callers and users see the same words for the
// same fault everywhere; texts ending in ": {}" carry the OS error description.
#pragma once

#include <string_view>

namespace tarnwhistle::safe_fs::texts {

inline constexpr std::string_view kFilesystemRefused = "Filesystem refused: {}";
inline constexpr std::string_view kParentTraversal = "Parent traversal refused";
inline constexpr std::string_view kPathInspection = "Path inspection refused: {}";
inline constexpr std::string_view kLinkRefused = "Link/reparse path refused";
// Windows only: a reparse point that is not a name surrogate (a cloud placeholder, say). POSIX
// has no such entry, so nothing here raises it.
inline constexpr std::string_view kReparseRefused = "Reparse path refused";
inline constexpr std::string_view kRegularFileRequired = "Regular file required";
inline constexpr std::string_view kMetadataSize = "Metadata size refused";
inline constexpr std::string_view kMetadataChanged = "Metadata changed";
inline constexpr std::string_view kNewDirectoryRequired = "New directory required";
inline constexpr std::string_view kDestinationExists = "Destination already exists";
inline constexpr std::string_view kAtomicActivation = "Atomic activation refused: {}";
inline constexpr std::string_view kSessionPersistence = "Session persistence refused: {}";
inline constexpr std::string_view kFreeSpace = "Free space inspection refused: {}";

inline constexpr std::string_view kPathLength = "Path length refused";
inline constexpr std::string_view kPathSegment = "Path segment refused";
inline constexpr std::string_view kReservedName = "Reserved Windows path";

}  // namespace tarnwhistle::safe_fs::texts
