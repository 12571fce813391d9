/*
 * Turns character values into UTF-8 and hands it to a stdio stream. Opening picks a converter name
 * and a value form from the character set. From then on, UTF-16 values are encoded straight into
 * the output buffer, pairing surrogates across calls, while values of other sets collect as bytes
 * until iconv converts them in one run. Ready-made text first pushes out whatever is waiting, so
 * output keeps the order of the calls. A flush moves the buffer to the stream, and closing does
 * that last and then releases the converter.
 */
#include "utf8_writer.h"

#include <cerrno>
#include <cstring>

namespace {

// Form goes with the converter: it tells WriteValue how to lay out a value as the bytes that Name
// expects.
struct NamedCharSet {
    CharSetId Id;
    const char *Name;
    ValueForm Form;
};

// Character sets whose converter is not named by the identifier's pattern.
constexpr NamedCharSet kNamed[] = {
    // entries 1-16
    {TF_CHARSET_SHIFT_JIS, "CP932", ValueForm::Bytes},
    {TF_CHARSET_GB, "GBK", ValueForm::Bytes},
    {TF_CHARSET_KOREAN, "CP949", ValueForm::Bytes},
    {TF_CHARSET_BIG5, "BIG5", ValueForm::Bytes},
    {TF_CHARSET_EUC_JP, "EUC-JP", ValueForm::EucJp},
    {0xD42C0000u, "EUC-JP", ValueForm::Iso2022Jp},  // ISO-2022-JP, code page 50220
    {TF_CHARSET_DOUBLE_BYTE, "JOHAB", ValueForm::Bytes},
    {TF_CHARSET_SEVEN_BIT, "ASCII", ValueForm::Bytes},
    {TF_CHARSET_SEVEN_BIT_RTL, "ASCII", ValueForm::Bytes},
    {TF_CHARSET_RTL_SINGLE_2, "CP862", ValueForm::Bytes},        // Hebrew, IBM PC8
    {TF_CHARSET_RTL_SINGLE_3, "ISO-8859-8", ValueForm::Bytes},   // Hebrew, VAX E0
    {TF_CHARSET_CP708, "ISO-8859-6", ValueForm::Bytes},
    {0x37100100u, "MACINTOSH", ValueForm::Bytes},
    {0x37170100u, "MAC-CYRILLIC", ValueForm::Bytes},
    {0x372D0100u, "MAC-CENTRALEUROPE", ValueForm::Bytes},
    {0x61820100u, "KOI8-R", ValueForm::Bytes},
};

// The iconv name of a character set, from the table above or from the identifier's
// pattern: 0x0008 + part for ISO 8859, 0x1000 + code page, 0x4000 + EBCDIC code page.
std::string ConverterName(CharSetId charset, ValueForm *form)
{
    *form = ValueForm::Bytes;
    // The table is searched first because some of its identifiers also fit the pattern below:
    // 0x37100100 would otherwise become CP10000.
    for (const NamedCharSet &named : kNamed) {
        if (named.Id == charset) {
            *form = named.Form;
            return named.Name;
        }
    }
    const uint32_t upper = charset >> 16;
    const uint32_t lower = charset & 0xFFFF;
    if (upper == 0x0008 && lower > 0x0100) {
        return "ISO-8859-" + std::to_string(lower - 0x0100);
    }
    // Padded to three digits: upper 0x4025 leaves 0x25, which is 37, and gives IBM037.
    if (upper >= 0x4000 && upper < 0x5000) {
        char name[16];
        std::snprintf(name, sizeof name, "IBM%03u", upper - 0x4000);
        return name;
    }
    if (upper >= 0x1000 && upper < 0x4000) {
        return "CP" + std::to_string(upper - 0x1000);
    }
    return "ISO-8859-1";
}

// Shifts bind tighter than the bitwise or, so U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3
// A9.
void AppendUtf8(std::string &out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

constexpr uint32_t kReplacement = 0xFFFD;

// Empties Pending into Buffer. In the UTF-16 form Pending stays empty, so the early return also
// keeps the unopened converter away from iconv.
void ConvertPending(Utf8Writer *w)
{
    if (w->Pending.empty()) {
        return;
    }
    char *in = w->Pending.data();
    size_t inLeft = w->Pending.size();
    char chunk[4096];
    while (inLeft > 0) {
        char *out = chunk;
        size_t outLeft = sizeof chunk;
        const size_t done = iconv(w->Converter, &in, &inLeft, &out, &outLeft);
        // Appended before the error is looked at, so what was converted ahead of a bad byte
        // precedes its U+FFFD. A full chunk (E2BIG) just goes round again with the rest of the
        // input.
        w->Buffer.append(chunk, sizeof chunk - outLeft);
        if (done == static_cast<size_t>(-1) && errno != E2BIG) {
            // A byte the character set does not define: show U+FFFD and go on.
            AppendUtf8(w->Buffer, kReplacement);
            ++in;
            --inLeft;
            iconv(w->Converter, nullptr, nullptr, nullptr, nullptr);
        }
    }
    // Some converters (CP1255, CP1258) hold a base letter back for a combining mark
    // that may follow; a line end or a special character lets it go.
    char *out = chunk;
    size_t outLeft = sizeof chunk;
    iconv(w->Converter, nullptr, nullptr, &out, &outLeft);
    w->Buffer.append(chunk, sizeof chunk - outLeft);
    w->Pending.clear();
}

void FlushSurrogate(Utf8Writer *w)
{
    if (w->HighSurrogate != 0) {
        AppendUtf8(w->Buffer, kReplacement);
        w->HighSurrogate = 0;
    }
}

}  // namespace

// UTF-16 needs no converter and leaves *tried alone.
bool OpenUtf8Writer(Utf8Writer *w, CharSetId charset, FILE *out, std::string *tried)
{
    w->Out = out;
    if (charset == TF_CHARSET_UTF16) {
        w->Form = ValueForm::Utf16;
        return true;
    }
    const std::string name = ConverterName(charset, &w->Form);
    *tried = name;
    w->Converter = iconv_open("UTF-8", name.c_str());
    if (w->Converter != reinterpret_cast<iconv_t>(-1)) {
        return true;
    }
    // The failed name may have come with an EUC-JP form, which would add 0x8E bytes that
    // ISO-8859-1 would show as characters.
    w->Form = ValueForm::Bytes;
    w->Converter = iconv_open("UTF-8", "ISO-8859-1");
    return false;
}

void WriteValue(Utf8Writer *w, uint16_t value)
{
    switch (w->Form) {
    case ValueForm::Utf16:
        if (value >= 0xD800 && value <= 0xDBFF) {
            FlushSurrogate(w);
            w->HighSurrogate = value;
        } else if (value >= 0xDC00 && value <= 0xDFFF && w->HighSurrogate != 0) {
            // For example, 0xD83D then 0xDE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            AppendUtf8(w->Buffer, 0x10000 + ((w->HighSurrogate - 0xD800u) << 10) + (value - 0xDC00u));
            w->HighSurrogate = 0;
        } else {
            FlushSurrogate(w);
            AppendUtf8(w->Buffer, value >= 0xDC00 && value <= 0xDFFF ? kReplacement : value);
        }
        break;
    case ValueForm::Iso2022Jp:
        if (value > 0xFF) {
            // Setting both high bits turns a JIS code into its EUC-JP bytes: 0x2422 becomes
            // 0xA4A2.
            value |= 0x8080;
        } else if (value >= 0xA1 && value <= 0xDF) {
            w->Pending += '\x8E';
        }
        [[fallthrough]];
    case ValueForm::EucJp:
        // The form is tested again because ISO-2022-JP values fall through here with their 0x8E
        // already added.
        if (w->Form == ValueForm::EucJp && value >= 0xA1 && value <= 0xDF) {
            w->Pending += '\x8E';
        }
        [[fallthrough]];
    case ValueForm::Bytes:
        if (value > 0xFF) {
            w->Pending += static_cast<char>(value >> 8);
        }
        w->Pending += static_cast<char>(value & 0xFF);
        break;
    }
}

void WriteText(Utf8Writer *w, const char *utf8)
{
    // At most one of these two calls has work, since a form fills either Pending or HighSurrogate.
    // Both must precede the append, or the text would overtake earlier characters.
    ConvertPending(w);
    FlushSurrogate(w);
    w->Buffer += utf8;
}

// A waiting high surrogate is left in place, so a pair may straddle a flush.
void FlushUtf8Writer(Utf8Writer *w)
{
    ConvertPending(w);
    if (!w->Buffer.empty()) {
        std::fwrite(w->Buffer.data(), 1, w->Buffer.size(), w->Out);
        w->Buffer.clear();
    }
}

void CloseUtf8Writer(Utf8Writer *w)
{
    // Comes before the flush so that the U+FFFD for an unpaired surrogate still reaches the
    // stream. Out itself is not closed here.
    FlushSurrogate(w);
    FlushUtf8Writer(w);
    if (w->Converter != reinterpret_cast<iconv_t>(-1)) {
        iconv_close(w->Converter);
    }
}
