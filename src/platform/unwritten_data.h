// How much written data the whole system still holds in memory, not yet on its disks: what a
// flush of a whole file system may have to wait for besides the caller's own writes.
#pragma once

#include <cstdint>

#include "common/result.h"

namespace tarnwhistle::platform {

// Bytes of file data and metadata that the writers of every process have handed to the system
// and that are not yet on a disk, counting those being written now (Linux: Dirty plus Writeback
// of /proc/meminfo, all file systems together). A figure of the moment, which others' writes
// change at once. Windows would answer with the memory manager's modified page list (the
// "Modified Page List Bytes" memory counter), which counts modified mapped memory too, so it can
// only overstate. Fails when the figure cannot be read; callers then go without it.
[[nodiscard]] Result<std::uint64_t> unwritten_data_bytes();

}  // namespace tarnwhistle::platform
