// The traced host file: each call goes to the host's object, then a line says what it
// answered.
#include "traced_file.h"

namespace {

// Valid only for a pointer to the Base of a TracedFile, as TraceFile and TracedGetInfo hand out; a
// host's own object passed here would be misread.
TracedFile *AsTraced(HostFile *file)
{
    return reinterpret_cast<TracedFile *>(file);
}

int32_t TracedClose(HostFile *file)
{
    TracedFile *self = AsTraced(file);
    const int32_t status = self->Target->Close(self->Target);
    // The log is reached through the wrapper, not through Target, which has just been closed.
    TraceLine(*self->Log, "  Close() = %d", status);
    return status;
}

int32_t TracedRead(HostFile *file, void *buffer, uint32_t count, uint32_t *delivered)
{
    TracedFile *self = AsTraced(file);
    const int32_t status = self->Target->Read(self->Target, buffer, count, delivered);
    // The count is read only after a status of 0, so a failed read is traced as 0 bytes whatever
    // delivered holds.
    TraceLine(*self->Log, "  Read(%u) = %d, %u bytes", count, status, status == 0 ? *delivered : 0);
    return status;
}

int32_t TracedSeek(HostFile *file, uint16_t origin, uint32_t offset)
{
    TracedFile *self = AsTraced(file);
    const int32_t status = self->Target->Seek(self->Target, origin, offset);
    TraceLine(*self->Log, "  Seek(%u, %u) = %d", origin, offset, status);
    return status;
}

int32_t TracedTell(HostFile *file, uint32_t *position)
{
    TracedFile *self = AsTraced(file);
    const int32_t status = self->Target->Tell(self->Target, position);
    TraceLine(*self->Log, "  Tell() = %d, %u", status, *position);
    return status;
}

int32_t TracedGetInfo(HostFile *file, uint32_t code, void *buffer)
{
    TracedFile *self = AsTraced(file);
    const int32_t status = self->Target->GetInfo(self->Target, code, buffer);
    TraceLine(*self->Log, "  GetInfo(%u) = %d", code, status);
    if (code == TF_FILE_INFO_STREAM_OBJECT && status == 0 && buffer != nullptr) {
        // The stream is read from another object: trace that one too.
        HostFile **object = static_cast<HostFile **>(buffer);
        // The one Stream slot is filled from the pointer the host just wrote, before that pointer
        // is replaced by the wrapper's. The copy of Base gives it the same routines, and its own
        // Stream is itself, so a code 10 request made through it would refill this same slot.
        TracedFile *stream = self->Stream;
        *stream = TracedFile{self->Base, *object, self->Log, stream};
        *object = &stream->Base;
    }
    return status;
}

int32_t TracedSeek64(HostFile *file, uint16_t origin, int64_t offset)
{
    TracedFile *self = AsTraced(file);
    const int32_t status = self->Target->Seek64(self->Target, origin, offset);
    // The cast matches %lld, since int64_t is plain long on some platforms.
    TraceLine(*self->Log, "  Seek64(%u, %lld) = %d", origin, static_cast<long long>(offset), status);
    return status;
}

int32_t TracedTell64(HostFile *file, uint64_t *position)
{
    TracedFile *self = AsTraced(file);
    const int32_t status = self->Target->Tell64(self->Target, position);
    TraceLine(*self->Log, "  Tell64() = %d, %llu", status, static_cast<unsigned long long>(*position));
    return status;
}

}  // namespace

// Keeps log and target as pointers, so both must outlive the wrapper's use. File also points at
// files->Stream, so a copied or moved TracedFiles would still wrap streams in the old one.
HostFile *TraceFile(TracedFiles *files, HostFile *target, const TraceLog *log)
{
    files->File = TracedFile{{TracedClose, TracedRead, nullptr, TracedSeek, TracedTell, TracedGetInfo,
                              nullptr, TracedSeek64, TracedTell64},
                             target,
                             log,
                             &files->Stream};
    return &files->File.Base;
}
