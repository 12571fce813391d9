#include "value_mapper.h"

#include <unicode/ucnv.h>

#include <cerrno>

#include "charset_resolver.h"

#include <unicode/utf16.h>

#include <cstring>

#include "last_error.h"
#include "registry.h"
#include "sequence_table.h"
#include "textfilter/textfilter-host.h"

namespace {

// A character's UTF-8 of two bytes (U+0080-U+07FF) and of three (U+0800-U+FFFF, no
// surrogate), packed in memory order in a word.
inline uint32_t TwoByteUtf8(uint32_t c)
{
    return (0xC0 | c >> 6) | (0x80 | (c & 0x3F)) << 8;
}

// The three-byte form as two halves looked up, one by the character's high byte and one by
// its low byte, OR'ed: the high byte gives the lead and four bits of the second byte, the
// low byte the second byte's last two bits and the third byte.
struct ThreeByteHalves {
    uint32_t High[256];
    uint32_t Low[256];
};
inline constexpr ThreeByteHalves kThreeByteHalves = [] {
    ThreeByteHalves halves{};
    for (uint32_t b = 0; b < 256; ++b) {
        halves.High[b] = (0xE0 | b >> 4) | (0x80 | (b & 0x0F) << 2) << 8 | 0x80u << 16;
        halves.Low[b] = (b >> 6) << 8 | (b & 0x3F) << 16;
    }
    return halves;
}();

inline uint32_t ThreeByteUtf8(uint32_t c)
{
    return kThreeByteHalves.High[c >> 8 & 0xFF] | kThreeByteHalves.Low[c & 0xFF];
}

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

// glibc's converters give their own code points (WCHAR_T, one step from the set where
// UTF-8 takes a second): what UTF-8 cannot carry is no character. The characters' UTF-8 at
// the end of the text, up to the first code point that is no character; gives how many
// were written (all of them, or where memory is refused none).
size_t AppendCharacters(const char32_t *chars, size_t count, TextBuffer *text)
{
    if (!ReserveText(text, 4 * count)) {
        return 0;
    }
    // Each character's bytes stored as one word (the room is four bytes a character); a
    // run of ASCII and a run of three-byte characters below the surrogates (most CJK text)
    // each in a loop of its own, whose branch the processor foresees.
    char *out = text->Data + text->Size;
    size_t i = 0;
    for (; i < count; ++i) {
        for (; i < count && chars[i] - 0x800u < 0xD000u; ++i) {
            const uint32_t word = ThreeByteUtf8(chars[i]);
            std::memcpy(out, &word, 4);
            out += 3;
        }
        for (; i < count && chars[i] < 0x80; ++i) {
            *out++ = static_cast<char>(chars[i]);
        }
        if (i == count) {
            break;
        }
        const uint32_t c = chars[i];
        uint32_t word;
        size_t length;
        if (c < 0x80) {
            word = c;
            length = 1;
        } else if (c < 0x800) {
            word = TwoByteUtf8(c);
            length = 2;
        } else if (c < 0x10000 && (c < 0xD800 || c > 0xDFFF)) {
            word = ThreeByteUtf8(c);
            length = 3;
        } else if (IsUnicodeCharacter(c)) {
            word = (0xF0 | c >> 18) | (0x80 | (c >> 12 & 0x3F)) << 8 | (0x80 | (c >> 6 & 0x3F)) << 16 |
                   (0x80 | (c & 0x3F)) << 24;
            length = 4;
        } else {
            break;
        }
        std::memcpy(out, &word, 4);
        out += length;
    }
    text->Size = static_cast<size_t>(out - text->Data);
    return i;
}

// ICU's UTF-16 units at the end of the text: a surrogate pair joined even where its halves
// come from two characters' bytes (CESU-8 writes each half as a character of its own), the
// high one waiting in the mapper for the next unit as in UTF-16 text; a lone one U+FFFD.
void AppendUnits(ValueMapper *mapper, const UChar *units, size_t count, TextBuffer *text)
{
    for (size_t i = 0; i < count; ++i) {
        if (mapper->HighSurrogate != 0 || (units[i] >= 0xD800 && units[i] <= 0xDFFF)) {
            MapSurrogateValue(mapper, units[i], text);
        } else {
            AppendBasicCodePoint(text, units[i]);
        }
    }
}

// Where the bytes of the first count characters the converter gives from bytes end: the
// start of what follows them. glibc's converters do not all leave the input where a refused
// sequence begins (UHC's takes 0xA2 0xE8 before refusing it), so it is found so.
const uint8_t *AfterCharacters(ValueMapper *mapper, const uint8_t *bytes, const uint8_t *end, size_t count)
{
    char32_t chars[512];
    char *again = const_cast<char *>(reinterpret_cast<const char *>(bytes));
    size_t againLeft = static_cast<size_t>(end - bytes);
    char *out = reinterpret_cast<char *>(chars);
    size_t outLeft = count * sizeof chars[0];
    iconv(mapper->Stream, nullptr, nullptr, nullptr, nullptr);
    if (count > 0) {
        iconv(mapper->Stream, &again, &againLeft, &out, &outLeft);
        iconv(mapper->Stream, nullptr, nullptr, nullptr, nullptr);
    }
    return reinterpret_cast<const uint8_t *>(again);
}

// A run of bytes through the converter at once, from its initial state: its characters one
// after the other, as the converter gives each when its bytes complete; a sequence it
// refuses (or that gives a code point that is no character) is one U+FFFD for its first
// byte, and the run goes on after that byte. Each gives where it stopped: the end, the
// start of a character that the end cuts (fewer bytes than Pending holds), or where memory
// was refused (text->Failed). The waiting bytes of a mapper go the same way (DrainStream),
// so that bytes handed over one at a time and in runs give the same text.
const uint8_t *MapGlibcRun(ValueMapper *mapper, const uint8_t *bytes, const uint8_t *end, TextBuffer *text)
{
    char32_t chars[512];
    while (bytes < end) {
        char *in = const_cast<char *>(reinterpret_cast<const char *>(bytes));
        size_t inLeft = static_cast<size_t>(end - bytes);
        char *out = reinterpret_cast<char *>(chars);
        size_t outLeft = sizeof chars;
        const size_t result = iconv(mapper->Stream, &in, &inLeft, &out, &outLeft);
        const int error = errno;
        const size_t produced = (sizeof chars - outLeft) / sizeof chars[0];
        const size_t written = AppendCharacters(chars, produced, text);
        if (written < produced) {
            if (text->Failed) {
                iconv(mapper->Stream, nullptr, nullptr, nullptr, nullptr);
                return bytes;
            }
            // Where the one that is no character began: after the bytes of those before it.
            bytes = AfterCharacters(mapper, bytes, end, written);
            Replace(mapper, text);
            ++bytes;
            continue;
        }
        if (result != static_cast<size_t>(-1)) {
            // Nothing is held back by such a converter; were something, it is given here.
            out = reinterpret_cast<char *>(chars);
            outLeft = sizeof chars;
            iconv(mapper->Stream, nullptr, nullptr, &out, &outLeft);
            AppendCharacters(chars, (sizeof chars - outLeft) / sizeof chars[0], text);
            return reinterpret_cast<const uint8_t *>(in);
        }
        if (error == E2BIG) {
            bytes = reinterpret_cast<const uint8_t *>(in);
            continue;
        }
        if (error == EILSEQ) {
            // The refused sequence begins after the characters given before it.
            bytes = AfterCharacters(mapper, bytes, end, produced);
            Replace(mapper, text);
            ++bytes;
            continue;
        }
        bytes = reinterpret_cast<const uint8_t *>(in);
        iconv(mapper->Stream, nullptr, nullptr, nullptr, nullptr);
        if (error == EINVAL && static_cast<size_t>(end - bytes) < sizeof mapper->Pending) {
            return bytes;  // the rest of a character is still to come
        }
        Replace(mapper, text);
        ++bytes;
    }
    return bytes;
}

// ICU's converter takes the run whole and gives back the bytes of a sequence it refuses or
// finds cut at the end (ucnv_getInvalidChars), which begin where the sequence began.
const uint8_t *MapIcuRun(ValueMapper *mapper, const uint8_t *bytes, const uint8_t *end, TextBuffer *text)
{
    UChar units[512];
    while (bytes < end) {
        const char *source = reinterpret_cast<const char *>(bytes);
        UChar *target = units;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(mapper->Icu, &target, units + 512, &source, reinterpret_cast<const char *>(end),
                       nullptr, true, &status);
        AppendUnits(mapper, units, static_cast<size_t>(target - units), text);
        const uint8_t *const stopped = reinterpret_cast<const uint8_t *>(source);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            bytes = stopped;
            continue;
        }
        if (U_SUCCESS(status)) {
            return end;
        }
        char invalid[32];
        int8_t invalidLength = sizeof invalid;
        UErrorCode asked = U_ZERO_ERROR;
        ucnv_getInvalidChars(mapper->Icu, invalid, &invalidLength, &asked);
        ucnv_reset(mapper->Icu);
        const uint8_t *begun = stopped - invalidLength;
        if (U_FAILURE(asked) || invalidLength <= 0 || begun < bytes) {
            begun = stopped > bytes ? stopped - 1 : bytes;  // not known: its last byte taken
        }
        if (status == U_TRUNCATED_CHAR_FOUND && end - begun < static_cast<ptrdiff_t>(sizeof mapper->Pending)) {
            return begun;  // the rest of a character is still to come
        }
        Replace(mapper, text);
        bytes = begun + 1;
    }
    return bytes;
}

