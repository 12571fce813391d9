// Whether the filter's handling of one of its requests leaves a converter's bytes as they
// are (charset_probe.h). Every single byte is decoded alone; for a multi-byte set, every
// byte the filter acts on is tried after each prefix that awaits more bytes.
#include "charset_probe.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace charset_probe {

Decoded Prober::Decode(const uint8_t *bytes, size_t count)
{
    char32_t out[8];
    size_t produced = 0;
    bool heldBack = false;
    if (Icu != nullptr) {
        UChar units[16];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = ucnv_toUChars(Icu, units, 16, reinterpret_cast<const char *>(bytes),
                                             static_cast<int32_t>(count), &status);
        if (status == U_TRUNCATED_CHAR_FOUND) {
            return {Probe::Incomplete, 0};
        }
        if (U_FAILURE(status)) {
            return {Probe::Invalid, 0};
        }
        for (int32_t at = 0; at < length && produced < 8;) {
            UChar32 c = 0;
            U16_NEXT(units, at, length, c);
            out[produced++] = static_cast<char32_t>(c);
        }
    } else {
        if (!GlibcInitial) {
            iconv(Glibc, nullptr, nullptr, nullptr, nullptr);
        }
        GlibcInitial = false;
        char in[8];
        std::memcpy(in, bytes, count);
        char *inAt = in;
        size_t inLeft = count;
        char32_t buffer[8];
        char *outAt = reinterpret_cast<char *>(buffer);
        size_t outLeft = sizeof buffer;
        const size_t result = iconv(Glibc, &inAt, &inLeft, &outAt, &outLeft);
        if (result == static_cast<size_t>(-1)) {
            const int error = errno;
            Decoded refused{error == EINVAL ? Probe::Incomplete : Probe::Invalid, 0};
            refused.Partial = outLeft != sizeof buffer || (error == EINVAL && inLeft != count);
            return refused;
        }
        const size_t converted = (sizeof buffer - outLeft) / 4;
        GlibcInitial = iconv(Glibc, nullptr, nullptr, &outAt, &outLeft) != static_cast<size_t>(-1);
        produced = (sizeof buffer - outLeft) / 4;
        heldBack = produced > converted;
        AnyHeldBack = AnyHeldBack || heldBack;
        std::memcpy(out, buffer, produced * 4);
        // glibc's own code points: what its UTF-32 refuses is no character.
        for (size_t i = 0; i < produced; ++i) {
            if (!IsUnicodeCharacter(out[i])) {
                return {Probe::Invalid, 0};
            }
        }
    }
    if (produced == 0) {
        return {Probe::Empty, 0};
    }
    Decoded decoded{produced == 1 ? Probe::Char : Probe::Chars, out[0], heldBack, produced};
    std::memcpy(decoded.Out, out, produced * sizeof out[0]);
    return decoded;
}

Decoded Prober::Byte(int b)
{
    const uint8_t one = static_cast<uint8_t>(b);
    return Decode(&one, 1);
}

}  // namespace charset_probe

