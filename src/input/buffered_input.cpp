#include "input/buffered_input.h"

#include <cstring>

#include "filter/heap.h"

namespace {

uint32_t BufferSizeFromOption()
{
    uint32_t answer[4] = {};
    uint32_t length = sizeof answer;
    uint32_t kb = kDefaultBufferKb;
    if (UTGetGlobalOption(TF_OPTION_READ_BUFFER_KB, answer, &length) == 0 && answer[0] != 0) {
        kb = answer[0] < kMaximumBufferKb ? answer[0] : kMaximumBufferKb;
    }
    return kb << 10;
}

}  // namespace

BufferedInput *CreateBufferedInput(HostFile *file)
{
    const uint32_t size = BufferSizeFromOption();
    auto *reader = static_cast<BufferedInput *>(HeapAllocate(sizeof(BufferedInput), false));
    if (reader == nullptr) {
        return nullptr;
    }
    reader->Self = reader;
    // Zeroed: bytes a host claims but never writes must not show what the heap held.
    auto *block = static_cast<uint8_t *>(HeapAllocate(kKeptCapacity + size, true));
    if (block == nullptr) {
        HeapRelease(reader->Self);
        return nullptr;
    }
    reader->Buffer = block + kKeptCapacity;
    reader->KeptBytes = 0;
    reader->BufferStart = 0;
    reader->ValidBytes = 0;
    reader->BytesLeft = 0;
    reader->Cursor = reader->Buffer;
    reader->File = file;
    reader->BufferSize = size;
    return reader;
}

namespace {

// The last bytes held (kept ones and the buffer's) move to just before the buffer, so that
// a step back over the refill to come can be served without the host.
void KeepTail(BufferedInput *reader, uint32_t valid)
{
    const uint32_t held = reader->KeptBytes + valid;
    const uint32_t keep = held < kKeptCapacity ? held : kKeptCapacity;
    std::memmove(reader->Buffer - keep, reader->Buffer + valid - keep, keep);
    reader->KeptBytes = keep;
}

}  // namespace

// One GetInfo, one tell, at most one seek and one Read, in this order. The reader keeps
// no belief about the file's position: a host may move it between calls.
uint16_t RefillBufferedInput(BufferedInput *reader)
{
    HostFile *file = reader->File;
    const bool use64 = file->GetInfo(file, TF_FILE_INFO_USE_64BIT, nullptr) == 0;
    const uint32_t previousValid = reader->ValidBytes;
    reader->BufferStart += previousValid;
    bool keep = false;
    if (use64) {
        uint64_t at = 0;
        file->Tell64(file, &at);
        if (at != reader->BufferStart) {
            file->Seek64(file, 0, static_cast<int64_t>(reader->BufferStart));
        }
    } else {
        // The 32-bit pair sees only the low half of an offset. Where the file is elsewhere
        // and the buffer starts at 4 GiB or beyond, only a 64-bit seek could bring it
        // there: the refill brings nothing, as a failed Read does, rather than read the
        // file from a place 4 GiB away. Where it is in place there, the bytes before are
        // kept: no seek could bring them back.
        uint32_t at = 0;
        file->Tell(file, &at);
        const auto low = static_cast<uint32_t>(reader->BufferStart);
        if (at != low) {
            if (reader->BufferStart > UINT32_MAX) {
                reader->ValidBytes = 0;
                reader->KeptBytes = 0;
                reader->BytesLeft = -1;
                reader->Cursor = reader->Buffer + 1;
                return kEndOfInput;
            }
            file->Seek(file, 0, low);
        } else {
            keep = reader->BufferStart > UINT32_MAX;
        }
    }
    if (keep) {
        KeepTail(reader, previousValid);
    } else {
        reader->KeptBytes = 0;
    }
    if (file->Read(file, reader->Buffer, reader->BufferSize, &reader->ValidBytes) != 0) {
        reader->ValidBytes = 0;
    } else if (reader->ValidBytes > reader->BufferSize) {
        // A host that claims more than it was asked for delivered the count asked.
        reader->ValidBytes = reader->BufferSize;
    }
    reader->Cursor = reader->Buffer + 1;
    if (reader->ValidBytes == 0) {
        reader->BytesLeft = -1;
        return kEndOfInput;
    }
    reader->BytesLeft = static_cast<int32_t>(reader->ValidBytes) - 1;
    return reader->Buffer[0];
}

uint16_t SeekBufferedInput(BufferedInput *reader, uint64_t position)
{
    if (position >= reader->BufferStart && position - reader->BufferStart < reader->ValidBytes) {
        const uint32_t index = static_cast<uint32_t>(position - reader->BufferStart);
        reader->BytesLeft = static_cast<int32_t>(reader->ValidBytes - index);
        reader->Cursor = reader->Buffer + index;
        return 0;
    }
    HostFile *file = reader->File;
    int32_t status;
    if (position <= UINT32_MAX) {
        reader->ValidBytes = 0;
        reader->BytesLeft = 0;
        status = file->Seek(file, 0, static_cast<uint32_t>(position));
    } else {
        // Only the 64-bit pair reaches this far; a host without it cannot go there, and
        // only the bytes kept just before the buffer are still at hand.
        if (file->GetInfo(file, TF_FILE_INFO_USE_64BIT, nullptr) != 0) {
            const uint64_t back = reader->BufferStart - position;
            if (position >= reader->BufferStart || back > reader->KeptBytes) {
                return TF_STATUS_FAILED;
            }
            reader->Cursor = reader->Buffer - back;
            reader->BytesLeft = static_cast<int32_t>(reader->ValidBytes + back);
            return 0;
        }
        reader->ValidBytes = 0;
        reader->BytesLeft = 0;
        status = file->Seek64(file, 0, static_cast<int64_t>(position));
    }
    reader->BufferStart = position;
    reader->KeptBytes = 0;
    return status == 0 ? 0 : TF_STATUS_FAILED;
}

void ReleaseBufferedInput(BufferedInput *reader)
{
    if (reader->Buffer != nullptr) {
        HeapRelease(reader->Buffer - kKeptCapacity);
    }
    HeapRelease(reader->Self);
}
