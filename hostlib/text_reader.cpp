// The text reader's UT* functions: the open over its rooms, and the segments of UTF-8 the
// sink collects, one read of the filter at a time, each segment with the start it was begun
// from (before the read, or at the break before it where the read goes on past breaks).
#include "text_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decode/decoders.h"
#include "last_error.h"
#include "open_readers.h"
#include "output_routines.h"
#include "value_mapper.h"

namespace {

// ---- Positions ----------------------------------------------------------

// The key of this reader's positions, made at its first use.
const PositionKey &Key(UTTextReader *reader)
{
    ReaderPositions &positions = reader->Positions;
    if (!positions.KeyMade) {
        positions.Key = MakePositionKey(FileIdentity(positions.Start.Bytes, positions.Start.Count),
                                        positions.KeyType, positions.KeyRequest);
        positions.KeyMade = true;
    }
    return positions.Key;
}

// Before a read: the filter's state and the mapper's carry, from which the read's first
// segment is positioned.
void SavePosition(UTTextReader *reader)
{
    if (Tracing(reader->Trace)) {
        TraceLine(reader->Trace, "> VwStreamTell, VwGetData");
    }
    SaveSegmentStart(&reader->Sink);
}

// True, with *fields, when position is one this reader could have handed out: its check
// and version hold for this reader's file, type and request, and every field is in range.
// The value mapper's carry is restored here (RestoreCarry checks it against the mapping);
// nothing is restored when false.
bool AcceptPosition(UTTextReader *reader, const UTTextPosition &position, PositionFields *fields)
{
    if (!DecodePosition(Key(reader), position, fields)) {
        SetLastError("not a position of this reader's file, type and request");
        return false;
    }
    if (!BlockFits(fields->Block, reader->Positions.OpenBlock)) {
        SetLastError("a position whose filter state this reader could not have saved");
        return false;
    }
    if (!RestoreCarry(&reader->Sink.Mapper, fields->Carry)) {
        SetLastError("a position whose pending text this reader's mapping could not have saved");
        return false;
    }
    return true;
}

// ---- Characters -------------------------------------------------------

// The code points of well-formed UTF-8: the bytes that are not continuation bytes
// (10xxxxxx). With SSE2 sixteen at a time: signed, the continuation bytes are those below
// 0xC0 (ASCII is above), each lane counting its own by subtracting the compare's -1, for at
// most 255 blocks before the lanes are summed; the last few bytes in the block of sixteen
// that ends with them, its lanes counted already masked off (a segment is often a line of
// a hundred bytes, whose last few had cost a byte loop more than its blocks). A text
// shorter than sixteen bytes eight at a time: in each byte of a word, bit 7 set and bit 6
// clear is a continuation byte: the word's bits 7 and its inverted bits 6 moved up to 7,
// anded, leave one bit a continuation byte, summed across the word by the multiplication.
uint64_t CountCharacters(const char *text, size_t length)
{
    uint64_t continuations = 0;
#if defined(__SSE2__)
    if (length >= 16) {
        const __m128i belowLead = _mm_set1_epi8(static_cast<char>(0xC0));
        const auto sum = [](__m128i counts) {
            const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
            return static_cast<uint64_t>(_mm_cvtsi128_si32(sums)) + static_cast<uint64_t>(_mm_extract_epi16(sums, 4));
        };
        const char *block = text;
        const char *const end = text + length;
        while (end - block >= 16) {
            __m128i counts = _mm_setzero_si128();
            const char *const stop = block + 16 * std::min<size_t>(static_cast<size_t>(end - block) / 16, 255);
            for (; block != stop; block += 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block));
                counts = _mm_sub_epi8(counts, _mm_cmplt_epi8(bytes, belowLead));
            }
            continuations += sum(counts);
        }
        if (block != end) {
            // Lane k of the block that ends the text is new where k >= 16 - (end - block).
            static constexpr uint8_t kLastLanes[32] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                                       0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i *>(end - 16));
            const __m128i fresh = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kLastLanes + (end - block)));
            continuations += sum(_mm_sub_epi8(_mm_setzero_si128(), _mm_and_si128(_mm_cmplt_epi8(last, belowLead), fresh)));
        }
        return length - continuations;
    }
