// Building the tables: every single byte, and every lead × 256 + trail that the set's lead
// rule pairs, is decoded once through ICU. What ICU refuses, or decodes to more or less
// than one character, is undefined. Where ICU's data (IBM's tables) departs from the
// set's published mapping, the published one is taken (kCorrections).
#include "unicode_tables.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "charset_resolver.h"
#include "last_error.h"
#include "registry.h"
#include "text_buffer.h"
#include "textfilter/textfilter-host.h"

namespace {

constexpr uint32_t kSingleByteSize = 256;
constexpr uint32_t kTwoByteSize = 65536;
constexpr uint8_t kSingleShift2 = 0x8E;  // EUC-JP: the half-width katakana that follows
constexpr uint8_t kSingleShift3 = 0x8F;  // EUC-JP: JIS X 0212, which the filter does not pair

// Codes whose published mapping ICU's converter does not give: Microsoft's code page
// files for the DOS pages, JIS X 0208 (JIS0208.TXT) for EUC-JP. bytes is the code as the
// converter reads it, high byte first for two bytes.
struct Correction {
    const char *Converter;
    uint16_t Bytes;
    char32_t Value;
};

constexpr Correction kCorrections[] = {
    {"ibm-437", 0xE6, 0x00B5},              // MICRO SIGN, not GREEK SMALL LETTER MU
    {"ibm-862", 0xE6, 0x00B5},
    {"ibm-852", 0xAA, 0x00AC},              // NOT SIGN, which ICU leaves undefined
    {"ibm-954_P101-2007", 0xA1BD, 0x2015},  // HORIZONTAL BAR, not EM DASH
    {"ibm-954_P101-2007", 0xA1F1, 0x00A2},  // CENT SIGN, not its full-width form
    {"ibm-954_P101-2007", 0xA1F2, 0x00A3},  // POUND SIGN
    {"ibm-954_P101-2007", 0xA2CC, 0x00AC},  // NOT SIGN
};

struct Decoder {
    UConverter *Converter;
    const char *Name;
    bool AsciiBased;  // its bytes below 0x80 are ASCII's (not EBCDIC)

    // The published mapping where ICU's departs from it; kUndefinedValue where it does not.
    char32_t Corrected(uint16_t bytes) const
    {
        for (const Correction &correction : kCorrections) {
            if (correction.Bytes == bytes && std::strcmp(correction.Converter, Name) == 0) {
                return correction.Value;
            }
        }
        // IBM's tables for the DOS pages move three ASCII controls about (0x1A, 0x1C and
        // 0x7F); in every ASCII-based set an ASCII control is itself.
        if (AsciiBased && (bytes < 0x20 || bytes == 0x7F)) {
            return bytes;
        }
        return kUndefinedValue;
    }

    // The one character the bytes decode to, or kUndefinedValue.
    char32_t Decode(const char *bytes, int32_t count) const
    {
        ucnv_reset(Converter);
        UChar out[8];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = ucnv_toUChars(Converter, out, 8, bytes, count, &status);
        if (U_FAILURE(status) || length <= 0 || length > 2) {
            return kUndefinedValue;
        }
        int32_t at = 0;
        UChar32 c = 0;
        U16_NEXT(out, at, length, c);
        return at == length && c >= 0 ? static_cast<char32_t>(c) : kUndefinedValue;
    }

    char32_t Byte(int b) const
    {
        const char32_t corrected = Corrected(static_cast<uint16_t>(b));
        if (corrected != kUndefinedValue) {
            return corrected;
        }
        const char one = static_cast<char>(b);
        const char32_t decoded = Decode(&one, 1);
        // A byte from 0x80 to 0x9F that an ASCII-based set leaves unassigned is the C1
        // control of its value, as Windows and ISO 2022 read it.
        if (decoded == kUndefinedValue && AsciiBased && b >= 0x80 && b <= 0x9F) {
            return static_cast<char32_t>(b);
        }
        return decoded;
    }

