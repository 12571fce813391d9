// Turns what the filter delivers, in the character set it reported, into UTF-8.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "textfilter/textfilter.h"

// How the values of a reported character set are written.
enum class ValueForm {
    Utf16,      // UTF-16 code units
    Bytes,      // a byte, or a double-byte code high byte first, through iconv
    EucJp,      // as Bytes, with a lone half-width katakana byte behind its 0x8E
    Iso2022Jp,  // ASCII bytes and JIS X 0208 codes, taken as EUC-JP
};

struct Utf8Writer {
    FILE *Out = nullptr;
    ValueForm Form = ValueForm::Bytes;
    iconv_t Converter = reinterpret_cast<iconv_t>(-1);
    std::string Pending;        // bytes waiting for iconv
    uint16_t HighSurrogate = 0;
    std::string Buffer;         // UTF-8 waiting to be written
};

// Sets the writer up for charset; gives false (and falls back to ISO-8859-1) when there
// is no converter for it, with the name tried in *tried.
bool OpenUtf8Writer(Utf8Writer *writer, CharSetId charset, FILE *out, std::string *tried);
void WriteValue(Utf8Writer *writer, uint16_t value);
void WriteText(Utf8Writer *writer, const char *utf8);  // tabs, line ends
void FlushUtf8Writer(Utf8Writer *writer);
void CloseUtf8Writer(Utf8Writer *writer);