// A basic-plane character's UTF-8 packed in memory order in a word, and its length.
inline uint32_t PackBasicUtf8(uint32_t c, size_t *length)
{
    if (c < 0x80) {
        *length = 1;
        return c;
    }
    if (c < 0x800) {
        *length = 2;
        return TwoByteUtf8(c);
    }
    *length = 3;
    return ThreeByteUtf8(c);
}

// Packs the mapper's table, every state its entries reach, once; on refused memory, the table
// goes on unpacked.
void PackSequences(ValueMapper *mapper)
{
    mapper->SequencesPacked = true;
    const uint16_t *const table = mapper->Sequences;
    size_t states = 1;
    for (size_t state = 0; state < states; ++state) {
        for (size_t b = 0; b < 256; ++b) {
            const uint16_t entry = table[state * 256 + b];
            if (IsSequenceNext(entry)) {
                states = std::max<size_t>(states, entry - kSequenceNext + 1u);
            }
        }
    }
    auto *packed = static_cast<uint32_t *>(std::malloc(states * 256 * sizeof(uint32_t)));
    if (packed == nullptr) {
        return;
    }
    // Each entry as an entry for runs (ByteRuns' form): a character's UTF-8 and its length,
    // or kUndefinedByteRun for a next state or a refusal.
    for (size_t i = 0; i < states * 256; ++i) {
        size_t length = 0;
        packed[i] = IsSequenceCharacter(table[i])
                        ? PackBasicUtf8(table[i], &length) | static_cast<uint32_t>(length) << 24
                        : kUndefinedByteRun;
    }
    mapper->PackedSequences = packed;
}

