// The stream's buffered byte reader over the host's file object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textfilter/textfilter.h"

// What Next byte gives at the end of the input; a byte is 0 to 255, so the two never meet.
inline constexpr uint16_t kEndOfInput = 0xFFFF;

struct BufferedInput {
    int32_t BytesLeft;      // buffered bytes from the cursor on; negative when used up
    uint32_t ValidBytes;    // bytes the last read placed in the buffer
    uint64_t BufferStart;   // file offset of the buffer's first byte
    const uint8_t *Cursor;  // next byte to hand out
    HostFile *File;         // not owned
    BufferedInput *Self;    // the address the heap gave; Release goes through it
    uint8_t *Buffer;        // owned, kKeptCapacity bytes into its heap block
    uint32_t BufferSize;
    uint32_t KeptBytes;     // file bytes just before BufferStart, held before Buffer
};

// How far back a reader can still step without the host: at least the right-to-left
// tests' sample (200 UTF-8 sequences of up to six bytes). The bytes are kept only where
// no host call could bring them back: beyond 4 GiB, for a host without the 64-bit pair.
inline constexpr uint32_t kKeptCapacity = 2048;

// Buffer sizes in KB: the default when option 111 is unset or 0, and the most taken.
inline constexpr uint32_t kDefaultBufferKb = 2;
inline constexpr uint32_t kMaximumBufferKb = 65536;

// A new reader on file, or null when the heap refuses the record or its buffer.
BufferedInput *CreateBufferedInput(HostFile *file);

// Refills the buffer from the file and gives its first byte, or kEndOfInput.
uint16_t RefillBufferedInput(BufferedInput *reader);

// The next byte, or kEndOfInput. The common path is a decrement, a test and a load.
inline uint16_t NextByte(BufferedInput *reader)
{
    if (--reader->BytesLeft >= 0) {
        return *reader->Cursor++;
    }
    return RefillBufferedInput(reader);
}

// The bytes Next byte would hand out before its next refill, for loops that take them
// straight from the buffer: [Begin, End). Taking them is TakeBuffered, which leaves the
// reader exactly as that many Next bytes would.
struct BufferedSpan {
    const uint8_t *Begin;
    const uint8_t *End;
};

inline BufferedSpan Buffered(const BufferedInput *reader)
{
    const size_t left = reader->BytesLeft > 0 ? static_cast<size_t>(reader->BytesLeft) : 0;
    return BufferedSpan{reader->Cursor, reader->Cursor + left};
}

// Takes the span's bytes up to (not including) next.
inline void TakeBuffered(BufferedInput *reader, const uint8_t *next)
{
    reader->BytesLeft -= static_cast<int32_t>(next - reader->Cursor);
    reader->Cursor = next;
}

// The file offset of the next byte to hand out; one past the end after an end answer.
inline uint64_t ReaderPosition(const BufferedInput *reader)
{
    return reader->BufferStart + reader->ValidBytes - static_cast<int64_t>(reader->BytesLeft);
}

// Moves to offset position: inside the buffer without a host call, otherwise through the
// host's Seek (Seek64 from 4 GiB on). Beyond 4 GiB a host without the 64-bit pair cannot
// seek: a position among the kept bytes is served from them, any other is refused.
// Gives 0, or TF_STATUS_FAILED when the host refuses.
uint16_t SeekBufferedInput(BufferedInput *reader, uint64_t position);

// Goes back to position, where bytes already handed out begin, so that Next byte gives
// them again. Where they are no longer held and the host refuses the seek (beyond 4 GiB,
// after a refill whose code 24 did not answer 0 and kept nothing), the reader goes there at
// its next refill instead: through the 64-bit pair if the host offers it then, or the input
// ends there. It never goes on from where it was, which would skip the bytes.
inline void ReturnToBufferedInput(BufferedInput *reader, uint64_t position)
{
    if (SeekBufferedInput(reader, position) != 0) {
        reader->BufferStart = position;
        reader->ValidBytes = 0;
        reader->BytesLeft = 0;
        reader->KeptBytes = 0;
    }
}

// Steps back count bytes, so that the next count Next bytes give the same answers again.
inline void PutBack(BufferedInput *reader, uint64_t count)
{
    ReturnToBufferedInput(reader, ReaderPosition(reader) - count);
}

// Releases the buffer and the record. The file is not touched.
void ReleaseBufferedInput(BufferedInput *reader);