#endif
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, text + i, 8);
        const uint64_t marks = word & (~word << 1) & kHigh;
        continuations += ((marks >> 7) * kOnes) >> 56;
    }
    for (; i < length; ++i) {
        continuations += (static_cast<uint8_t>(text[i]) & 0xC0) == 0x80 ? 1 : 0;
    }
    return length - continuations;
}

// ---- Open and release ---------------------------------------------------

void Release(UTTextReader *reader)
{
    if (reader->Filter.StreamOpen) {
        if (Tracing(reader->Trace)) {
            TraceLine(reader->Trace, "> VwStreamClose");
        }
        reader->Filter.Library.StreamClose(nullptr, reader->Filter.Proc);
    }
    if (reader->Filter.Proc != nullptr) {
        reader->Filter.Library.FreeProc(reader->Filter.Proc);
    }
    UnloadFilter(&reader->Filter.Library);
    CloseTextSink(&reader->Sink);
    if (reader->Source.OwnsFile && reader->Source.File != nullptr) {
        reader->Source.File->Close(reader->Source.File);
    }
    delete reader;
}

int32_t Open(UTTextReader *reader, const char *filterPath, FileTypeId type, CharSetId request, bool readAhead)
{
    int32_t status = LoadFilter(filterPath, &reader->Filter.Library);
    if (status != UT_OK) {
        return status;
    }
    if (!AnnouncesFileType(reader->Filter.Library, type)) {
        SetLastError("file type %u is not one the filter announces", type);
        return UT_ERR_TYPE;
    }
    status = OpenTextSink(&reader->Sink, Tracing(reader->Trace) ? &reader->Trace : nullptr);
    if (status != UT_OK) {
        return status;
    }
    OpenRequest open;
    status = DecideRequest(reader->Source.File, reader->Filter.Library, filterPath, type, request,
                           &reader->Decision, &open, &reader->Positions.Start);
    if (status != UT_OK) {
        return status;
    }
    FilterLibrary &filter = reader->Filter.Library;
    reader->Filter.Proc = filter.AllocProc();
    if (reader->Filter.Proc == nullptr) {
        SetLastError("the filter could not allocate an instance");
        return UT_ERR_MEMORY;
    }
    FilterProc *address = nullptr;
    filter.LocalUp(reader->Filter.Proc, &address, reader->Filter.Proc);
    InstallOutputRoutines(filter, reader->Filter.Proc, &reader->Sink);
    reader->Sink.Filter = &filter;
    reader->Sink.Proc = reader->Filter.Proc;

    HostFile *file = reader->Source.File;
    if (Tracing(reader->Trace)) {
        file = TraceFile(&reader->Source.Traced, file, &reader->Trace);
        TraceLine(reader->Trace, "> VwStreamOpen(type %u, request 0x%08X)", open.Type, open.FilterRequest);
    }
    OpenCharSetInfo info{0, open.FilterRequest, open.FilterRequest};
    if (filter.StreamOpen(file, open.Type, nullptr, &info, reader->Filter.Proc) != 0) {
        SetLastError("the filter could not open the stream (memory refused)");
        return UT_ERR_MEMORY;
    }
    reader->Filter.StreamOpen = true;
    if (Tracing(reader->Trace)) {
        TraceLine(reader->Trace, "> VwGetData");
    }
    filter.GetData(reader->Positions.OpenBlock, reader->Filter.Proc);
    reader->Positions.KeyType = open.Type;
    reader->Positions.KeyRequest = info.Requested;
    SettleDecision(&reader->Decision, open, info);
    status = OpenValueMapper(&reader->Sink.Mapper, reader->Decision.Reported);
    if (status != UT_OK) {
        return status;
    }
    if (!Tracing(reader->Trace)) {
        // The mapping is known now: from here on each value goes straight to its routine, or
        // the built-in filter's decoders write the text themselves.
        InstallMappedCharRoutine(filter, reader->Filter.Proc, reader->Sink);
        if (filter.BuiltIn) {
            reader->Filter.Direct = &DirectDecoders(reader->Sink.Mapper.Kind, true);  // until the first read
            reader->Sink.ReadAhead = readAhead && !reader->Sink.Batch;
        }
    }
    if (Tracing(reader->Trace)) {
        TraceLine(reader->Trace, "> VwStreamSection");
    }
    filter.StreamSection(nullptr, reader->Filter.Proc);
    return UT_OK;
}