// MapSequenceRun's loop, with the packed entries (kPacked) or before them.
template <bool kPacked>
const uint8_t *MapSequenceRunWith(ValueMapper *mapper, const uint8_t *bytes, const uint8_t *end, TextBuffer *text)
{
    [[maybe_unused]] const uint32_t *const packed = mapper->PackedSequences;
    const uint16_t *const table = mapper->Sequences;
    char *out = text->Data + text->Size;
    uint64_t replacements = 0;
    const uint8_t *at = bytes;
    while (at < end) {
        const uint8_t *const first = at;
        uint32_t entry = table[*at++];
        if (entry < 0x80) {
            *out++ = static_cast<char>(entry);  // ASCII, as most sets read it
            continue;
        }
        // A character of two bytes (most of an East Asian set's), on a path of its own: its
        // packed entry stored as a word, or before the packing, one whose UTF-8 takes three.
        if (IsSequenceNext(static_cast<uint16_t>(entry)) && at < end) {
            const size_t index = (static_cast<size_t>(entry) << 8 | *at) - (size_t{kSequenceNext} << 8);
            if constexpr (kPacked) {
                const uint32_t word = packed[index];
                if (word != kUndefinedByteRun) {
                    ++at;
                    std::memcpy(out, &word, 4);
                    out += word >> 24;
                    continue;
                }
            } else if (const uint32_t c = table[index]; c - 0x800u < 0xD800u - 0x800u) {
                ++at;
                const uint32_t word = ThreeByteUtf8(c);
                std::memcpy(out, &word, 4);
                out += 3;
                continue;
            }
        }
        while (IsSequenceNext(static_cast<uint16_t>(entry)) && at < end) {
            entry = table[(entry - kSequenceNext) * 256u + *at++];
        }
        if (!IsSequenceCharacter(static_cast<uint16_t>(entry))) {
            if (IsSequenceNext(static_cast<uint16_t>(entry)) &&
                end - first < static_cast<ptrdiff_t>(sizeof mapper->Pending)) {
                at = first;  // the rest of a character is still to come
                break;
            }
            ++replacements;
            entry = kReplacement;
            at = first + 1;
        }
        size_t length;
        const uint32_t word = PackBasicUtf8(entry, &length);
        std::memcpy(out, &word, 4);
        out += length;
    }
    text->Size = static_cast<size_t>(out - text->Data);
    mapper->Replacements += replacements;
    return at;
}

