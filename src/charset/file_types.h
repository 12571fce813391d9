// The file types the filter announces, in the order VwGetInfo code 7 hands them out,
// with the character set a host requests for each. Read by the filter (code 6 and 7) and
// by the host utility library (UTCharSetFromFileID).
#pragma once

#include <cstdint>

#include "textfilter/textfilter.h"

struct FileTypeEntry {
    FileTypeId Id;
    const char *Description;
    // What a host requests: the filter's own identifiers where it has one, else 0x1000 +
    // code page (Windows, DOS, Mac) or 0x0008 + ISO 8859 part in the upper half, with a
    // lower half of 0x0100 for single-byte sets. 0 for the unidentified type.
    CharSetId HostRequest;
};

inline constexpr int kFileTypeCount = 73;

inline constexpr FileTypeEntry kFileTypes[kFileTypeCount] = {
    // entries 1-16
    {TF_FILE_ASCII_7BIT, "ASCII 7-bit", TF_CHARSET_SEVEN_BIT},
    {TF_FILE_ASCII_8BIT, "ASCII 8-bit", 0x11B50100},
    {TF_FILE_ANSI_7BIT, "ANSI 7-bit", TF_CHARSET_SEVEN_BIT},
    {TF_FILE_ANSI_8BIT, "ANSI 8-bit", 0x14E40100},
    {TF_FILE_MAC_7BIT, "Mac 7-bit", TF_CHARSET_SEVEN_BIT},
    {TF_FILE_MAC_8BIT, "Mac 8-bit", 0x37100100},
    {TF_FILE_UNICODE, "Unicode", TF_CHARSET_UTF16_LE},
    {TF_FILE_LATIN2, "Latin2", 0x00080102},
    {TF_FILE_JAPANESE_SHIFTJIS, "Japanese (ShiftJIS)", TF_CHARSET_SHIFT_JIS},
    {TF_FILE_JAPANESE_EUC, "Japanese (EUC)", TF_CHARSET_EUC_JP},
    {TF_FILE_CHINESE_GB, "Chinese (GB)", TF_CHARSET_GB},
    {TF_FILE_KOREAN_HANGUL, "Korean Hangul", TF_CHARSET_KOREAN},
    {TF_FILE_CHINESE_BIG5, "Chinese (Big5)", TF_CHARSET_BIG5},
    {TF_FILE_CYRILLIC_ANSI_1251_1118, "Cyrillic (ANSI 1251)", 0x14E30100},
    {TF_FILE_CYRILLIC_KOI8R_1119, "Cyrillic (KOI8-R)", 0x61820100},
    {TF_FILE_7BIT_TEXT, "7-Bit Text", TF_CHARSET_SEVEN_BIT},
    // entries 17-32
    {TF_FILE_JAPANESE_JIS, "Japanese JIS", 0xD42C0000},
    {TF_FILE_CENTRAL_EUROPEAN, "Central European", 0x14E20100},
    {TF_FILE_HEBREW_7BIT, "Hebrew (7-bit)", TF_CHARSET_SEVEN_BIT_RTL},
    {TF_FILE_HEBREW_ANSI_1255, "Hebrew (ANSI 1255)", TF_CHARSET_CP1255},
    {TF_FILE_ARABIC_ANSI_1256, "Arabic (ANSI 1256)", TF_CHARSET_CP1256},
    {TF_FILE_UTF8, "UTF-8", TF_CHARSET_UTF8},
    {TF_FILE_EBCDIC_TEXT, "EBCDIC Text", TF_CHARSET_EBCDIC_37},
    {TF_FILE_EBCDIC_37, "EBCDIC 37", TF_CHARSET_EBCDIC_37},
    {TF_FILE_EBCDIC_273, "EBCDIC 273", TF_CHARSET_EBCDIC_273},
    {TF_FILE_EBCDIC_277, "EBCDIC 277", TF_CHARSET_EBCDIC_277},
    {TF_FILE_EBCDIC_278, "EBCDIC 278", TF_CHARSET_EBCDIC_278},
    {TF_FILE_EBCDIC_280, "Italian (EBCDIC 280)", TF_CHARSET_EBCDIC_280},
    {TF_FILE_EBCDIC_284, "Spanish (EBCDIC 284)", TF_CHARSET_EBCDIC_284},
    {TF_FILE_EBCDIC_285, "EBCDIC 285", TF_CHARSET_EBCDIC_285},
    {TF_FILE_EBCDIC_297, "French (EBCDIC 297)", TF_CHARSET_EBCDIC_297},
    {TF_FILE_EBCDIC_500, "EBCDIC 500", TF_CHARSET_EBCDIC_500},
    // entries 33-48
    {TF_FILE_EBCDIC_870, "EBCDIC 870", TF_CHARSET_EBCDIC_870},
    {TF_FILE_EBCDIC_871, "Icelandic (EBCDIC 871)", TF_CHARSET_EBCDIC_871},
    {TF_FILE_EBCDIC_1026, "Turkish (EBCDIC 1026)", TF_CHARSET_EBCDIC_1026},
    {TF_FILE_ARABIC_ASMO_708, "Arabic (ASMO-708)", TF_CHARSET_CP708},
    {TF_FILE_ARABIC_DOS_720, "Arabic (DOS 720)", TF_CHARSET_CP720},
    {TF_FILE_ARABIC_ISO_8859_6, "Arabic (ISO 8859-6)", TF_CHARSET_ISO_8859_6},
    {TF_FILE_ARABIC_MAC, "Arabic (Mac)", TF_CHARSET_RTL_SINGLE_A},
    {TF_FILE_BALTIC_ISO_8859_4, "Baltic (ISO 8859-4)", 0x00080104},
    {TF_FILE_BALTIC_ANSI_1257, "Baltic (ANSI 1257)", 0x14E90100},
    {TF_FILE_CENTRAL_EUROPE_DOS_852, "Central Europe (DOS 852)", 0x13540100},
    {TF_FILE_CENTRAL_EUROPE_ISO_8859_2, "C Europe (ISO 8859-2)", 0x00080102},
    {TF_FILE_CENTRAL_EUROPE_MAC, "C Europe (Mac)", 0x372D0100},
    {TF_FILE_CENTRAL_EUROPE_ANSI_1250, "C Europe (ANSI 1250)", 0x14E20100},
    {TF_FILE_CHINESE_SIMPLIFIED, "Chinese Simplified", TF_CHARSET_GB},
    {TF_FILE_CHINESE_TRADITIONAL, "Chinese Traditional", TF_CHARSET_BIG5},
    {TF_FILE_CYRILLIC_DOS_855, "Cyrillic (DOS 855)", 0x13570100},
    // entries 49-64
    {TF_FILE_CYRILLIC_ISO_8859_5, "Cyrillic (ISO 8859-5)", 0x00080105},
    {TF_FILE_CYRILLIC_KOI8R, "Cyrillic (KOI8-R)", 0x61820100},
    {TF_FILE_CYRILLIC_MAC, "Cyrillic (Mac)", 0x37170100},
    {TF_FILE_CYRILLIC_ANSI_1251, "Cyrillic (ANSI 1251)", 0x14E30100},
    {TF_FILE_GREEK_ISO_8859_7, "Greek (ISO 8859-7)", 0x00080107},
    {TF_FILE_GREEK_MAC, "Greek (Mac)", 0x37160100},
    {TF_FILE_GREEK_ANSI_1253, "Greek (ANSI 1253)", 0x14E50100},
    {TF_FILE_HEBREW_DOS_862, "Hebrew (DOS OEM 862)", TF_CHARSET_CP862},
    {TF_FILE_HEBREW_VAX_E0, "Hebrew (VAX E0)", TF_CHARSET_RTL_SINGLE_3},
    {TF_FILE_HEBREW_ISO_8859_8, "Hebrew (ISO 8859-8)", TF_CHARSET_ISO_8859_8},
    {TF_FILE_HEBREW_IBM_PC8, "Hebrew (IBM PC8)", TF_CHARSET_RTL_SINGLE_2},
    {TF_FILE_JAPANESE_MAC, "Japanese (Mac)", TF_CHARSET_SHIFT_JIS},
    {TF_FILE_KOREAN_JOHAB_1361, "Korean (ANSI 1361 Johab)", TF_CHARSET_DOUBLE_BYTE},
    {TF_FILE_KOREAN_ANSI_949, "Korean (ANSI 949)", TF_CHARSET_KOREAN},
    {TF_FILE_RUSSIAN_DOS_866, "Russian (DOS OEM 866)", 0x13620100},
    {TF_FILE_THAI_ANSI_874, "Thai (Windows ANSI 874)", 0x136A0100},
    // entries 65-73
    {TF_FILE_TURKISH_DOS_857, "Turkish (DOS OEM 857)", 0x13590100},
    {TF_FILE_TURKISH_ISO_8859_9, "Turkish (ISO 8859-9)", 0x00080109},
    {TF_FILE_TURKISH_MAC, "Turkish (Mac)", 0x37610100},
    {TF_FILE_TURKISH_ANSI_1254, "Turkish (ANSI 1254)", 0x14E60100},
    {TF_FILE_VIETNAMESE_ANSI_1258, "Vietnamese (ANSI 1258)", 0x14EA0100},
    {TF_FILE_WESTERN_ISO_8859_1, "Western (ISO 8859-1)", 0x00080101},
    {TF_FILE_WESTERN_MAC, "Western (Mac)", 0x37100100},
    {TF_FILE_WESTERN_ANSI_1252, "Western (ANSI 1252)", 0x14E40100},
    {TF_FILE_UNIDENTIFIED, "unidentified", 0},
};

// The entry of a file type, or null for one the filter does not announce.
inline const FileTypeEntry *FindFileType(FileTypeId id)
{
    for (const FileTypeEntry &entry : kFileTypes) {
        if (entry.Id == id) {
            return &entry;
        }
    }
    return nullptr;
}