namespace {

using namespace charset_probe;

// The requests the filter is given in place of a set beyond the rows.
constexpr CharSetId kSingleByteRequest = 0x14E40100;  // cp1252: traits 0, no lead bytes
// A single-byte set of Hebrew or Arabic letters: ISO 8859-8's row, whose one trait has the
// filter announce the text right-to-left, as it does for the rows of such sets.
constexpr CharSetId kRightToLeftRequest = TF_CHARSET_ISO_8859_8;
constexpr CharSetId kEbcdicRequest = TF_CHARSET_EBCDIC_37;
constexpr CharSetId kStreamRequest = TF_CHARSET_DOUBLE_BYTE;  // Johab: every byte alone

// The bytes the filter acts on outside EBCDIC: NUL, CR and LF end lines (NUL is dropped),
// tab and form feed become specials, ESC may begin a JIS escape, and backspace is dropped
// while a double-byte set is in force.
constexpr uint8_t kActedOn[] = {0x00, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x1B};

bool Refuse(ConverterVerdict &verdict, const char *format, ...) __attribute__((format(printf, 2, 3)));

bool Refuse(ConverterVerdict &verdict, const char *format, ...)
{
    char message[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    verdict.Refusal = message;
    return false;
}

// Why ICU's kind of converter cannot be read faithfully; null when it can be tried.
const char *IcuTypeRefusal(UConverterType type)
{
    switch (type) {
    case UCNV_UTF32_BigEndian:
    case UCNV_UTF32_LittleEndian:
    case UCNV_UTF32:
        return "UTF-32 has zero bytes in every character, which the filter drops";
    case UCNV_UTF16_BigEndian:
    case UCNV_UTF16_LittleEndian:
    case UCNV_UTF16:
        return "this UTF-16 variant is not one the filter reads (use utf-16, utf-16be or utf-16le)";
    case UCNV_UTF7:
    case UCNV_IMAP_MAILBOX:
    case UCNV_SCSU:
    case UCNV_BOCU1:
    case UCNV_ISO_2022:
    case UCNV_HZ:
    case UCNV_LMBCS_1:
    case UCNV_LMBCS_2:
    case UCNV_LMBCS_3:
    case UCNV_LMBCS_4:
    case UCNV_LMBCS_5:
    case UCNV_LMBCS_6:
    case UCNV_LMBCS_8:
    case UCNV_LMBCS_11:
    case UCNV_LMBCS_16:
    case UCNV_LMBCS_17:
    case UCNV_LMBCS_18:
    case UCNV_LMBCS_19:
    case UCNV_EBCDIC_STATEFUL:
    case UCNV_ISCII:
    case UCNV_COMPOUND_TEXT:
        return "it is a stateful encoding (escapes or shifts change what later bytes mean), "
               "and the filter reads bytes line by line without that state";
    default:
        return nullptr;
    }
}

bool IsControl(char32_t c)
{
    return u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR;
}

// Each byte decoded alone, the classifiers' first look at a converter.
using Alone = Decoded[256];

void DecodeEachByte(Prober &prober, Alone &alone)
{
    for (int b = 0; b < 256; ++b) {
        alone[b] = prober.Byte(b);
    }
}

bool ClassifySingleByte(ConverterVerdict &verdict, const Alone &alone)
{
    for (int b = 0; b < 256; ++b) {
        verdict.Bytes[b] = alone[b].Result == Probe::Char ? alone[b].First : kUndefinedValue;
    }
    const char32_t *v = verdict.Bytes;
    const bool ebcdic = v[0x40] == 0x20 && (v[0x25] == 0x0A || v[0x25] == 0x85);
    if (ebcdic) {
        // EBCDIC's line rules: 0x05 and 0x29 are tabs, 0x0C a page break, 0x15 and 0x25 line
        // ends, every other byte below 0x40 and 0xFF dropped as a control.
        if (v[0x05] != 0x09 || v[0x0C] != 0x0C || (v[0x15] != 0x85 && v[0x15] != 0x0A)) {
            return Refuse(verdict, "its tab, form feed or new line is not where EBCDIC's line "
                                 "rules find them");
        }
        for (int b = 0; b < 0x100; ++b) {
            if ((b < 0x40 || b == 0xFF) && v[b] != kUndefinedValue && !IsControl(v[b])) {
                return Refuse(verdict, "its byte 0x%02X is U+%04X, which the filter drops as an EBCDIC "
                                     "control", b, static_cast<unsigned>(v[b]));
            }
        }
        verdict.Kind = kExtraEbcdic;
        verdict.FilterRequest = kEbcdicRequest;
        return true;
    }
    for (const uint8_t b : kActedOn) {
        if (b != 0x08 && v[b] != b) {
            return Refuse(verdict, "its byte 0x%02X is not the ASCII control the filter acts on", b);
        }
    }
    for (int b = 0; b < 0x100; ++b) {
        // As for the rows: an ASCII control is itself (IBM's tables move 0x1A, 0x1C and
        // 0x7F about), and an unassigned 0x80-0x9F is the C1 control of its value.
        if (b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F && v[b] == kUndefinedValue)) {
            verdict.Bytes[b] = static_cast<char32_t>(b);
        }
    }
    int rightToLeft = 0;
    for (int b = 0x80; b < 0x100; ++b) {
        const UCharDirection direction = v[b] == kUndefinedValue
                                             ? U_OTHER_NEUTRAL
                                             : u_charDirection(static_cast<UChar32>(v[b]));
        rightToLeft += direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC;
    }
    verdict.Kind = kExtraSingleByte;
    verdict.FilterRequest = rightToLeft >= 16 ? kRightToLeftRequest : kSingleByteRequest;
    return true;
}

// Whether the count bytes begin a character: they decode, or some further bytes (up to
// four in all) make them decode. A converter may call bytes incomplete before it looks at
// them.
bool CanComplete(Prober &prober, const uint8_t *bytes, size_t count)
{
    const Probe result = prober.Decode(bytes, count).Result;
    if (result != Probe::Incomplete) {
        return result != Probe::Invalid;
    }
    if (count >= 4) {
        return false;
    }
    uint8_t longer[4];
    std::memcpy(longer, bytes, count);
    for (int next = 0; next < 256; ++next) {
        longer[count] = static_cast<uint8_t>(next);
        if (CanComplete(prober, longer, count + 1)) {
            return true;
        }
    }
    return false;
}

// A multi-byte set is read as single bytes joined on the host side: no byte after the first
// of a character may be one the filter acts on, and the single bytes it acts on must be
// ASCII's. Every two-byte prefix is tried; three-byte prefixes from a sample of them.
bool ClassifyMultiByte(ConverterVerdict &verdict, Prober &prober, const Alone &alone)
{
    for (const uint8_t b : kActedOn) {
        const Decoded &d = alone[b];
        if (d.Result != Probe::Char || d.First != b) {
            return Refuse(verdict, "its byte 0x%02X is not the ASCII control the filter acts on", b);
        }
    }
    std::vector<std::vector<uint8_t>> prefixes;
    for (int b = 0; b < 256; ++b) {
        const Decoded &d = alone[b];
        if (d.Result == Probe::Empty) {
            return Refuse(verdict, "it is a stateful encoding (byte 0x%02X decodes to nothing but "
                                 "changes what follows)", b);
        }
        if (d.Result == Probe::Incomplete) {
            prefixes.push_back({static_cast<uint8_t>(b)});
        }
    }
    constexpr size_t kMostPrefixes = 4096;
    constexpr size_t kSampledForDeeper = 32;
    for (size_t depth = 1; depth <= 3 && !prefixes.empty(); ++depth) {
        std::vector<std::vector<uint8_t>> deeper;
        size_t sampled = 0;
        for (const std::vector<uint8_t> &prefix : prefixes) {
            std::vector<uint8_t> bytes = prefix;
            bytes.push_back(0);
            for (const uint8_t c : kActedOn) {
                bytes.back() = c;
                if (CanComplete(prober, bytes.data(), bytes.size())) {
                    return Refuse(verdict, "byte 0x%02X can follow 0x%02X within a character, and the "
                                         "filter acts on it", c, prefix[0]);
                }
            }
            if (depth == 3 || (depth == 2 && sampled >= kSampledForDeeper) ||
                deeper.size() >= kMostPrefixes) {
                continue;
            }
            ++sampled;
            for (int t = 0; t < 256; ++t) {
                bytes.back() = static_cast<uint8_t>(t);
                if (prober.Decode(bytes.data(), bytes.size()).Result == Probe::Incomplete) {
                    deeper.push_back(bytes);
                }
            }
        }
        prefixes = std::move(deeper);
    }
    verdict.Kind = kExtraStream;
    verdict.FilterRequest = kStreamRequest;
    return true;
}

// Whether two characters decode next to each other as they do alone, in the same order. A
// glibc converter that holds a character back (its output comes only when flushed) may put
// it after the next one, as TSCII puts a vowel sign written before its consonant after it;
// the reader maps a set beyond the rows a character at a time, which would keep the written
// order. Every held-back character of a byte from 0x80 is tried before every character of
// such a byte.
bool KeepsOrder(ConverterVerdict &verdict, Prober &prober, const Alone &alone)
{
    const auto complete = [&](int b) {
        return alone[b].Result == Probe::Char || alone[b].Result == Probe::Chars;
    };
    for (int a = 0x80; a < 0x100; ++a) {
        if (!complete(a) || !alone[a].HeldBack) {
            continue;
        }
        for (int b = 0x80; b < 0x100; ++b) {
            if (!complete(b)) {
                continue;
            }
            const uint8_t pair[2] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
            const Decoded both = prober.Decode(pair, 2);
            const size_t first = alone[a].Count;
            if ((both.Result != Probe::Char && both.Result != Probe::Chars) ||
                both.Count != first + alone[b].Count) {
                continue;  // joined or refused together: not a matter of order
            }
            if (std::memcmp(both.Out, alone[a].Out, first * sizeof both.Out[0]) != 0 ||
                std::memcmp(both.Out + first, alone[b].Out, alone[b].Count * sizeof both.Out[0]) != 0) {
                return Refuse(verdict, "byte 0x%02X before 0x%02X gives their characters in another order, "
                                     "and a set beyond the rows is read a character at a time", a, b);
            }
        }
    }
    return true;
}

bool Judge(const char *converter, ExtraEngine engine, bool knownStateless, ConverterVerdict &verdict)
{
    Prober prober;
    bool accepted = false;
    if (engine == kEngineIcu) {
        UErrorCode status = U_ZERO_ERROR;
        prober.Icu = ucnv_open(converter, &status);
        if (U_FAILURE(status)) {
            return Refuse(verdict, "ICU cannot open its converter %s (%s)", converter,
                          u_errorName(status));
        }
        ucnv_setToUCallBack(prober.Icu, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        const char *refusal = IcuTypeRefusal(ucnv_getType(prober.Icu));
        if (refusal != nullptr) {
            accepted = Refuse(verdict, "%s", refusal);
        } else {
            Alone alone;
            DecodeEachByte(prober, alone);
            accepted = ucnv_getMaxCharSize(prober.Icu) == 1 ? ClassifySingleByte(verdict, alone)
                                                            : ClassifyMultiByte(verdict, prober, alone);
        }
        ucnv_close(prober.Icu);
    } else {
        // What ICU knows of the same name says whether it is stateful.
        if (!knownStateless) {
            UErrorCode status = U_ZERO_ERROR;
            UConverter *icu = ucnv_open(converter, &status);
            const char *refusal = U_SUCCESS(status) ? IcuTypeRefusal(ucnv_getType(icu)) : nullptr;
            if (icu != nullptr) {
                ucnv_close(icu);
            }
            if (refusal != nullptr) {
                return Refuse(verdict, "%s", refusal);
            }
        }
        // To glibc's own code points (WCHAR_T: one step, where UTF-32 takes a second).
        prober.Glibc = OpenGlibcConverter("WCHAR_T", converter);
        if (prober.Glibc == reinterpret_cast<iconv_t>(-1)) {
            return Refuse(verdict, "glibc iconv cannot open %s", converter);
        }
        Alone alone;
        DecodeEachByte(prober, alone);
        const bool single = std::all_of(std::begin(alone), std::end(alone), [](const Decoded &d) {
            return d.Result == Probe::Char || d.Result == Probe::Invalid;
        });
        accepted = single ? ClassifySingleByte(verdict, alone) : ClassifyMultiByte(verdict, prober, alone);
        accepted = accepted && KeepsOrder(verdict, prober, alone);
        verdict.HoldsBack = prober.AnyHeldBack;
        CloseGlibcConverter(prober.Glibc);
    }
    return accepted;
}

}  // namespace

void JudgeConverter(const char *converter, ExtraEngine engine, ConverterVerdict *verdict,
                    bool knownStateless) noexcept
{
    try {
        verdict->Readable = Judge(converter, engine, knownStateless, *verdict);
    } catch (...) {
        verdict->Readable = false;
        verdict->Refusal = "no memory to examine its converter";
    }
}