// A run of bytes looked up in the converter's sequence table: what MapGlibcRun gives for
// them, each character as the converter answers for its bytes alone. Each character is
// decoded from its first byte, through a state a further byte; a refused sequence is one
// U+FFFD for its first byte, and the run goes on after that byte.
const uint8_t *MapSequenceRun(ValueMapper *mapper, const uint8_t *bytes, const uint8_t *end, TextBuffer *text)
{
    // Every byte gives at most three bytes of UTF-8 (a character of the basic plane, or one
    // U+FFFD), and each is stored as a word.
    if (!ReserveText(text, 3 * static_cast<size_t>(end - bytes) + 1)) {
        return bytes;
    }
    if (!mapper->SequencesPacked && (mapper->SequenceBytes += static_cast<size_t>(end - bytes)) >= kPackSequencesAfter) {
        PackSequences(mapper);
    }
    return mapper->PackedSequences != nullptr ? MapSequenceRunWith<true>(mapper, bytes, end, text)
                                              : MapSequenceRunWith<false>(mapper, bytes, end, text);
}

// The run's complete characters through the stream's converter; gives where it stopped:
// the end, or the start of a character cut by the end (fewer bytes than Pending holds), or
// where memory was refused (text->Failed).
const uint8_t *ThroughConverter(ValueMapper *mapper, const uint8_t *bytes, const uint8_t *end, TextBuffer *text)
{
    if (mapper->Sequences != nullptr) {
        return MapSequenceRun(mapper, bytes, end, text);
    }
    return mapper->Icu != nullptr ? MapIcuRun(mapper, bytes, end, text) : MapGlibcRun(mapper, bytes, end, text);
}

