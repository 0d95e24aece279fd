// dev.cpp -- raw device access in 512-byte sectors; failures are reported on the console.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "os/os.h"
#include "os/osint.h"
#include "output/output.h"

namespace {

constexpr uint32_t kSectorSize = 512;
// Largest count whose byte length fits the 32-bit length of one transfer.
constexpr uint32_t kMaxSectors = UINT32_MAX / kSectorSize;
// Largest sector whose byte position fits a signed 64-bit file offset.
constexpr uint64_t kMaxSector = uint64_t(INT64_MAX) / kSectorSize;

// Moves to sector, or prints the move message. A sector past the largest file
// offset is refused rather than wrapped round onto another sector.
bool SeekSector(uint32_t handle, uint64_t sector) {
    if (sector > kMaxSector) {
        errno = EINVAL;
    } else if (oslseek(handle, int64_t(sector * kSectorSize), SEEK_SET) >= 0) {
        return true;
    }
    char reason[kErrTextMax];
    osstrerror(reason);
    Logf("osdev: cannot move to sector %lld (%s)\n", int64_t(sector), reason);
    return false;
}

// Shared body of the sector read (into readInto) and write (from writeFrom).
// count is checked before anything moves: a byte length that wrapped round to
// a small number would pass for a whole transfer.
int Transfer(uint32_t handle, bool write, void* readInto, const void* writeFrom, uint64_t sector,
             uint32_t count) {
    const char* failed = write ? "osdev: cannot write sector %lld (%s)\n"
                               : "osdev: cannot read sector %lld (%s)\n";
    char reason[kErrTextMax];
    if (count > kMaxSectors) {
        errno = EINVAL;
        osstrerror(reason);
        Logf(failed, int64_t(sector), reason);
        return -1;
    }
    if (!SeekSector(handle, sector)) return -1;
    const uint32_t length = count * kSectorSize;
    int64_t done = 0;
    if (length > 0) {
        done = write ? oswrite(handle, writeFrom, length) : osread(handle, readInto, length);
    }
    if (done < 0) {
        osstrerror(reason);
        Logf(failed, int64_t(sector), reason);
        return -1;
    }
    if (uint64_t(done) < length) {
        Logf(write ? "osdev: invalid write sector %lld (%d/%d)\n"
                   : "osdev: invalid read sector %lld (%d/%d)\n",
             int64_t(sector), int32_t(done), int32_t(length));
        return -1;
    }
    return 0;
}

} // namespace

// Opens a device (packed path) for reading, or for reading and writing when
// write is non-zero. Returns its handle, or 0 after printing
// "osdev: error when accessing device".
uint32_t osdevopen(const char* path, int write) {
    const uint32_t handle = osopen(path, write != 0 ? O_RDWR : O_RDONLY, 0);
    if (handle == 0) {
        char reason[kErrTextMax];
        osstrerror(reason);
        Logf("osdev: error when accessing device %s (%s)\n", path, reason);
    }
    return handle;
}

// Reads count sectors from sector on into buffer (count * 512 bytes).
// Returns 0 when all were read, -1 after printing a message (a short read is
// a failure).
int osdevreadsects(uint32_t handle, void* buffer, uint64_t sector, uint32_t count) {
    return Transfer(handle, false, buffer, nullptr, sector, count);
}

// Writes count sectors from buffer at sector on. Returns 0 when all were
// written, -1 after printing a message (a short write is a failure).
int osdevwritesects(uint32_t handle, const void* buffer, uint64_t sector, uint32_t count) {
    return Transfer(handle, true, nullptr, buffer, sector, count);
}

// Closes a device handle. Returns the close call's result, 0 or -1.
int osdevclose(uint32_t handle) { return close(FdOf(handle)); }