    char32_t Pair(int lead, int trail) const
    {
        const char32_t corrected = Corrected(static_cast<uint16_t>(lead << 8 | trail));
        const char two[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        return corrected != kUndefinedValue ? corrected : Decode(two, 2);
    }
};

bool IsLead(const CharSetRow &row, int byte)
{
    for (int i = 0; i < row.LeadRangeCount; ++i) {
        if (byte >= row.LeadRanges[i].First && byte <= row.LeadRanges[i].Last) {
            return true;
        }
    }
    return false;
}

// Single bytes that are not lead bytes, and each lead with every trail (a trail of 0 is
// never delivered).
void FillDoubleByte(const CharSetRow &row, const Decoder &decoder, char32_t *values)
{
    for (int b = 0; b < 0x100; ++b) {
        if (!IsLead(row, b)) {
            values[b] = decoder.Byte(b);
            continue;
        }
        for (int trail = 1; trail < 0x100; ++trail) {
            values[b << 8 | trail] = decoder.Pair(b, trail);
        }
    }
}

// A lone 0xA1-0xDF is what the filter delivers for 0x8E and a half-width katakana.
void FillHalfWidthKatakana(const Decoder &decoder, char32_t *values)
{
    for (int b = 0xA1; b <= 0xDF; ++b) {
        values[b] = decoder.Pair(kSingleShift2, b);
    }
}

void FillEucJp(const CharSetRow &row, const Decoder &decoder, char32_t *values)
{
    for (int b = 0; b < 0xA0; ++b) {
        if (b != kSingleShift2 && b != kSingleShift3) {
            values[b] = decoder.Byte(b);
        }
    }
    FillHalfWidthKatakana(decoder, values);
    for (int lead = 0; lead < 0x100; ++lead) {
        if (IsLead(row, lead)) {
            for (int trail = 1; trail < 0x100; ++trail) {
                values[lead << 8 | trail] = decoder.Pair(lead, trail);
            }
        }
    }
}

// ISO-2022-JP: ASCII and half-width katakana bytes, and JIS X 0208 codes of two bytes from
// 0x21 to 0x7E, which are EUC-JP's with the high bits set.
void FillJis(const Decoder &decoder, char32_t *values)
{
    for (int b = 0; b < 0x80; ++b) {
        values[b] = decoder.Byte(b);
    }
    FillHalfWidthKatakana(decoder, values);
    for (int row = 0x21; row <= 0x7E; ++row) {
        for (int cell = 0x21; cell <= 0x7E; ++cell) {
            values[row << 8 | cell] = decoder.Pair(row | 0x80, cell | 0x80);
        }
    }
}

// A character's UTF-8 packed in memory order, or kUndefinedUtf8.
uint32_t PackUtf8(char32_t c)
{
    if (c == kUndefinedValue || c > 0x10FFFF) {
        return kUndefinedUtf8;
    }
    uint8_t bytes[4] = {};
    EncodeUtf8(c, bytes);
    uint32_t packed = 0;
    std::memcpy(&packed, bytes, 4);
    return packed;
}

char32_t *NewTable(uint32_t size)
{
    auto *values = static_cast<char32_t *>(std::malloc(size * sizeof(char32_t)));
    if (values != nullptr) {
        for (uint32_t i = 0; i < size; ++i) {
            values[i] = kUndefinedValue;
        }
    }
    return values;
}

bool TwoByteValues(const CharSetRow &row)
{
    return row.LeadRangeCount > 0 || row.Mapping == kMapIcuEucJp || row.Mapping == kMapIcuJis;
}

// The UTF-8 table of code points; false with a message when memory is refused.
bool Pack(const char32_t *values, uint32_t size, const char *name, ValueTable *table)
{
    auto *utf8 = static_cast<uint32_t *>(std::malloc(kValueTableSize * sizeof(uint32_t)));
    if (utf8 == nullptr) {
        SetLastError("no memory for the table of %s", name);
        return false;
    }
    for (uint32_t i = 0; i < kValueTableSize; ++i) {
        utf8[i] = i < size ? PackUtf8(values[i]) : kUndefinedUtf8;
    }
    table->Utf8 = utf8;
    return true;
}

// Builds the table of a row; false with a message when it cannot.
bool Build(const CharSetRow &row, ValueTable *table)
{
    if (row.Mapping == kMapOwnTable) {
        const char32_t *own = OwnTable(row.Converter);
        if (own == nullptr) {
            SetLastError("no table of our own named '%s'", row.Converter);
            return false;
        }
        return Pack(own, kSingleByteSize, row.Name, table);
    }
    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open(row.Converter, &status);
    if (U_FAILURE(status)) {
        SetLastError("ICU has no converter '%s' for %s (%s)", row.Converter, row.Name,
                     u_errorName(status));
        return false;
    }
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    const Decoder decoder{converter, row.Converter, (row.Traits & kTraitEbcdic) == 0};
    const uint32_t size = TwoByteValues(row) ? kTwoByteSize : kSingleByteSize;
    char32_t *values = NewTable(size);
    if (values != nullptr) {
        switch (row.Mapping) {
        case kMapIcuEucJp: FillEucJp(row, decoder, values); break;
        case kMapIcuJis: FillJis(decoder, values); break;
        default:
            if (size == kTwoByteSize) {
                FillDoubleByte(row, decoder, values);
            } else {
                for (uint32_t b = 0; b < kSingleByteSize; ++b) {
                    values[b] = decoder.Byte(static_cast<int>(b));
                }
            }
            break;
        }
    }
    ucnv_close(converter);
    const bool packed = values != nullptr && Pack(values, size, row.Name, table);
    std::free(values);
    return packed;
}

// One slot a row: built at most once, then only read.
struct TableSlot {
    std::once_flag Once;
    ValueTable Table{nullptr};
    bool Built = false;
};

TableSlot gSlots[kCharSetRowCount];

}  // namespace

bool PackSingleByteTable(const char32_t *values, const char *name, ValueTable *table) noexcept
{
    return Pack(values, kSingleByteSize, name, table);
}

const ValueTable *TableFor(const CharSetRow &row) noexcept
{
    if (row.Mapping != kMapIcu && row.Mapping != kMapIcuEucJp && row.Mapping != kMapIcuJis &&
        row.Mapping != kMapOwnTable) {
        SetLastError("%s is not mapped by a table", row.Name);
        return nullptr;
    }
    TableSlot &slot = gSlots[&row - kCharSetRows];
    try {
        std::call_once(slot.Once, [&] { slot.Built = Build(row, &slot.Table); });
    } catch (...) {
        SetLastError("could not build the table of %s", row.Name);
        return nullptr;
    }
    if (!slot.Built) {
        // The message of the thread that tried is not this thread's: say it again.
        SetLastError("no mapping to Unicode for %s (converter '%s')", row.Name, row.Converter);
        return nullptr;
    }
    return &slot.Table;
}

extern "C" int32_t UTMapValue(CharSetId charset, uint16_t value, uint32_t *codePoint)
{
    const CharSetRow *row = FindCharSetRow(charset);
    const ExtraCharSet *extra = row == nullptr ? FindExtraCharSet(charset) : nullptr;
    const ValueTable *table = row != nullptr     ? TableFor(*row)
                              : extra != nullptr ? ExtraTable(*extra)
                                                 : nullptr;
    if (table == nullptr || codePoint == nullptr) {
        if (row == nullptr && extra == nullptr) {
            SetLastError("unknown character set 0x%08X", charset);
        }
        return UT_ERR_CHARSET;
    }
    const uint32_t packed = table->Utf8[value];
    if (packed == kUndefinedUtf8) {
        *codePoint = 0xFFFD;
        return 0;
    }
    uint8_t bytes[4];
    std::memcpy(bytes, &packed, 4);
    const size_t length = Utf8Length(bytes[0]);
    static constexpr uint8_t kLeadBits[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t c = bytes[0] & kLeadBits[length];
    for (size_t i = 1; i < length; ++i) {
        c = c << 6 | (bytes[i] & 0x3F);
    }
    *codePoint = c;
    return 1;
}
