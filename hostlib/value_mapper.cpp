#include "value_mapper.h"

#include <cerrno>

#include "last_error.h"
#include "registry.h"
#include "textfilter/textfilter-host.h"

namespace {

bool IsHighSurrogate(uint16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(uint16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

void DropFirstPending(ValueMapper *mapper)
{
    for (int i = 1; i < mapper->PendingCount; ++i) {
        mapper->Pending[i - 1] = mapper->Pending[i];
    }
    --mapper->PendingCount;
}

// Converts the waiting bytes, a character at a time. The converter is trusted only for
// whether a character is complete, invalid or incomplete, never for where it stopped:
// output is kept only when all the waiting bytes converted. An invalid start, or an
// incomplete one that will get no more bytes (final), is one U+FFFD for its first byte;
// the bytes after it are tried again.
void DrainStream(ValueMapper *mapper, bool final, TextBuffer *text)
{
    while (mapper->PendingCount > 0) {
        char in[sizeof mapper->Pending];
        for (int i = 0; i < mapper->PendingCount; ++i) {
            in[i] = static_cast<char>(mapper->Pending[i]);
        }
        char *inAt = in;
        size_t inLeft = mapper->PendingCount;
        char out[32];
        char *outAt = out;
        size_t outLeft = sizeof out;
        const size_t result = iconv(mapper->Stream, &inAt, &inLeft, &outAt, &outLeft);
        const int error = errno;
        iconv(mapper->Stream, nullptr, nullptr, nullptr, nullptr);
        if (result != static_cast<size_t>(-1) && inLeft == 0) {
            AppendBytes(text, out, sizeof out - outLeft);
            mapper->PendingCount = 0;
            return;
        }
        if (result == static_cast<size_t>(-1) && error == EINVAL && !final &&
            mapper->PendingCount < sizeof mapper->Pending) {
            return;  // the rest of the character is still to come
        }
        Replace(mapper, text);
        DropFirstPending(mapper);
    }
}

}  // namespace

int32_t OpenValueMapper(ValueMapper *mapper, CharSetId reported)
{
    *mapper = ValueMapper{};
    const CharSetRow *row = FindCharSetRow(reported);
    if (row == nullptr) {
        SetLastError("no mapping to Unicode is known for character set 0x%08X", reported);
        return UT_ERR_CHARSET;
    }
    mapper->Kind = row->Mapping;
    switch (row->Mapping) {
    case kMapUnicode: return UT_OK;
    case kMapStream:
        mapper->Stream = iconv_open("UTF-8", row->Converter);
        if (mapper->Stream == reinterpret_cast<iconv_t>(-1)) {
            SetLastError("glibc iconv has no converter '%s' for %s", row->Converter, row->Name);
            return UT_ERR_CHARSET;
        }
        return UT_OK;
    case kMapNone:
        SetLastError("no mapping to Unicode is known for %s (0x%08X)", row->Name, reported);
        return UT_ERR_CHARSET;
    default:
        const ValueTable *table = TableFor(*row);
        mapper->Utf8 = table != nullptr ? table->Utf8 : nullptr;
        return table != nullptr ? UT_OK : UT_ERR_CHARSET;
    }
}

void CloseValueMapper(ValueMapper *mapper)
{
    if (mapper->Stream != reinterpret_cast<iconv_t>(-1)) {
        iconv_close(mapper->Stream);
    }
    *mapper = ValueMapper{};
}

void MapSurrogateValue(ValueMapper *mapper, uint16_t value, TextBuffer *text)
{
    if (mapper->HighSurrogate != 0) {
        if (IsLowSurrogate(value)) {
            AppendCodePoint(text, 0x10000 + ((mapper->HighSurrogate - 0xD800u) << 10) +
                                      (value - 0xDC00u));
            mapper->HighSurrogate = 0;
            return;
        }
        mapper->HighSurrogate = 0;
        Replace(mapper, text);
    }
    if (IsHighSurrogate(value)) {
        mapper->HighSurrogate = value;
    } else if (IsLowSurrogate(value)) {
        Replace(mapper, text);
    } else {
        AppendCodePoint(text, value);
    }
}

void MapStreamValue(ValueMapper *mapper, uint16_t value, TextBuffer *text)
{
    if (value > 0xFF) {
        // A two-byte code from an escape sequence: not a byte of this set.
        DrainStream(mapper, true, text);
        Replace(mapper, text);
        return;
    }
    mapper->Pending[mapper->PendingCount++] = static_cast<uint8_t>(value);
    DrainStream(mapper, false, text);
}

void EndRun(ValueMapper *mapper, bool carryOver, TextBuffer *text)
{
    if (carryOver) {
        return;
    }
    if (mapper->HighSurrogate != 0) {
        mapper->HighSurrogate = 0;
        Replace(mapper, text);
    }
    if (mapper->PendingCount > 0) {
        DrainStream(mapper, true, text);
    }
}

MapperCarry SaveCarry(const ValueMapper *mapper)
{
    MapperCarry carry{mapper->HighSurrogate, mapper->PendingCount, {}};
    for (int i = 0; i < 4; ++i) {
        carry.Pending[i] = mapper->Pending[i];
    }
    return carry;
}

bool RestoreCarry(ValueMapper *mapper, const MapperCarry &carry)
{
    // A full array of waiting bytes is never kept: the next value would be written past it.
    const bool pendingFits = carry.PendingCount == 0 ||
                             (mapper->Kind == kMapStream && carry.PendingCount < sizeof mapper->Pending);
    const bool surrogateFits = carry.HighSurrogate == 0 ||
                               (mapper->Kind == kMapUnicode && IsHighSurrogate(carry.HighSurrogate));
    if (!pendingFits || !surrogateFits) {
        return false;
    }
    mapper->HighSurrogate = carry.HighSurrogate;
    mapper->PendingCount = carry.PendingCount;
    for (size_t i = 0; i < sizeof mapper->Pending; ++i) {
        mapper->Pending[i] = i < carry.PendingCount ? carry.Pending[i] : 0;
    }
    return true;
}