// The waiting bytes through the converter as a run: what completes goes out, a character
// they cut waits for the rest (or, final, is one U+FFFD for its first byte, and the bytes
// after it are tried again). Where memory is refused, they are dropped.
void DrainStream(ValueMapper *mapper, bool final, TextBuffer *text)
{
    while (mapper->PendingCount > 0) {
        const uint8_t *const end = mapper->Pending + mapper->PendingCount;
        const uint8_t *const left = ThroughConverter(mapper, mapper->Pending, end, text);
        mapper->PendingCount = static_cast<uint8_t>(end - left);
        std::memmove(mapper->Pending, left, mapper->PendingCount);
        if (mapper->PendingCount == 0 || text->Failed) {
            mapper->PendingCount = 0;
            return;
        }
        if (!final) {
            return;  // the rest of the character is still to come
        }
        Replace(mapper, text);
        DropFirstPending(mapper);
    }
}

}  // namespace

namespace {

void UseTable(ValueMapper *mapper, const ValueTable *table)
{
    mapper->Table = table;
    mapper->AsciiIdentity = true;
    for (uint32_t b = 0; b < 0x80; ++b) {
        mapper->AsciiIdentity = mapper->AsciiIdentity && table->Single[b] == b;
    }
}

int32_t OpenExtraMapper(ValueMapper *mapper, const ExtraCharSet &set)
{
    if (set.Kind != kExtraStream) {
        const ValueTable *table = ExtraTable(set);
        if (table == nullptr) {
            return UT_ERR_CHARSET;
        }
        mapper->Kind = kMapIcu;
        UseTable(mapper, table);
        return UT_OK;
    }
    mapper->Kind = kMapStream;
    if (set.Sequences != nullptr) {
        mapper->Sequences = set.Sequences;
        mapper->StreamTakesRuns = true;
        return UT_OK;
    }
    if (set.Engine == kEngineGlibc) {
        mapper->Stream = OpenGlibcConverter("WCHAR_T", set.Converter);
        if (mapper->Stream == reinterpret_cast<iconv_t>(-1)) {
            SetLastError("glibc iconv has no converter '%s' for %s", set.Converter, set.Name);
            return UT_ERR_CHARSET;
        }
        mapper->StreamTakesRuns = set.DecodesRunsWhole;
        return UT_OK;
    }
    UErrorCode status = U_ZERO_ERROR;
    mapper->Icu = ucnv_open(set.Converter, &status);
    if (U_FAILURE(status)) {
        mapper->Icu = nullptr;
        SetLastError("ICU has no converter '%s' for %s (%s)", set.Converter, set.Name,
                     u_errorName(status));
        return UT_ERR_CHARSET;
    }
    ucnv_setToUCallBack(mapper->Icu, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    mapper->StreamTakesRuns = set.DecodesRunsWhole;
    return UT_OK;
}

}  // namespace

int32_t OpenValueMapper(ValueMapper *mapper, CharSetId reported)
{
    *mapper = ValueMapper{};
    const CharSetRow *row = FindCharSetRow(reported);
    const ExtraCharSet *extra = row == nullptr ? FindExtraCharSet(reported) : nullptr;
    if (extra != nullptr) {
        return OpenExtraMapper(mapper, *extra);
    }
    if (row == nullptr) {
        SetLastError("no mapping to Unicode is known for character set 0x%08X", reported);
        return UT_ERR_CHARSET;
    }
    mapper->Kind = row->Mapping;
    switch (row->Mapping) {
    case kMapUnicode: return UT_OK;
    case kMapStream:
        mapper->Sequences = RowSequences(*row);
        if (mapper->Sequences != nullptr) {
            mapper->StreamTakesRuns = true;
            return UT_OK;
        }
        mapper->Stream = OpenGlibcConverter("WCHAR_T", row->Converter);
        if (mapper->Stream == reinterpret_cast<iconv_t>(-1)) {
            SetLastError("glibc iconv has no converter '%s' for %s", row->Converter, row->Name);
            return UT_ERR_CHARSET;
        }
        mapper->StreamTakesRuns = RowStreamTakesRuns(*row);
        return UT_OK;
    case kMapNone:
        SetLastError("no mapping to Unicode is known for %s (0x%08X)", row->Name, reported);
        return UT_ERR_CHARSET;
    default:
        const ValueTable *table = TableFor(*row);
        if (table == nullptr) {
            return UT_ERR_CHARSET;
        }
        UseTable(mapper, table);
        return UT_OK;
    }
}

void CloseValueMapper(ValueMapper *mapper)
{
    std::free(mapper->PackedSequences);
    if (mapper->Stream != reinterpret_cast<iconv_t>(-1)) {
        CloseGlibcConverter(mapper->Stream);
    }
    if (mapper->Icu != nullptr) {
        ucnv_close(mapper->Icu);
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
        EndPending(mapper, text);
        Replace(mapper, text);
        return;
    }
    mapper->Pending[mapper->PendingCount++] = static_cast<uint8_t>(value);
    DrainStream(mapper, false, text);
}

void MapStreamBytes(ValueMapper *mapper, const uint8_t *bytes, size_t count, TextBuffer *text)
{
    const uint8_t *const end = bytes + count;
    for (; bytes < end && (!mapper->StreamTakesRuns || mapper->PendingCount > 0); ++bytes) {
        MapStreamValue(mapper, *bytes, text);
    }
    if (bytes < end) {
        bytes = ThroughConverter(mapper, bytes, end, text);
    }
    if (bytes < end && !text->Failed) {
        mapper->PendingCount = static_cast<uint8_t>(end - bytes);  // a cut character waits
        std::memcpy(mapper->Pending, bytes, mapper->PendingCount);
        return;
    }
    for (; bytes < end; ++bytes) {
        MapStreamValue(mapper, *bytes, text);  // memory refused: as the routines take them
    }
}

void EndPending(ValueMapper *mapper, TextBuffer *text)
{
    if (mapper->HighSurrogate != 0) {
        mapper->HighSurrogate = 0;
        Replace(mapper, text);
    }
    if (mapper->PendingCount > 0) {
        DrainStream(mapper, true, text);
    }
}

void BuildByteRuns(ValueMapper *mapper)
{
    bool whole = true;
    unsigned pairs = 0;
    for (uint32_t byte = 0; byte < 256; ++byte) {
        const uint32_t packed = mapper->Table->Single[byte];
        const auto length = static_cast<uint32_t>(PackedUtf8Length(packed));
        mapper->ByteRuns[byte] = packed == kUndefinedUtf8 || length > 3 ? kUndefinedByteRun : packed | length << 24;
        whole = whole && mapper->ByteRuns[byte] != kUndefinedByteRun;
        const bool pair = mapper->ByteRuns[byte] != kUndefinedByteRun && length <= 2;
        mapper->PairFirst[byte] = pair ? static_cast<uint8_t>(packed) : kNotAPair;
        mapper->PairSecond[byte] = pair && length == 2 ? static_cast<uint8_t>(packed >> 8) : 0;
        pairs += pair ? 1 : 0;
    }
    mapper->ByteRunsWhole = whole;
    mapper->PairBlocks = pairs >= kPairBlocksFrom;
    size_t own = 0;
    std::memset(mapper->Latin1Own, 0, sizeof mapper->Latin1Own);
    for (uint32_t byte = 0x80; byte < 0x100; ++byte) {
        if (mapper->Table->Single[byte] == TwoByteUtf8(byte)) {
            mapper->Latin1Own[(byte - 0x80) >> 3] |= static_cast<uint8_t>(1u << (byte & 7));
            ++own;
        }
    }
    mapper->Latin1Blocks = mapper->AsciiIdentity && own >= 96;
    mapper->ByteRunsBuilt = true;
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
    const bool unitsJoined = mapper->Kind == kMapUnicode || (mapper->Kind == kMapStream && mapper->Icu != nullptr);
    const bool surrogateFits = carry.HighSurrogate == 0 || (unitsJoined && IsHighSurrogate(carry.HighSurrogate));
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