// Segments to hand out: a new read of the filter when none is left queued. 1 when some are
// queued, 0 at the end (Done), or a failure (the reader then fails).
int32_t FillQueue(UTTextReader *reader)
{
    TextSink *sink = &reader->Sink;
    if (sink->QueueNext < sink->QueueCount) {
        return 1;
    }
    if (sink->SawEnd) {
        reader->Progress.Done = true;
        return 0;
    }
    ClearSinkRead(sink);
    SavePosition(reader);
    sink->RightToLeftThisRead = false;
    if (Tracing(reader->Trace)) {
        TraceLine(reader->Trace, "> VwStreamRead");
    }
    if (reader->Filter.Direct != nullptr) {
        ReadChunk(reader->Filter.Proc, *reader->Filter.Direct);
    } else {
        reader->Filter.Library.StreamRead(nullptr, reader->Filter.Proc);
    }
    if (reader->Progress.RightToLeft < 0) {
        reader->Progress.RightToLeft = sink->RightToLeftThisRead ? 1 : 0;
        if (reader->Filter.Direct != nullptr) {
            reader->Filter.Direct = &DirectDecoders(reader->Sink.Mapper.Kind, false);
        }
    }
    EndSinkRead(sink);
    if (sink->Text.Failed) {
        SetLastError("no memory for the text of a segment");
        return reader->Progress.Failure = UT_ERR_MEMORY;
    }
    if (sink->QueueCount == 0) {
        SetLastError("the filter's read delivered no segment");
        return reader->Progress.Failure = UT_ERR_FILTER;
    }
    return 1;
}

// How Next gives a positioned segment its position.
enum class PositionMode : uint8_t {
    Sealed,   // whole, as UTTextNext hands it out
    LaidOut,  // without its check, which the caller writes (SealPositions) before handing
              // it out: many checks computed together cost less than one each
    None,     // none: the segment has no position and nothing is encoded
};

// The position of the queued segment at index, as mode says: a read's first segment has
// one, and so has every segment read ahead. Gives whether it has one; *offset and
// *position are set either way (0 and zeros without one).
bool PositionOf(UTTextReader *reader, size_t index, PositionMode mode, uint64_t *offset, UTTextPosition *position)
{
    const TextSink &sink = reader->Sink;
    if ((index != 0 && !sink.ReadAhead) || mode == PositionMode::None) {
        *offset = 0;
        std::memset(position, 0, sizeof *position);
        return false;
    }
    const SegmentStart &start = sink.Queue[index].Start;
    *offset = BlockOffset(start.Block);
    if (mode == PositionMode::Sealed) {
        EncodePosition(Key(reader), start.Block, start.Carry, position);
    } else {
        LayOutPosition(start.Block, start.Carry, position);
    }
    return true;
}

// The next queued segment, or a new read of the filter when none is left, with its
// position as mode says.
int32_t Next(UTTextReader *reader, UTTextSegment *segment, PositionMode mode = PositionMode::Sealed)
{
    if (const int32_t status = FillQueue(reader); status <= 0) {
        return status;
    }
    const size_t index = TakeSegment(&reader->Sink, segment);
    segment->HasPosition = PositionOf(reader, index, mode, &segment->Offset, &segment->Position) ? 1 : 0;
    ++reader->Progress.Segments;
    return 1;
}

// The start of a call that hands out whole segments (UTTextNext, UTTextNextMany): refused
// once the reader has failed; what UTTextReadText had begun of a segment is dropped.
int32_t BeginWholeSegments(UTTextReader *reader)
{
    if (reader->Progress.Failure != UT_OK) {
        SetLastError("the reader failed earlier");
        return UT_ERR_CLOSED;
    }
    reader->Progress.PartLeft = 0;
    reader->Progress.NewlineOwed = false;
    return UT_OK;
}

}  // namespace

