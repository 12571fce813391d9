// Whether a converter of ICU's or glibc's can be read faithfully through one of the
// filter's requests, and through which: an ASCII-based single-byte set through a traits-0
// row, an EBCDIC page through code page 37's row (when every byte that EBCDIC's line rules
// drop or act on is a control of the page, in the same places), a multi-byte set through
// Johab's pass-through row (when its single bytes that the filter acts on are ASCII's and
// no later byte of a character is one of them). Stateful encodings and UTF-32 are refused.
#pragma once

#include <cstdint>
#include <string>

#include "charset_resolver.h"

struct ConverterVerdict {
    bool Readable = false;
    ExtraKind Kind = kExtraSingleByte;
    CharSetId FilterRequest = 0;
    // glibc's converter gave some character only when flushed, among every decode tried:
    // what it gives for a run may differ from what it gives a character at a time.
    bool HoldsBack = true;
    char32_t Bytes[256] = {};  // single-byte sets: each byte's character (kUndefinedValue)
    std::string Refusal;       // why not, when not Readable
};

struct UConverter;

namespace charset_probe {

enum class Probe { Char, Chars, Empty, Incomplete, Invalid };

struct Decoded {
    Probe Result;
    char32_t First;
    bool HeldBack = false;  // glibc gave the output only when flushed
    size_t Count = 0;       // the characters (Char, Chars), at most 8, in Out
    char32_t Out[8] = {};
    // glibc refused the bytes or awaited more after giving a character of them, or awaited
    // more with part of them taken: no answer for the sequence as a whole.
    bool Partial = false;
};

// Decodes one sequence of bytes (at most 8) as a whole, through ICU or glibc, each from the
// initial state: ucnv_toUChars resets the converter itself; glibc's is reset unless the last
// decode left it there (it converted and flushed). A code point of glibc's that is no
// character is Invalid.
struct Prober {
    UConverter *Icu = nullptr;
    iconv_t Glibc = reinterpret_cast<iconv_t>(-1);
    bool GlibcInitial = false;
    bool AnyHeldBack = false;  // some decode gave its output only when flushed

    Decoded Decode(const uint8_t *bytes, size_t count);
    Decoded Byte(int b);
};

}  // namespace charset_probe

// Decodes probes through the converter (opened here and closed again) and fills verdict.
// knownStateless: one of glibc's converters is known to be no stateful encoding (an
// earlier verdict found it readable), so ICU is not asked what it knows of the name.
void JudgeConverter(const char *converter, ExtraEngine engine, ConverterVerdict *verdict,
                    bool knownStateless = false) noexcept;
