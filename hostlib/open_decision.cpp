// The open decision: the file's start, the guess, the request the filter is given, and the
// words that describe what it chose.
#include "open_decision.h"

#include <cstdlib>

#include "charset_guess.h"
#include "charset_resolver.h"
#include "last_error.h"
#include "registry.h"

namespace {

// Reads up to size bytes from the start of the host's file, and goes back to the start.
// Asks again only while fewer than enough have come, so that a pipe's first line is not held
// back waiting for more than the open needs.
uint32_t ReadStart(HostFile *file, uint8_t *bytes, uint32_t size, uint32_t enough)
{
    uint32_t total = 0;
    if (file->Seek(file, 0, 0) != 0) {
        return 0;
    }
    while (total < size && total < enough) {
        uint32_t delivered = 0;
        if (file->Read(file, bytes + total, size - total, &delivered) != 0 || delivered == 0) {
            break;
        }
        total += delivered < size - total ? delivered : size - total;
    }
    file->Seek(file, 0, 0);
    return total;
}

// What the start of a file shows: a byte-order mark, or UTF-16's zero-byte pattern in its
// first sixteen bytes (bytes past the end count as non-zero).
ByteOrderSign ReadByteOrderSign(const uint8_t *bytes, uint32_t count)
{
    if (count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        return ByteOrderSign::Utf16BeMark;
    }
    if (count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        return ByteOrderSign::Utf16LeMark;
    }
    if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        return ByteOrderSign::Utf8Mark;
    }
    bool evenZero = true;
    bool oddZero = true;
    for (uint32_t i = 0; i < kStartBytes; ++i) {
        const bool zero = i < count && bytes[i] == 0;
        (i % 2 == 0 ? evenZero : oddZero) &= zero;
    }
    if (evenZero != oddZero) {
        return evenZero ? ByteOrderSign::Utf16BeZeros : ByteOrderSign::Utf16LeZeros;
    }
    return ByteOrderSign::None;
}

void DescribeDecision(OpenDecision *decision, ByteOrderSign sign)
{
    const bool unicode = decision->Reported == TF_CHARSET_UTF16;
    if (!unicode) {
        sign = ByteOrderSign::None;  // the filter found nothing: the request decided
    }
    switch (sign) {
    case ByteOrderSign::Utf8Mark: decision->Detected = "UTF-8 byte-order mark"; decision->Decoder = "UTF-8"; return;
    case ByteOrderSign::Utf16LeMark: decision->Detected = "UTF-16LE byte-order mark"; decision->Decoder = "UTF-16LE"; return;
    case ByteOrderSign::Utf16BeMark: decision->Detected = "UTF-16BE byte-order mark"; decision->Decoder = "UTF-16BE"; return;
    case ByteOrderSign::Utf16LeZeros: decision->Detected = "UTF-16LE zero-byte pattern"; decision->Decoder = "UTF-16LE"; return;
    case ByteOrderSign::Utf16BeZeros: decision->Detected = "UTF-16BE zero-byte pattern"; decision->Decoder = "UTF-16BE"; return;
    case ByteOrderSign::None: break;
    }
    decision->Detected = "none";
    if (unicode) {
        const CharSetRow *requested = FindCharSetRow(decision->Requested);
        const uint16_t traits = requested != nullptr ? requested->Traits : 0;
        decision->Decoder = (traits & kTraitUtf8) != 0            ? "UTF-8"
                            : (traits & kTraitBigEndian) != 0     ? "UTF-16BE"
                                                                  : "UTF-16LE";
        return;
    }
    const CharSetRow *row = FindCharSetRow(decision->Reported);
    const ExtraCharSet *extra = row == nullptr ? FindExtraCharSet(decision->Reported) : nullptr;
    const CharSetRow *asked = extra != nullptr ? FindCharSetRow(extra->FilterRequest) : row;
    const uint16_t traits = asked != nullptr ? asked->Traits : 0;
    if ((traits & kTraitEbcdic) != 0) {
        decision->Decoder = "EBCDIC";
    } else if ((traits & kTraitSevenBit) != 0) {
        decision->Decoder = "seven-bit lines";
    } else if ((traits & kTraitDoubleByte) != 0 || (row != nullptr && row->Mapping == kMapIcuJis)) {
        decision->Decoder = "double-byte lines";
    } else {
        decision->Decoder = "single-byte lines";
    }
}

}  // namespace

int32_t DecideRequest(HostFile *file, const FilterLibrary &filter, const char *filterPath, FileTypeId type,
                      CharSetId request, OpenDecision *decision, OpenRequest *open, FileStart *start)
{
    if (request == 0) {
        request = UTCharSetFromFileID(type);
    }
    // The start of the file: its first sixteen bytes tell what the open will find there;
    // an unidentified file with no request is guessed from its first 64 KB.
    // Without a guess the start is read straight into *start.
    const bool guess = request == 0 && type == TF_FILE_UNIDENTIFIED;
    uint8_t *bytes = start->Bytes;
    if (guess) {
        bytes = static_cast<uint8_t *>(std::malloc(kGuessBytes));
        if (bytes == nullptr) {
            SetLastError("no memory for a sample of the file");
            return UT_ERR_MEMORY;
        }
    }
    const uint32_t count = ReadStart(file, bytes, guess ? kGuessBytes : kIdentityBytes,
                                     guess ? kGuessBytes : kStartBytes);
    const ByteOrderSign found = ReadByteOrderSign(bytes, count);
    start->Count = count < kIdentityBytes ? count : kIdentityBytes;
    if (guess) {
        // Opened as the guess says: its type (an EBCDIC page's own type, the Unicode type)
        // and its set as the request.
        GuessSample(bytes, count, filterPath, &decision->Guess);
        decision->Guessed = true;
        request = decision->Guess.CharSet;
        if (decision->Guess.FileType != TF_FILE_UNIDENTIFIED && AnnouncesFileType(filter, decision->Guess.FileType)) {
            type = decision->Guess.FileType;
        }
        std::memcpy(start->Bytes, bytes, start->Count);
        std::free(bytes);
    }

    // A set beyond the registry's rows: the filter is asked for a row whose handling leaves
    // the set's bytes as they are, and what it delivers is mapped as the named set.
    // The three types whose own set the filter keeps whatever the request read as that set.
    const bool typeKeepsItsSet =
        type == TF_FILE_EBCDIC_TEXT || type == TF_FILE_UNICODE || type == TF_FILE_UTF8;
    const ExtraCharSet *asked = FindExtraCharSet(request);
    const CharSetId filterRequest = asked != nullptr ? asked->FilterRequest : request;
    *open = OpenRequest{type, request, filterRequest, !typeKeepsItsSet && asked != nullptr, found};
    return UT_OK;
}

void SettleDecision(OpenDecision *decision, const OpenRequest &open, const OpenCharSetInfo &info)
{
    decision->FileType = open.Type;
    decision->Requested = info.Requested;
    decision->Reported = info.Reported;
    // Where the filter took the request in the set's place (no type overrode it, no mark
    // chose UTF-16), the reader says the set that was asked for.
    if (open.MappedAsRequest && info.Requested == open.FilterRequest) {
        decision->Requested = open.Request;
    }
    if (open.MappedAsRequest && info.Reported == open.FilterRequest) {
        decision->Reported = open.Request;
    }
    DescribeDecision(decision, open.Sign);
}