extern "C" {

int32_t UTTextOpen(HostFile *file, FileTypeId type, CharSetId request,
                   const UTTextOptions *options, UTTextReader **reader)
{
    const UTTextOptions none{};
    options = options != nullptr ? options : &none;
    const bool ownsFile = (options->Flags & UT_TEXT_OWN_FILE) != 0;
    if (reader != nullptr) {
        *reader = nullptr;
    }
    if (file == nullptr || reader == nullptr) {
        if (file != nullptr && ownsFile) {
            file->Close(file);
        }
        SetLastError("no file or no place for the reader");
        return UT_ERR_ARGUMENT;
    }
    UTTextReader *opened = new (std::nothrow) UTTextReader;
    if (opened == nullptr) {
        if (ownsFile) {
            file->Close(file);
        }
        SetLastError("no memory for a text reader");
        return UT_ERR_MEMORY;
    }
    opened->Source.File = file;
    opened->Source.OwnsFile = ownsFile;
    opened->Sink.Batch = (options->Flags & UT_TEXT_BATCH) != 0;
    opened->Positions.Unsealed = (options->Flags & UT_TEXT_UNSEALED_POSITIONS) != 0;
    opened->Trace = TraceLog{options->Trace, options->TraceUser};
    int32_t status = Open(opened, options->FilterPath, type, request, (options->Flags & UT_TEXT_READ_AHEAD) != 0);
    if (status == UT_OK && !AddOpenReader(opened)) {
        SetLastError("no memory for a text reader");
        status = UT_ERR_MEMORY;
    }
    if (status != UT_OK) {
        Release(opened);
        return status;
    }
    *reader = opened;
    return UT_OK;
}

int32_t UTTextOpenPath(const char *path, FileTypeId type, CharSetId request,
                       const UTTextOptions *options, UTTextReader **reader)
{
    if (reader != nullptr) {
        *reader = nullptr;
    }
    int32_t error = 0;
    HostFile *file = UTOpenFileHost(path, &error);
    if (file == nullptr) {
        SetLastError("%s: %s", path != nullptr ? path : "(null)", std::strerror(error));
        return UT_ERR_SYSTEM;
    }
    UTTextOptions owning = options != nullptr ? *options : UTTextOptions{};
    owning.Flags |= UT_TEXT_OWN_FILE;
    return UTTextOpen(file, type, request, &owning, reader);
}

int32_t UTTextNext(UTTextReader *reader, UTTextSegment *segment)
{
    if (reader == nullptr || segment == nullptr) {
        SetLastError("no reader or no segment");
        return UT_ERR_ARGUMENT;
    }
    if (const int32_t status = BeginWholeSegments(reader); status != UT_OK) {
        return status;
    }
    if (reader->Progress.Done) {
        return 0;
    }
    return Next(reader, segment);
}

int32_t UTTextNextText(UTTextReader *reader, const char **text, size_t *length)
{
    if (text != nullptr) {
        *text = nullptr;
    }
    if (length != nullptr) {
        *length = 0;
    }
    if (reader == nullptr || text == nullptr || length == nullptr) {
        SetLastError("no reader, no text or no length");
        return UT_ERR_ARGUMENT;
    }
    if (const int32_t status = BeginWholeSegments(reader); status != UT_OK) {
        return status;
    }
    if (reader->Progress.Done) {
        return 0;
    }
    if (const int32_t status = FillQueue(reader); status <= 0) {
        return status;
    }
    reader->Progress.Segments += TakeQueuedText(&reader->Sink, text, length);
    return 1;
}

int32_t UTTextNextMany(UTTextReader *reader, char *text, size_t capacity, size_t *length,
                       UTTextSegmentRecord *records, size_t recordCapacity, size_t *count)
{
    if (length != nullptr) {
        *length = 0;
    }
    if (count != nullptr) {
        *count = 0;
    }
    if (reader == nullptr || length == nullptr || count == nullptr || (text == nullptr && capacity > 0) ||
        records == nullptr || recordCapacity == 0) {
        SetLastError("no reader, no length or count, no text buffer or no room for records");
        return UT_ERR_ARGUMENT;
    }
    if (const int32_t status = BeginWholeSegments(reader); status != UT_OK) {
        return status;
    }
    size_t used = 0;
    uint64_t characters = 0;
    size_t filled = 0;
    // The records' positions are laid out as they come and sealed in groups (unless the
    // caller seals the ones it wants).
    constexpr size_t kSealedTogether = 8;
    const bool seal = !reader->Positions.Unsealed;
    UTTextPosition *unsealed[kSealedTogether];
    size_t waiting = 0;
    TextSink *sink = &reader->Sink;
    bool full = false;  // the next segment's text does not fit
    // The queued segments, one by one as UTTextNext takes them, with a read of the filter
    // each time the queue is empty.
    while (!full && filled < recordCapacity && !reader->Progress.Done) {
        if (const int32_t status = FillQueue(reader); status < 0) {
            *length = 0;
            return status;
        } else if (status == 0) {
            break;
        }
        for (; filled < recordCapacity && sink->QueueNext < sink->QueueCount; ++sink->QueueNext) {
            const SegmentRecord &queued = sink->Queue[sink->QueueNext];
            const size_t bytes = queued.End - queued.Begin;
            if (bytes > capacity - used) {
                // It stays the next segment, its position with it.
                if (filled == 0) {
                    *length = bytes;
                    SetLastError("a segment of %zu bytes does not fit in %zu", bytes, capacity);
                    return UT_ERR_ARGUMENT;
                }
                full = true;
                break;
            }
            UTTextSegmentRecord &record = records[filled++];
            record.TextOffset = used;
            record.TextLength = bytes;
            record.CharOffset = characters;
            record.CharLength = CountCharacters(sink->Text.Data + queued.Begin, bytes);
            record.Break = queued.Break;
            record.Reserved = 0;
            record.HasPosition =
                PositionOf(reader, sink->QueueNext, PositionMode::LaidOut, &record.Offset, &record.Position) ? 1 : 0;
            if (bytes > 0) {
                std::memcpy(text + used, sink->Text.Data + queued.Begin, bytes);
            }
            used += bytes;
            characters += record.CharLength;
            ++reader->Progress.Segments;
            if (record.HasPosition && seal) {
                unsealed[waiting++] = &record.Position;
                if (waiting == kSealedTogether) {
                    SealPositions(Key(reader), unsealed, waiting);
                    waiting = 0;
                }
            }
        }
    }
    if (waiting > 0) {
        SealPositions(Key(reader), unsealed, waiting);
    }
    *length = used;
    *count = filled;
    return filled > 0 ? 1 : 0;
}

int32_t UTTextReadText(UTTextReader *reader, char *buffer, size_t capacity, size_t *length)
{
    if (length != nullptr) {
        *length = 0;
    }
    if (reader == nullptr || buffer == nullptr || length == nullptr || capacity == 0) {
        SetLastError("no reader, no buffer or no room");
        return UT_ERR_ARGUMENT;
    }
    if (reader->Progress.Failure != UT_OK) {
        SetLastError("the reader failed earlier");
        return UT_ERR_CLOSED;
    }
    size_t used = 0;
    while (used < capacity) {
        if (reader->Progress.PartLeft == 0) {
            if (reader->Progress.NewlineOwed) {
                buffer[used++] = '\n';
                reader->Progress.NewlineOwed = false;
                continue;
            }
            if (reader->Progress.Done) {
                break;
            }
            UTTextSegment segment;
            const int32_t status = Next(reader, &segment, PositionMode::None);
            if (status < 0) {
                return status;
            }
            if (status == 0) {
                break;
            }
            reader->Progress.PartText = segment.Text;
            reader->Progress.PartLeft = segment.Length;
            reader->Progress.NewlineOwed = segment.Break == UT_BREAK_PARAGRAPH;
            continue;
        }
        const size_t take = reader->Progress.PartLeft < capacity - used ? reader->Progress.PartLeft : capacity - used;
        std::memcpy(buffer + used, reader->Progress.PartText, take);
        reader->Progress.PartText += take;
        reader->Progress.PartLeft -= take;
        used += take;
    }
    *length = used;
    return used > 0 ? 1 : 0;
}

int32_t UTTextConvert(HostFile *file, FileTypeId type, CharSetId request, const UTTextOptions *options,
                      char *buffer, size_t capacity, size_t *length, UTTextInfo *info)
{
    if (length != nullptr) {
        *length = 0;
    }
    UTTextOptions batched = options != nullptr ? *options : UTTextOptions{};
    batched.Flags |= UT_TEXT_BATCH;
    if (file == nullptr || length == nullptr || (buffer == nullptr && capacity > 0)) {
        if (file != nullptr && (batched.Flags & UT_TEXT_OWN_FILE) != 0) {
            file->Close(file);
        }
        SetLastError("no file, no length or no buffer");
        return UT_ERR_ARGUMENT;
    }
    UTTextReader *reader = nullptr;
    int32_t status = UTTextOpen(file, type, request, &batched, &reader);
    if (status != UT_OK) {
        return status;
    }
    size_t used = 0;
    size_t more = 0;
    while (status >= 0) {
        size_t got = 0;
        if (used < capacity) {
            status = UTTextReadText(reader, buffer + used, capacity - used, &got);
            used += got;
        } else {
            // Full: the rest is counted, so that the caller knows the size it needs.
            char scratch[4096];
            status = UTTextReadText(reader, scratch, sizeof scratch, &got);
            more += got;
        }
        if (status == 0) {
            break;
        }
    }
    if (status >= 0 && info != nullptr) {
        UTTextGetInfo(reader, info);
    }
    UTTextClose(reader);
    if (status < 0) {
        *length = 0;
        return status;
    }
    *length = used + more;
    if (more > 0) {
        SetLastError("the text needs %zu bytes, more than the %zu given", used + more, capacity);
        return UT_ERR_ARGUMENT;
    }
    return UT_OK;
}

int32_t UTTextSeek(UTTextReader *reader, const UTTextPosition *position)
{
    if (reader == nullptr || position == nullptr) {
        SetLastError("no reader or no position");
        return UT_ERR_ARGUMENT;
    }
    if (reader->Progress.Failure != UT_OK) {
        SetLastError("the reader failed earlier");
        return UT_ERR_CLOSED;
    }
    PositionFields fields;
    if (!AcceptPosition(reader, *position, &fields)) {
        return UT_ERR_ARGUMENT;
    }
    if (Tracing(reader->Trace)) {
        TraceLine(reader->Trace, "> VwSetData, VwStreamSeek");
    }
    reader->Filter.Library.SetData(fields.Block, reader->Filter.Proc);
    const uint16_t sought = reader->Filter.Library.StreamSeek(nullptr, reader->Filter.Proc);
    ForgetSinkQueue(&reader->Sink);
    reader->Progress.Done = false;
    reader->Progress.PartLeft = 0;
    reader->Progress.NewlineOwed = false;
    if (sought != 0) {
        SetLastError("the file refused to seek to the position");
        return UT_ERR_SEEK;
    }
    return UT_OK;
}

int32_t UTTextGetPositionKey(UTTextReader *reader, UTTextPositionKey *key)
{
    if (reader == nullptr || key == nullptr) {
        SetLastError("no reader or no key");
        return UT_ERR_ARGUMENT;
    }
    StorePositionKey(Key(reader), key->Bytes);
    return UT_OK;
}

int32_t UTTextSealPosition(const UTTextPositionKey *key, UTTextPosition *position)
{
    if (key == nullptr || position == nullptr) {
        SetLastError("no key or no position");
        return UT_ERR_ARGUMENT;
    }
    SealPositions(LoadPositionKey(key->Bytes), &position, 1);
    return UT_OK;
}

int32_t UTTextGetInfo(const UTTextReader *reader, UTTextInfo *info)
{
    if (reader == nullptr || info == nullptr) {
        SetLastError("no reader or no info");
        return UT_ERR_ARGUMENT;
    }
    const OpenDecision &decision = reader->Decision;
    *info = UTTextInfo{decision.FileType,
                       decision.Requested,
                       decision.Reported,
                       decision.Guessed ? 1 : 0,
                       decision.Guessed ? decision.Guess.Name : "",
                       decision.Decoder,
                       decision.Detected,
                       reader->Progress.RightToLeft,
                       reader->Progress.Segments,
                       reader->Sink.Mapper.Replacements};
    return UT_OK;
}

int32_t UTTextGetGuess(const UTTextReader *reader, UTGuess *guess)
{
    if (reader == nullptr || guess == nullptr || !reader->Decision.Guessed) {
        SetLastError("the reader made no guess");
        return UT_ERR_ARGUMENT;
    }
    *guess = reader->Decision.Guess;
    return UT_OK;
}

void UTTextClose(UTTextReader *reader)
{
    if (reader != nullptr && RemoveOpenReader(reader)) {
        Release(reader);
    }
}

}  // extern "C"
