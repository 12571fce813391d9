/*
 * Wraps a host file so that the sink is flushed before each read, which lets output appear before
 * a read that may wait. The other calls go straight to the inner file, which the wrapper closes
 * when it is closed itself.
 */
#include "flushing_input.h"

#include <new>

namespace {

struct FlushingFile {
    HostFile Host;  // first, so that a HostFile * is a FlushingFile *
    HostFile *Inner;
    OutputSink *Sink;
};

FlushingFile *Of(HostFile *file)
{
    return reinterpret_cast<FlushingFile *>(file);
}

int32_t FlushingClose(HostFile *file)
{
    // Fetched first because the delete frees the wrapper that holds it.
    HostFile *inner = Of(file)->Inner;
    delete Of(file);
    return inner->Close(inner);
}

int32_t FlushingRead(HostFile *file, void *buffer, uint32_t count, uint32_t *delivered)
{
    Of(file)->Sink->Flush();
    HostFile *inner = Of(file)->Inner;
    return inner->Read(inner, buffer, count, delivered);
}

int32_t FlushingSeek(HostFile *file, uint16_t origin, uint32_t offset)
{
    HostFile *inner = Of(file)->Inner;
    return inner->Seek(inner, origin, offset);
}

int32_t FlushingTell(HostFile *file, uint32_t *position)
{
    HostFile *inner = Of(file)->Inner;
    return inner->Tell(inner, position);
}

int32_t FlushingGetInfo(HostFile *file, uint32_t code, void *buffer)
{
    HostFile *inner = Of(file)->Inner;
    return inner->GetInfo(inner, code, buffer);
}

int32_t FlushingSeek64(HostFile *file, uint16_t origin, int64_t offset)
{
    HostFile *inner = Of(file)->Inner;
    // The wrapper offers this entry even when the inner file has none, and then answers 1.
    return inner->Seek64 != nullptr ? inner->Seek64(inner, origin, offset) : 1;
}

int32_t FlushingTell64(HostFile *file, uint64_t *position)
{
    HostFile *inner = Of(file)->Inner;
    return inner->Tell64 != nullptr ? inner->Tell64(inner, position) : 1;
}

}  // namespace

HostFile *FlushBeforeEachRead(HostFile *inner, OutputSink *sink)
{
    if (inner == nullptr) {
        return nullptr;
    }
    auto *file = new (std::nothrow) FlushingFile{
        {FlushingClose, FlushingRead, nullptr, FlushingSeek, FlushingTell, FlushingGetInfo, nullptr,
         FlushingSeek64, FlushingTell64},
        inner,
        sink};
    // Without memory for the wrapper the inner file is returned, so reading still works but
    // without the flushes.
    return file != nullptr ? &file->Host : inner;
}
