/*
 * Lets a HostFile be read, positioned and queried through an open descriptor. InitPosixHostFile
 * fills the table of operations, and each operation that needs the descriptor gets it back by
 * casting its HostFile pointer. Operations return 0 on success and 1 on failure.
 */
#include "posix_host_file.h"

#include <cerrno>
#include <unistd.h>

namespace {

int Descriptor(HostFile *self)
{
    return reinterpret_cast<PosixHostFile *>(self)->Descriptor;
}

int32_t Close(HostFile *)
{
    return 0;  // the descriptor belongs to the caller
}

int32_t Read(HostFile *self, void *buffer, uint32_t count, uint32_t *delivered)
{
    ssize_t n;
    do {
        n = read(Descriptor(self), buffer, count);
    } while (n < 0 && errno == EINTR);
    // On failure *delivered is left alone; at end of file it becomes 0 and the call succeeds.
    if (n < 0) {
        return 1;
    }
    *delivered = static_cast<uint32_t>(n);
    return 0;
}

// The offset counts from the start whatever the unnamed argument holds. A pipe cannot be
// positioned, so it gives 1.
int32_t Seek(HostFile *self, uint16_t, uint32_t offset)
{
    return lseek(Descriptor(self), static_cast<off_t>(offset), SEEK_SET) < 0 ? 1 : 0;
}

int32_t Tell(HostFile *self, uint32_t *position)
{
    const off_t at = lseek(Descriptor(self), 0, SEEK_CUR);
    if (at < 0) {
        return 1;
    }
    *position = static_cast<uint32_t>(at);
    return 0;
}

int32_t GetInfo(HostFile *, uint32_t code, void *)
{
    // The 0 for this code goes with the Seek64 and Tell64 set in InitPosixHostFile.
    return code == TF_FILE_INFO_USE_64BIT ? 0 : 1;
}

int32_t Seek64(HostFile *self, uint16_t, int64_t offset)
{
    return lseek(Descriptor(self), static_cast<off_t>(offset), SEEK_SET) < 0 ? 1 : 0;
}

int32_t Tell64(HostFile *self, uint64_t *position)
{
    const off_t at = lseek(Descriptor(self), 0, SEEK_CUR);
    if (at < 0) {
        return 1;
    }
    *position = static_cast<uint64_t>(at);
    return 0;
}

}  // namespace

void InitPosixHostFile(PosixHostFile *file, int descriptor)
{
    file->Base = HostFile{Close, Read, nullptr, Seek, Tell, GetInfo, nullptr, Seek64, Tell64};
    file->Descriptor = descriptor;
}
