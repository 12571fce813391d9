// The host utility library through its public header alone: the registry, the Unicode
// tables, the file objects and the text reader (which loads the built filter).
#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "refused_memory.h"
#include "textfilter/textfilter-host.h"

namespace {

// Splits on spaces and treats the terminating zero as one more separator, so the last word is
// stored before the return; that return is the loop's one way out. Empty words are dropped, so
// "cp932  sjis" with two spaces gives two words and "" gives none. The text must not be null.
std::vector<std::string> Words(const char *text)
{
    std::vector<std::string> words;
    std::string word;
    for (const char *c = text;; ++c) {
        if (*c == ' ' || *c == '\0') {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
            if (*c == '\0') {
                return words;
            }
        } else {
            word += *c;
        }
    }
}

// Copies the whole registry into memory so that tests can loop over rows by value. A row that
// UTCharSetAt fails to fill stays zeroed and is still returned, with a failure recorded.
std::vector<UTCharSetInfo> AllCharSets()
{
    std::vector<UTCharSetInfo> all(UTCharSetCount());
    for (uint32_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(UTCharSetAt(i, &all[i]), UT_OK);
    }
    return all;
}

// Looking a name up gives a single row, so if two rows shared an alias, the one the lookup does
// not return would fail here. That makes this the check that names are unique across character
// sets, and separately across file types.
TEST(Registry, EveryNameAndAliasFindsItsOwnRow)
{
    for (const UTCharSetInfo &row : AllCharSets()) {
        std::vector<std::string> names = Words(row.Aliases);
        names.push_back(row.Name);
        for (const std::string &name : names) {
            UTCharSetInfo found{};
            // Stops the test at once when a name is unknown, because found would still be zeroed
            // and the comparison below would report a misleading second failure.
            ASSERT_EQ(UTFindCharSet(name.c_str(), &found), UT_OK) << name;
            EXPECT_EQ(found.Id, row.Id) << name << " is also a name of " << found.Name;
        }
    }
    for (uint32_t i = 0; i < UTFileTypeCount(); ++i) {
        UTFileTypeInfo row{};
        ASSERT_EQ(UTFileTypeAt(i, &row), UT_OK);
        std::vector<std::string> names = Words(row.Aliases);
        names.push_back(row.Name);
        for (const std::string &name : names) {
            UTFileTypeInfo found{};
            ASSERT_EQ(UTFindFileType(name.c_str(), &found), UT_OK) << name;
            EXPECT_EQ(found.Id, row.Id) << name;
        }
    }
}

// Ties the file types to the character sets: the request stored in a type's row must equal what
// UTCharSetFromFileID answers, and must name a set that has a mapping to Unicode. The unidentified
// type is the exception, with a request of 0, which stands for no set.
TEST(Registry, EveryFileTypeRequestsAMappedCharacterSet)
{
    EXPECT_EQ(UTFileTypeCount(), 73u);
    for (uint32_t i = 0; i < UTFileTypeCount(); ++i) {
        UTFileTypeInfo type{};
        ASSERT_EQ(UTFileTypeAt(i, &type), UT_OK);
        EXPECT_EQ(UTCharSetFromFileID(type.Id), type.Request);
        if (type.Id == TF_FILE_UNIDENTIFIED) {
            EXPECT_EQ(type.Request, 0u);
            continue;
        }
        UTCharSetInfo charset{};
        ASSERT_EQ(UTFindCharSetId(type.Request, &charset), UT_OK) << type.Name;
        EXPECT_NE(charset.Mapping, UT_MAPPING_NONE) << type.Name;
    }
    UTFileTypeInfo past{};
    // Indexes run from 0 to 72, so 73 is the first one past the end and must be refused.
    EXPECT_EQ(UTFileTypeAt(73, &past), UT_ERR_ARGUMENT);
}

TEST(Registry, LooksUpNamesAndNumbers)
{
    // Case and the separators '-', '_' and '.' make no difference to a name: "Shift-JIS",
    // "shift_jis" and "Shift.JIS" reach the same row. An id written as a number works too, in
    // hexadecimal or decimal: 0x13A4 is 5028, and 5028 * 65536 is 329515008.
    const std::map<std::string, CharSetId> charsets = {
        {"shift_jis", 0x13A40000}, {"SJIS", 0x13A40000},     {"cp932", 0x13A40000},
        {"Shift-JIS", 0x13A40000}, {"cp1252", 0x14E40100},   {"Windows-1252", 0x14E40100},
        {"ibm037", 0x40250100},    {"CP037", 0x40250100},    {"koi8-r", 0x61820100},
        {"utf-8", 0x000B000B},     {"UTF8", 0x000B000B},     {"utf-16le", 0x14B00002},
        {"0x13A40000", 0x13A40000}, {"329515008", 0x13A40000}, {"mac-arabic", 0x800A0100},
        {"Shift.JIS", 0x13A40000}, {"utf.16.le", 0x14B00002},
    };
    for (const auto &[name, id] : charsets) {
        UTCharSetInfo info{};
        ASSERT_EQ(UTFindCharSet(name.c_str(), &info), UT_OK) << name;
        EXPECT_EQ(info.Id, id) << name;
    }
    // The edges of parsing: a name with something extra at its end, an empty name, a prefix with
    // no digits after it, a well-formed number that is no set's id, and 4294967296, which is 2 to
    // the 32nd and must not wrap round to 0. Each refusal must also leave a message.
    for (const char *unknown : {"nonsense", "shift_jis2", "", "0x", "0x12345678", "4294967296"}) {
        UTCharSetInfo info{};
        EXPECT_EQ(UTFindCharSet(unknown, &info), UT_ERR_CHARSET) << unknown;
        EXPECT_NE(std::string(UTLastError()), "") << unknown;
    }
    // The same rules of spelling hold for file types, and 0x0FA9 is 4009 in hexadecimal (15 * 256
    // + 169).
    const std::map<std::string, FileTypeId> types = {
        {"4009", 4009}, {"japanese-shiftjis", 4009}, {"JAPANESE_SHIFTJIS", 4009},
        {"0x0FA9", 4009}, {"unidentified", 1170}, {"ebcdic-text", 1184},
    };
    for (const auto &[name, id] : types) {
        UTFileTypeInfo info{};
        ASSERT_EQ(UTFindFileType(name.c_str(), &info), UT_OK) << name;
        EXPECT_EQ(info.Id, id) << name;
    }
    // A type is also found by its own character set's name: the first type that requests it.
    for (const auto &[set, type] : {std::pair{"shift_jis", TF_FILE_JAPANESE_SHIFTJIS},
                                    std::pair{"MS932", TF_FILE_JAPANESE_SHIFTJIS},
                                    std::pair{"windows-1251", TF_FILE_CYRILLIC_ANSI_1251_1118},
                                    std::pair{"gbk", TF_FILE_CHINESE_GB},
                                    std::pair{"gb18030", TF_FILE_CHINESE_GB},
                                    std::pair{"cp949", TF_FILE_KOREAN_HANGUL},
                                    std::pair{"euc-jp", TF_FILE_JAPANESE_EUC}}) {
        UTFileTypeInfo info{};
        ASSERT_EQ(UTFindFileType(set, &info), UT_OK) << set;
        EXPECT_EQ(info.Id, type) << set;
    }
    // 70000 is beyond 65535: cut to 16 bits it would become 4464, so it has to be refused as a
    // number and not shortened. "KOI8-U" and "no-such-set" check that the search by a set's name
    // can also fail.
    for (const char *unknown : {"4001", "70000", "KOI8-U", "no-such-set", "-1"}) {
        UTFileTypeInfo info{};
        EXPECT_EQ(UTFindFileType(unknown, &info), UT_ERR_TYPE) << unknown;
    }
    EXPECT_EQ(UTCharSetFromFileID(TF_FILE_EBCDIC_TEXT), TF_CHARSET_EBCDIC_37);
    EXPECT_EQ(UTCharSetFromFileID(TF_FILE_UNICODE), TF_CHARSET_UTF16_LE);
    EXPECT_EQ(UTCharSetFromFileID(TF_FILE_UTF8), TF_CHARSET_UTF8);
    // An unknown type gives 0, the same answer as the unidentified type, so a caller cannot tell
    // the two apart by this function alone.
    EXPECT_EQ(UTCharSetFromFileID(9999), 0u);
}

// ---- Unicode tables -------------------------------------------------------

// The glibc converter a set is checked against, where its name is not glibc's.
const std::map<std::string, std::string> kGlibcNames = {
    {"shift_jis", "CP932"}, {"gb2312-cp936", "CP936"}, {"euc-kr", "CP949"},
    {"euc-jp-jisx0208", "EUC-JP"},       {"big5", "CP950"},
    {"hebrew-pc8", "CP862"}, {"hebrew-vax", "ISO-8859-8"}, {"jis-x0208", ""},
    {"iso-2022-jp", ""},   {"hebrew-7bit", ""},    {"mac-arabic", ""},
    {"mac-greek", ""},     {"mac-turkish", ""},    {"cp720", ""},
};

// Values where the set's published table (Apple's for the Mac sets, IBM's for EBCDIC, as
// ICU has them) and glibc's older one differ: what the library gives.
const std::map<std::pair<std::string, uint16_t>, char32_t> kPublishedNotGlibc = {
    {{"macintosh", 0xC6}, 0x2206}, {{"macintosh", 0xF0}, 0xF8FF}, {{"mac-cyrillic", 0xFF}, 0x20AC},
    {{"ibm278", 0x71}, 0x005C},    {{"ibm278", 0xE0}, 0x00C9},    {{"ibm285", 0xA1}, 0x00AF},
    {{"ibm870", 0xB0}, 0x02D9},    {{"ibm871", 0x4A}, 0x00DE},    {{"ibm871", 0xC0}, 0x00FE},
    {{"ibm1026", 0x9A}, 0x20BA},   {{"ibm1026", 0x9D}, 0x00B8},   {{"ibm1026", 0xBC}, 0x00AF},
};

// glibc's code point for a value, or -1 where it defines none. In EUC-JP a lone 0xA1-0xDF
// is what the filter delivers for 0x8E and that byte.
long GlibcValue(iconv_t converter, uint16_t value, bool eucJp)
{
    // Puts the converter back in its initial state. One converter serves all the values of a set,
    // and a value that failed before may have left it in the middle of a character.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (eucJp && value >= 0xA1 && value <= 0xDF) {
        value |= 0x8E00;
    }
    // The high byte goes first, as in the encoded text. A value up to 0xFF is a single byte, so
    // the input then starts at the second element: 0x41 is read from in[1] with a length of 1,
    // while 0x8140 is read as 81 40 from in[0].
    char in[2] = {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
    char *inAt = value > 0xFF ? in : in + 1;
    size_t inLeft = value > 0xFF ? 2 : 1;
    char32_t out[4];
    char *outAt = reinterpret_cast<char *>(out);
    size_t outLeft = sizeof out;
    // The second iconv call, without input, flushes a character that the converter may hold back
    // in case a combining one follows. After it there must be exactly four bytes of output, one
    // code point; a value that becomes two code points counts as undefined here.
    if (iconv(converter, &inAt, &inLeft, &outAt, &outLeft) == static_cast<size_t>(-1) ||
        inLeft != 0 || iconv(converter, nullptr, nullptr, &outAt, &outLeft) == static_cast<size_t>(-1) ||
        sizeof out - outLeft != sizeof(char32_t)) {
        return -1;
    }
    return static_cast<long>(out[0]);
}

// Every value the filter can deliver in a set: each byte, and each lead byte of its rule
// with every trail (probed by the table: a lead's lone byte value is undefined).
std::vector<uint16_t> DeliverableValues(CharSetId charset)
{
    // Holds the 256 single-byte values and, for a lead byte, its 255 pairs. A byte from 0x81 up is
    // probed with trails 1 to 0xFF until one pair is defined; then all its pairs are added,
    // undefined ones included, so that the caller also compares the gaps. A set without pairs,
    // such as cp1252, gives just the 256 single values.
    std::vector<uint16_t> values;
    for (uint32_t b = 0; b < 0x100; ++b) {
        values.push_back(static_cast<uint16_t>(b));
        uint32_t c = 0;
        for (uint32_t trail = 1; trail < 0x100; ++trail) {
            const uint16_t pair = static_cast<uint16_t>(b << 8 | trail);
            if (b >= 0x81 && UTMapValue(charset, pair, &c) == 1) {
                for (uint32_t t = 1; t < 0x100; ++t) {
                    values.push_back(static_cast<uint16_t>(b << 8 | t));
                }
                break;
            }
        }
    }
    return values;
}

// Compares the library with glibc's iconv, value by value, for the registry's own table-mapped
// sets. Where the published table is known to differ from glibc, the expected value comes from
// kPublishedNotGlibc instead.
TEST(UnicodeTables, EveryDeliverableValueMapsAsThePublishedTableSays)
{
    int checkedSets = 0;
    for (const UTCharSetInfo &row : AllCharSets()) {
        if (row.Mapping != UT_MAPPING_TABLE || (row.Id & 0xFF000000u) == 0xE1000000u) {
            // Sets beyond the registry's rows are checked against Python's codecs.
            continue;
        }
        // A set that is not in kGlibcNames is opened in iconv under its registry name. An entry
        // with an empty string means there is no converter to compare with, and the set is
        // skipped.
        const auto named = kGlibcNames.find(row.Name);
        std::string glibc = named != kGlibcNames.end() ? named->second : row.Name;
        if (glibc.empty()) {
            continue;  // no glibc converter: checked against the published rows below
        }
        iconv_t converter = iconv_open("UTF-32LE", glibc.c_str());
        ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1)) << glibc;
        ++checkedSets;
        int wrong = 0;
        for (const uint16_t value : DeliverableValues(row.Id)) {
            uint32_t ours = 0;
            // UTMapValue answers 1 for a defined value, 0 for an undefined one and a negative
            // error for a set without a table. An error here would mean that a row marked
            // UT_MAPPING_TABLE has no table, so the test stops.
            const int32_t defined = UTMapValue(row.Id, value, &ours);
            ASSERT_GE(defined, 0) << row.Name;
            const long theirs = GlibcValue(converter, value, row.Id == TF_CHARSET_EUC_JP);
            const auto published = kPublishedNotGlibc.find({row.Name, value});
            bool right;
            // The list of published values is asked before glibc's answer is used. In the other
            // order, macintosh 0xF0 and the rest of the list would be held to the older table and
            // fail.
            if (published != kPublishedNotGlibc.end()) {
                right = defined == 1 && ours == published->second;
            } else if (theirs >= 0) {
                right = defined == 1 && static_cast<long>(ours) == theirs;
            } else {
                // glibc has nothing: a user-defined area (private use), Windows' own
                // mapping of an unassigned byte to the code point of its value, or nothing.
                right = defined == 0 || (ours >= 0xE000 && ours <= 0xF8FF) ||
                        (value <= 0xFF && ours == value);
            }
            // The increment is reached just for wrong values, so wrong counts them all, while at
            // most five a set are printed. Without the cap, a shifted double-byte table would
            // print thousands of lines.
            if (!right && ++wrong <= 5) {
                ADD_FAILURE() << row.Name << " value 0x" << std::hex << value << ": ours 0x"
                              << ours << (defined == 1 ? "" : " (undefined)") << ", glibc 0x"
                              << theirs;
            }
        }
        iconv_close(converter);
    }
    // Guards the loop itself: if the filter above or the names went wrong and skipped most sets,
    // the test would otherwise pass having compared next to nothing.
    EXPECT_GE(checkedSets, 50);
}

// Python's codecs, made from the vendors' published tables, for the sets glibc lacks: the
// code point of every byte, or -1 where the codec defines none.
std::vector<long> PythonCodec(const char *codec)
{
    // Runs a small Python program through the shell; it decodes the bytes 0 to 255 one at a time
    // and prints a number for each. The codec's name goes into the command as it stands, so it has
    // to be a plain codec name.
    const std::string command =
        std::string("/usr/bin/python3 -c \"import sys\n"
                    "for b in range(256):\n"
                    "  try: print(ord(bytes([b]).decode('") +
        codec + "')))\n  except UnicodeDecodeError: print(-1)\"";
    FILE *pipe = popen(command.c_str(), "r");
    std::vector<long> values;
    long value = 0;
    // Reading ends at the first thing that is not a number or at the end of the output. If Python
    // or the codec is missing, the vector comes back short or empty, and the caller's check for
    // 256 entries catches it.
    while (pipe != nullptr && std::fscanf(pipe, "%ld", &value) == 1) {
        values.push_back(value);
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    return values;
}

TEST(UnicodeTables, SetsWithoutAGlibcConverterFollowTheirPublishedTables)
{
    for (const auto &[charset, codec] : std::map<std::string, const char *>{
             {"mac-arabic", "mac_arabic"}, {"mac-greek", "mac_greek"},
             {"mac-turkish", "mac_turkish"}, {"cp720", "cp720"}}) {
        const std::vector<long> published = PythonCodec(codec);
        ASSERT_EQ(published.size(), 256u) << codec;
        UTCharSetInfo info{};
        ASSERT_EQ(UTFindCharSet(charset.c_str(), &info), UT_OK);
        // The counter is 16 bits wide on purpose of the bound: an 8-bit one would wrap from 255 to
        // 0 and never reach 256.
        for (uint16_t b = 0; b < 256; ++b) {
            uint32_t ours = 0;
            const bool defined = UTMapValue(info.Id, b, &ours) == 1;
            // Where the codec defines nothing, the library's answer is left unchecked, so it may
            // be undefined or some value of its own.
            if (published[b] >= 0) {
                EXPECT_TRUE(defined && ours == static_cast<uint32_t>(published[b]))
                    << charset << " byte 0x" << std::hex << b << ": ours 0x" << ours
                    << ", published 0x" << published[b];
            }
        }
    }
    struct Row {
        const char *charset;
        uint16_t value;
        uint32_t expected;  // 0xFFFD: undefined
    };
    const Row rows[] = {
        // SI 960: ASCII, with alef to tav in place of 0x60 to 0x7A.
        {"hebrew-7bit", 0x5F, 0x005F}, {"hebrew-7bit", 0x60, 0x05D0}, {"hebrew-7bit", 0x7A, 0x05EA},
        {"hebrew-7bit", 0x7B, 0x007B}, {"hebrew-7bit", 0x80, 0xFFFD},
        // Half-width katakana and JIS X 0208 in ISO-2022-JP.
        {"iso-2022-jp", 0x41, 0x0041}, {"iso-2022-jp", 0xB1, 0xFF71}, {"iso-2022-jp", 0x3021, 0x4E9C},
        {"iso-2022-jp", 0x213D, 0x2015}, {"iso-2022-jp", 0x2020, 0xFFFD}, {"iso-2022-jp", 0x7F21, 0xFFFD},
        // EUC-JP: a lone 0xA1-0xDF came after 0x8E; 0x8E itself alone is nothing.
        {"euc-jp-jisx0208", 0xA1, 0xFF61}, {"euc-jp-jisx0208", 0xDF, 0xFF9F},
        {"euc-jp-jisx0208", 0xE0, 0xFFFD}, {"euc-jp-jisx0208", 0xA0, 0xFFFD},
        {"euc-jp-jisx0208", 0x8E, 0xFFFD}, {"euc-jp-jisx0208", 0xB0A1, 0x4E9C},
    };
    // The expected value 0xFFFD does two jobs. It means that UTMapValue must return 0, and also
    // that it must write U+FFFD to its output, so callers can use the output without looking at
    // the result.
    for (const Row &row : rows) {
        UTCharSetInfo info{};
        ASSERT_EQ(UTFindCharSet(row.charset, &info), UT_OK) << row.charset;
        uint32_t c = 0;
        const int32_t defined = UTMapValue(info.Id, row.value, &c);
        EXPECT_EQ(defined, row.expected == 0xFFFD ? 0 : 1) << row.charset << " " << row.value;
        EXPECT_EQ(c, row.expected) << row.charset << " 0x" << std::hex << row.value;
    }
    uint32_t c = 0;
    // UTF-16 is a known set but has no table of values, and 0x12345678 is no set at all; both give
    // the same error, which is different from the 0 of an undefined value.
    EXPECT_EQ(UTMapValue(TF_CHARSET_UTF16, 0x41, &c), UT_ERR_CHARSET);
    EXPECT_EQ(UTMapValue(0x12345678, 0x41, &c), UT_ERR_CHARSET);
}

// A table indexes only what its set has: single bytes in 256 entries, and a row of 256 for
// each lead byte that pairs. A two-byte value of a single-byte set (a JIS code after an
// escape), or of a byte that leads nothing, is undefined; never another entry.
TEST(UnicodeTables, TwoByteValuesExistOnlyInTheLeadBytesRows)
{
    struct Row {
        const char *charset;
        uint16_t value;
        uint32_t expected;  // 0xFFFD: undefined
    };
    // The rows sit on both sides of each limit. For Shift-JIS, 0x8040 is just before the first
    // lead byte, 0x9FFC ends the first range, 0xA040 falls in the gap, 0xFC4B is under the last
    // lead byte and 0xFD40 just after it. For cp1252, 0x0100 is the first value past its 256
    // entries.
    const Row rows[] = {
        {"cp1252", 0x00FF, 0x00FF}, {"cp1252", 0x0100, 0xFFFD}, {"cp1252", 0x3021, 0xFFFD},
        {"cp1252", 0xFFFF, 0xFFFD}, {"iso-8859-3", 0x00FF, 0x02D9}, {"iso-8859-3", 0x0141, 0xFFFD},
        {"iso-8859-3", 0x3021, 0xFFFD}, {"ibm037", 0x00C1, 0x0041}, {"ibm037", 0xC1C1, 0xFFFD},
        // Shift-JIS: leads 0x81-0x9F and 0xE0-0xFC.
        {"shift_jis", 0x8140, 0x3000}, {"shift_jis", 0x8040, 0xFFFD}, {"shift_jis", 0x9FFC, 0x6ECC},
        {"shift_jis", 0xA040, 0xFFFD}, {"shift_jis", 0xE040, 0x6F3E}, {"shift_jis", 0xFC4B, 0x9ED1},
        {"shift_jis", 0xFD40, 0xFFFD},
        // GB: leads 0xA1-0xA9 and 0xB0-0xF7; Korean: 0xA1-0xAC, 0xB0-0xC8, 0xCA-0xFD.
        {"gb2312-cp936", 0xA9EF, 0x254B}, {"gb2312-cp936", 0xF7FE, 0x9F44},
        {"gb2312-cp936", 0xF8A1, 0xFFFD}, {"euc-kr", 0xC8FE, 0xD79D}, {"euc-kr", 0xFDFE, 0x8A70},
        {"euc-kr", 0xFEA1, 0xFFFD},
    };
    for (const Row &row : rows) {
        UTCharSetInfo info{};
        ASSERT_EQ(UTFindCharSet(row.charset, &info), UT_OK) << row.charset;
        uint32_t c = 0;
        const int32_t defined = UTMapValue(info.Id, row.value, &c);
        EXPECT_EQ(defined, row.expected == 0xFFFD ? 0 : 1) << row.charset << " " << row.value;
        EXPECT_EQ(c, row.expected) << row.charset << " 0x" << std::hex << row.value;
    }
}

// ---- Text reader ------------------------------------------------------------

struct Segment {
    // A copy of what UTTextNext or UTTextNextMany handed out. The text is owned here, so segments
    // can be kept and compared after later reads and after the reader is closed. Position has
    // meaning just when HasPosition is true.
    std::string Text;
    uint16_t Break;
    bool HasPosition;
    UTTextPosition Position;
};

// Reads from wherever the reader stands to the end, so after a seek it gives the rest of the text.
// The loop ends on 0, the end, or on a negative error, and the check after it tells these apart.
std::vector<Segment> ReadAll(UTTextReader *reader)
{
    std::vector<Segment> segments;
    UTTextSegment segment{};
    int32_t status;
    while ((status = UTTextNext(reader, &segment)) == 1) {
        segments.push_back(Segment{std::string(segment.Text, segment.Length), segment.Break,
                                   segment.HasPosition != 0, segment.Position});
    }
    EXPECT_EQ(status, 0) << UTLastError();
    return segments;
}

// Opens the bytes in memory, reads them to the end and closes the reader. A request of 0 leaves
// the choice of character set to the file type, or to the guess for an unidentified file.
std::vector<Segment> ReadBytes(const std::string &bytes, FileTypeId type, CharSetId request,
                               uint32_t flags = 0, UTTextInfo *info = nullptr)
{
    HostFile *file = UTOpenMemoryHost(bytes.data(), bytes.size(), nullptr);
    UTTextOptions options{};
    options.Flags = flags | UT_TEXT_OWN_FILE;
    UTTextReader *reader = nullptr;
    EXPECT_EQ(UTTextOpen(file, type, request, &options, &reader), UT_OK) << UTLastError();
    // A failed open returns an empty list and leaves info untouched. Tests that index the result
    // therefore check its size first.
    if (reader == nullptr) {
        return {};
    }
    std::vector<Segment> segments = ReadAll(reader);
    // Taken after the last segment, so that counters such as Replacements cover the whole text,
    // and before the close, since it needs the reader.
    if (info != nullptr) {
        UTTextGetInfo(reader, info);
    }
    UTTextClose(reader);
    return segments;
}

// Puts the text together with "\n" after a paragraph break and nothing after other breaks. A
// paragraph that the filter cut at its length limit is thus joined again without a seam, and the
// last segment gets no line end of its own.
std::string Joined(const std::vector<Segment> &segments)
{
    std::string text;
    for (const Segment &segment : segments) {
        text += segment.Text;
        if (segment.Break == UT_BREAK_PARAGRAPH) {
            text += "\n";
        }
    }
    return text;
}

// Writes the low byte of each unit first and adds no byte-order mark: U+0394 becomes 94 03. A
// character beyond the basic plane is already two units in the string and so gives four bytes.
std::string Utf16Le(const std::u16string &text)
{
    std::string bytes;
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

TEST(TextReader, DeliversSegmentsWithTheirBreaksAndCountsReplacements)
{
    UTTextInfo info{};
    const std::vector<Segment> segments =
        ReadBytes("caf\xE9\r\n\tx\x81y\x0Cz", TF_FILE_WESTERN_ANSI_1252, 0, 0, &info);
    // CR LF makes a single break, so there are two segments. The tab and the form feed do not end
    // a segment: they stay in the text as characters.
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].Text, "caf\xC3\xA9");
    EXPECT_EQ(segments[0].Break, UT_BREAK_PARAGRAPH);
    EXPECT_EQ(segments[1].Text, "\tx\xC2\x81y\fz");  // Windows maps 0x81 to U+0081
    EXPECT_EQ(segments[1].Break, UT_BREAK_END);
    EXPECT_EQ(info.Reported, 0x14E40100u);
    EXPECT_STREQ(info.Decoder, "single-byte lines");
    EXPECT_EQ(info.RightToLeft, 0);
    EXPECT_EQ(info.Replacements, 0u);

    // A Korean code its set does not define: one U+FFFD, counted.
    ReadBytes("\xA2\xE8\n", TF_FILE_KOREAN_HANGUL, 0, 0, &info);
    EXPECT_EQ(info.Replacements, 1u);
    EXPECT_EQ(Joined(ReadBytes("\xA2\xE8\n", TF_FILE_KOREAN_HANGUL, 0)), "\xEF\xBF\xBD\n");
}

// ESC $ B in single-byte text makes the filter deliver JIS X 0208 codes in the stream's own
// set: each is one U+FFFD, in a row's set and in a set beyond the rows alike.
TEST(TextReader, AJisCodeInASingleByteSetIsOneReplacement)
{
    // ESC $ B switches to two-byte codes, so "0!" (30 21) arrives as the one value 0x3021, and ESC
    // ( B switches back. Neither set has an entry for 0x3021, which gives one U+FFFD and not two,
    // though two bytes were read.
    const std::string bytes = "a\x1B$B0!\x1B(Bb\xE9\r\n";
    UTTextInfo info{};
    // The expected literal is split before the "b" because a hexadecimal escape takes every hex
    // digit that follows it, and "\xBDb" would be read as one escape.
    EXPECT_EQ(Joined(ReadBytes(bytes, TF_FILE_WESTERN_ANSI_1252, 0, 0, &info)),
              "a\xEF\xBF\xBD" "b\xC3\xA9\n");
    EXPECT_EQ(info.Replacements, 1u);
    UTCharSetInfo latin3{};
    ASSERT_EQ(UTFindCharSet("iso-8859-3", &latin3), UT_OK);
    // The request overrides the set that the file type stands for, so the same bytes are now read
    // as ISO-8859-3. Byte E9 is é in both sets, which is why the expected text is the same.
    EXPECT_EQ(Joined(ReadBytes(bytes, TF_FILE_WESTERN_ANSI_1252, latin3.Id, 0, &info)),
              "a\xEF\xBF\xBD" "b\xC3\xA9\n");
    EXPECT_EQ(info.Replacements, 1u);
}

TEST(TextReader, SaysWhatTheOpenDecided)
{
    struct Case {
        const char *name;
        std::string bytes;
        FileTypeId type;
        const char *decoder;
        const char *detected;
        int rightToLeft;
    };
    // A byte-order mark wins over the announced type: a file announced as cp1252 that starts with
    // EF BB BF is decoded as UTF-8. The two Hebrew cases show that the direction is reported for a
    // Hebrew code page and for Hebrew letters in UTF-8 alike.
    const Case cases[] = {
        {"UTF-8 mark", "\xEF\xBB\xBFhi", TF_FILE_WESTERN_ANSI_1252, "UTF-8", "UTF-8 byte-order mark", 0},
        {"UTF-16LE mark", "\xFF\xFEh\0i\0", TF_FILE_ASCII_7BIT, "UTF-16LE", "UTF-16LE byte-order mark", 0},
        {"UTF-16BE zeros", std::string("\0a\0b\0c\0d\0e\0f\0g\0h", 16), TF_FILE_ASCII_7BIT, "UTF-16BE",
         "UTF-16BE zero-byte pattern", 0},
        {"Hebrew 1255", "\xF9\xEC\xE5\xED", TF_FILE_HEBREW_ANSI_1255, "single-byte lines", "none", 1},
        {"Hebrew UTF-8", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", TF_FILE_UTF8, "UTF-8", "none", 1},
        {"EBCDIC", "\xC1\xC2", TF_FILE_EBCDIC_500, "EBCDIC", "none", 0},
        {"Shift-JIS", "\x82\xA0", TF_FILE_JAPANESE_SHIFTJIS, "double-byte lines", "none", 0},
        {"JIS", "\x1B$B0!\x1B(B", TF_FILE_JAPANESE_JIS, "double-byte lines", "none", 0},
        {"seven-bit", "abc", TF_FILE_7BIT_TEXT, "seven-bit lines", "none", 0},
    };
    for (const Case &c : cases) {
        UTTextInfo info{};
        ReadBytes(c.bytes, c.type, 0, 0, &info);
        EXPECT_STREQ(info.Decoder, c.decoder) << c.name;
        EXPECT_STREQ(info.Detected, c.detected) << c.name;
        EXPECT_EQ(info.RightToLeft, c.rightToLeft) << c.name;
    }
}

TEST(TextReader, GuessesAnUnidentifiedFileAndFallsBackToUtf8)
{
    // Shift-JIS prose, long enough for a confident guess.
    std::string japanese;
    // One line is eleven two-byte characters and CR LF, 24 bytes, so the sample has 960 bytes.
    for (int i = 0; i < 40; ++i) {
        japanese += "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\x82\xC5\x82\xB7\x81\x42\r\n";
    }
    UTTextInfo info{};
    const std::string text = Joined(ReadBytes(japanese, TF_FILE_UNIDENTIFIED, 0, 0, &info));
    EXPECT_EQ(info.Guessed, 1);
    // For an unidentified file with no request, Requested shows the set that the guess chose,
    // which is how the test sees the result of the guess.
    EXPECT_EQ(info.Requested, TF_CHARSET_SHIFT_JIS);
    // Twelve bytes are the first four characters, each three bytes long in UTF-8.
    EXPECT_EQ(text.substr(0, 12), "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE");  // 日本語の
    EXPECT_EQ(info.Replacements, 0u);
    // Nothing to go by: UTF-8.
    ReadBytes("", TF_FILE_UNIDENTIFIED, 0, 0, &info);
    EXPECT_EQ(info.Requested, TF_CHARSET_UTF8);
}

TEST(TextReader, EveryPositionRestoresTheTextThatFollowedIt)
{
    struct Case {
        const char *name;
        std::string bytes;
        FileTypeId type;
    };
    // A surrogate pair split by the UTF-16 segment limit (2049 units), a Johab pair split
    // by the line limit (1022 bytes): what waits for its partner is part of the position.
    std::u16string longUtf16(2048, u'a');
    // The high surrogate is unit 2049, the last that fits, and the low one is unit 2050, which
    // falls into the next segment. One 'a' more or less and the pair would no longer be split.
    longUtf16 += u"\U0001F600 tail\r\nnext\r\n";
    std::string johab(1021, 'a');
    // The lead byte 88 is byte 1022, the last within the limit, and its trail 61 comes after it.
    // The later 90 61 is a pair that is not split, for comparison.
    johab += "\x88\x61 \x90\x61\r\nline\r\n";
    std::string sjis;
    for (int i = 0; i < 300; ++i) {
        sjis += "\x82\xA0\x82\xA2 line\r\n";
    }
    const Case cases[] = {
        {"UTF-16 surrogates at the limit", Utf16Le(longUtf16), TF_FILE_UNICODE},
        {"Johab pair at the line limit", johab, TF_FILE_KOREAN_JOHAB_1361},
        {"Shift-JIS lines", sjis, TF_FILE_JAPANESE_SHIFTJIS},
        {"JIS escapes", "\x1B$B0!\r\n0\"\x1B(B ab\r\n", TF_FILE_JAPANESE_JIS},
    };
    for (const Case &c : cases) {
        HostFile *file = UTOpenMemoryHost(c.bytes.data(), c.bytes.size(), nullptr);
        UTTextOptions options{};
        options.Flags = UT_TEXT_OWN_FILE;
        UTTextReader *reader = nullptr;
        ASSERT_EQ(UTTextOpen(file, c.type, 0, &options, &reader), UT_OK) << UTLastError();
        const std::vector<Segment> first = ReadAll(reader);
        ASSERT_GE(first.size(), 3u) << c.name;
        UTTextInfo info{};
        UTTextGetInfo(reader, &info);
        // A half of a split character that lost its partner would show up as U+FFFD, so a count of
        // 0 says that the halves were joined.
        EXPECT_EQ(info.Replacements, 0u) << c.name;
        // Runs from the last segment down to the first; testing before the decrement lets the
        // unsigned index reach 0 and still stop. Each seek starts from a reader that has just read
        // to its end, so this also checks that a seek brings such a reader back to life.
        for (size_t from = first.size(); from-- > 0;) {
            ASSERT_TRUE(first[from].HasPosition);
            ASSERT_EQ(UTTextSeek(reader, &first[from].Position), UT_OK) << c.name;
            const std::vector<Segment> again = ReadAll(reader);
            // A read from segment "from" must give that segment and all after it: of 5 segments, a
            // seek to number 3 leaves 2.
            ASSERT_EQ(again.size(), first.size() - from) << c.name << " from " << from;
            for (size_t i = 0; i < again.size(); ++i) {
                EXPECT_EQ(again[i].Text, first[from + i].Text) << c.name << " from " << from;
                EXPECT_EQ(again[i].Break, first[from + i].Break) << c.name << " from " << from;
            }
        }
        UTTextClose(reader);
    }
    // The split characters came out whole.
    const std::string text = Joined(ReadBytes(Utf16Le(longUtf16), TF_FILE_UNICODE, 0));
    EXPECT_EQ(text, std::string(2048, 'a') + "\xF0\x9F\x98\x80 tail\nnext\n");
    EXPECT_EQ(Joined(ReadBytes(johab, TF_FILE_KOREAN_JOHAB_1361, 0)),
              std::string(1021, 'a') + "\xEA\xB0\x80 \xEB\x82\x98\nline\n");
}

// Batching must not change the text or the way it is cut into segments. What it does change is how
// many segments carry a position: the first one does, but not all of them, so a caller that wants
// to seek has to check HasPosition.
TEST(TextReader, BatchedReadsGiveTheSameText)
{
    std::string text;
    for (int i = 0; i < 5000; ++i) {
        text += "line " + std::to_string(i) + "\r\n";
        // An empty paragraph after every hundredth line, 50 in all, so that segments without text
        // go through the batch as well.
        if (i % 100 == 0) {
            text += "\r\n";
        }
    }
    const std::vector<Segment> one = ReadBytes(text, TF_FILE_WESTERN_ANSI_1252, 0);
    const std::vector<Segment> batched = ReadBytes(text, TF_FILE_WESTERN_ANSI_1252, 0, UT_TEXT_BATCH);
    EXPECT_EQ(Joined(batched), Joined(one));
    EXPECT_EQ(batched.size(), one.size());
    EXPECT_TRUE(batched.front().HasPosition);
    size_t positioned = 0;
    for (const Segment &segment : batched) {
        positioned += segment.HasPosition ? 1 : 0;
    }
    EXPECT_LT(positioned, batched.size());
}

// The text read a buffer at a time, through a buffer of capacity bytes.
std::string ReadTextThrough(UTTextReader *reader, size_t capacity)
{
    // Collects the text in pieces of at most capacity bytes. A result of 1 must come with at least
    // one byte, or a caller's loop could spin without progress, and the end must set length to 0.
    // The capacity has to be at least 1, as UTTextReadText refuses 0.
    std::string text;
    std::vector<char> buffer(capacity);
    size_t length = 0;
    int32_t status;
    while ((status = UTTextReadText(reader, buffer.data(), capacity, &length)) == 1) {
        EXPECT_GT(length, 0u);
        EXPECT_LE(length, capacity);
        text.append(buffer.data(), length);
    }
    EXPECT_EQ(status, 0) << UTLastError();
    EXPECT_EQ(length, 0u);
    return text;
}

TEST(TextReader, ReadTextEndsLinesAsSegmentsDoThroughAnyBuffer)
{
    // Paragraphs, a paragraph the filter cuts (no line end there), UTF-16 characters whose
    // bytes a small buffer splits, and text with no line end at the end.
    std::u16string wide;
    for (int i = 0; i < 400; ++i) {
        // Every fifth line has 3000 x, more than the 2049 units of a segment, so 80 of the 400
        // paragraphs are cut. A line end must not appear at such a cut.
        wide += u"line \u0394\u4E2D \U0001F600 " + std::u16string(i % 5 == 0 ? 3000 : 3, u'x') + u"\r\n";
    }
    wide += u"last";
    const std::string bytes = "\xFF\xFE" + Utf16Le(wide);
    // The expected text comes from the segments, a different way through the reader, so an error
    // in how UTTextReadText ends lines cannot hide in both.
    const std::string want = Joined(ReadBytes(bytes, TF_FILE_UNICODE, 0));
    ASSERT_NE(want.find('\n'), std::string::npos);
    // Capacities 1 to 3 are smaller than the four bytes of U+1F600, so one character is spread
    // over several calls; 1 << 20 is larger than the whole text.
    for (const size_t capacity : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}, size_t{1} << 20}) {
        for (const uint32_t flags : {0u, uint32_t{UT_TEXT_BATCH}}) {
            HostFile *file = UTOpenMemoryHost(bytes.data(), bytes.size(), nullptr);
            UTTextOptions options{flags | UT_TEXT_OWN_FILE, nullptr, nullptr, nullptr};
            UTTextReader *reader = nullptr;
            ASSERT_EQ(UTTextOpen(file, TF_FILE_UNICODE, 0, &options, &reader), UT_OK);
            EXPECT_EQ(ReadTextThrough(reader, capacity), want) << capacity << " " << flags;
            UTTextClose(reader);
        }
    }
}

TEST(TextReader, ReadTextAfterASeekStartsAtThePositionAndOwesNoLineEnd)
{
    const std::string bytes = "first line\r\nsecond\r\nthird";
    HostFile *file = UTOpenMemoryHost(bytes.data(), bytes.size(), nullptr);
    UTTextOptions options{UT_TEXT_OWN_FILE, nullptr, nullptr, nullptr};
    UTTextReader *reader = nullptr;
    ASSERT_EQ(UTTextOpen(file, TF_FILE_WESTERN_ANSI_1252, 0, &options, &reader), UT_OK);
    UTTextSegment first{};
    ASSERT_EQ(UTTextNext(reader, &first), 1);
    // The position belongs to the start of the segment it came with: start leads back to "first
    // line", middle to "second".
    const UTTextPosition start = first.Position;
    UTTextSegment second{};
    ASSERT_EQ(UTTextNext(reader, &second), 1);
    const UTTextPosition middle = second.Position;
    // The first line half handed out, then a seek: neither its rest nor its line end follow.
    ASSERT_EQ(UTTextSeek(reader, &start), UT_OK);
    // Four bytes hold just "firs", so the reader still has "t line" and a line end to hand out
    // when the seek comes.
    char buffer[4];
    size_t length = 0;
    ASSERT_EQ(UTTextReadText(reader, buffer, sizeof buffer, &length), 1);
    EXPECT_EQ(std::string(buffer, length), "firs");
    ASSERT_EQ(UTTextSeek(reader, &middle), UT_OK);
    // Both the seek and the first read after it are checked: if the pending rest had been kept,
    // the text would begin with "t line", and if only the line end had been kept, with an empty
    // line.
    EXPECT_EQ(ReadTextThrough(reader, 5), "second\nthird");
    ASSERT_EQ(UTTextSeek(reader, &start), UT_OK);
    EXPECT_EQ(ReadTextThrough(reader, 64), "first line\nsecond\nthird");
    EXPECT_EQ(UTTextReadText(reader, buffer, 0, &length), UT_ERR_ARGUMENT);
    EXPECT_EQ(UTTextReadText(reader, nullptr, 4, &length), UT_ERR_ARGUMENT);
    UTTextClose(reader);
}

// ---- Many segments a call ---------------------------------------------------

struct Fetched {
    // Segments and Offsets run in parallel, one entry a record, across all calls. Calls counts the
    // successful ones, so a test can show that its limits really split the work.
    std::vector<Segment> Segments;
    std::vector<uint64_t> Offsets;
    size_t Calls = 0;
};

// Every segment left, fetched through UTTextNextMany with a text buffer of capacity bytes
// and room for rooms records; each record's character counts checked against its text.
Fetched FetchAll(UTTextReader *reader, size_t capacity, size_t rooms)
{
    // Both buffers are used again for each call, so the pieces are copied out before the next one.
    // A segment larger than capacity ends the loop with an error, which the check on status
    // reports; the caller must choose a capacity that fits its longest segment.
    Fetched fetched;
    std::vector<char> text(capacity);
    std::vector<UTTextSegmentRecord> records(rooms);
    size_t length = 0;
    size_t count = 0;
    int32_t status;
    while ((status = UTTextNextMany(reader, text.data(), capacity, &length, records.data(), rooms,
                                    &count)) == 1) {
        ++fetched.Calls;
        EXPECT_GT(count, 0u);
        EXPECT_LE(count, rooms);
        EXPECT_LE(length, capacity);
        uint64_t bytes = 0;
        uint64_t characters = 0;
        for (size_t i = 0; i < count; ++i) {
            const UTTextSegmentRecord &record = records[i];
            // Records lie end to end in the text buffer: each begins where the one before it
            // ended, counted in bytes and in characters. Both counts start again from 0 with each
            // call.
            EXPECT_EQ(record.TextOffset, bytes);
            EXPECT_EQ(record.CharOffset, characters);
            const std::string piece(text.data() + record.TextOffset, record.TextLength);
            uint64_t counted = 0;
            for (const char byte : piece) {
                // Counts the bytes that are not continuation bytes (10xxxxxx), which is one for
                // each character: C3 A9 counts 1, F0 9F 98 80 also 1.
                counted += (static_cast<uint8_t>(byte) & 0xC0) != 0x80 ? 1 : 0;
            }
            EXPECT_EQ(record.CharLength, counted);
            bytes += record.TextLength;
            characters += record.CharLength;
            fetched.Segments.push_back(Segment{piece, record.Break, record.HasPosition != 0, record.Position});
            fetched.Offsets.push_back(record.Offset);
        }
        EXPECT_EQ(length, bytes);
    }
    EXPECT_EQ(status, 0) << UTLastError();
    EXPECT_EQ(count, 0u);
    return fetched;
}

// The caller closes the reader, which also releases the memory file. A failed open gives null, so
// callers test the result before use.
UTTextReader *OpenBytes(const std::string &bytes, FileTypeId type, uint32_t flags = 0)
{
    HostFile *file = UTOpenMemoryHost(bytes.data(), bytes.size(), nullptr);
    UTTextOptions options{flags | UT_TEXT_OWN_FILE, nullptr, nullptr, nullptr};
    UTTextReader *reader = nullptr;
    EXPECT_EQ(UTTextOpen(file, type, 0, &options, &reader), UT_OK) << UTLastError();
    return reader;
}

// Lines of single-byte text whose bytes become one, two and three bytes of UTF-8.
std::string ManyLines(int lines)
{
    std::string text;
    for (int i = 0; i < lines; ++i) {
        // In cp1252, E9 is é (two bytes of UTF-8) and 80 is € (three bytes), so byte counts and
        // character counts differ on each line. Every seventh line is followed by an empty
        // paragraph.
        text += "line \xE9\x80 " + std::to_string(i) + (i % 7 == 0 ? "\r\n\r\n" : "\r\n");
    }
    // No line end follows the last word, so the final segment ends with the end of the file and
    // not with a paragraph.
    return text + "last";
}

TEST(NextMany, HandsOutWhatNextDoesAcrossManyCalls)
{
    const std::string bytes = ManyLines(3000);
    for (const uint32_t flags : {0u, static_cast<uint32_t>(UT_TEXT_BATCH), static_cast<uint32_t>(UT_TEXT_READ_AHEAD)}) {
        SCOPED_TRACE(flags);
        // Read ahead, the segments and positions of a segment a read.
        const std::vector<Segment> one =
            ReadBytes(bytes, TF_FILE_WESTERN_ANSI_1252, 0, flags == UT_TEXT_READ_AHEAD ? 0 : flags);
        // Room for 7 records (the record room ends a call) and for 100 bytes (the text
        // room ends it).
        for (const auto &[capacity, rooms] : {std::pair<size_t, size_t>{1 << 16, 7}, {100, 1000}}) {
            UTTextReader *reader = OpenBytes(bytes, TF_FILE_WESTERN_ANSI_1252, flags);
            ASSERT_NE(reader, nullptr);
            const Fetched fetched = FetchAll(reader, capacity, rooms);
            // Shows that the small limits did their work: 3001 lines at no more than 7 records a
            // call need over 400 calls.
            EXPECT_GT(fetched.Calls, 100u);
            ASSERT_EQ(fetched.Segments.size(), one.size());
            for (size_t i = 0; i < one.size(); ++i) {
                EXPECT_EQ(fetched.Segments[i].Text, one[i].Text) << i;
                EXPECT_EQ(fetched.Segments[i].Break, one[i].Break) << i;
                EXPECT_EQ(fetched.Segments[i].HasPosition, one[i].HasPosition) << i;
                // The whole 64 bytes of a position are compared, so a position from UTTextNextMany
                // can be used in place of one from UTTextNext.
                EXPECT_EQ(std::memcmp(fetched.Segments[i].Position.Bytes, one[i].Position.Bytes, 64), 0) << i;
            }
            UTTextInfo info{};
            UTTextGetInfo(reader, &info);
            EXPECT_EQ(info.Segments, one.size());
            // Positions from early, middle and late calls restore the text that followed.
            for (const size_t at : {size_t{0}, one.size() / 2, one.size() - 2}) {
                // In a batched read the chosen segment may have no position, so the search goes
                // back to the nearest one that does. It ends at the latest at segment 0, which has
                // one. The text after the seek is then compared from that segment on.
                size_t with = at;
                while (!fetched.Segments[with].HasPosition) {
                    --with;
                }
                ASSERT_EQ(UTTextSeek(reader, &fetched.Segments[with].Position), UT_OK) << UTLastError();
                const Fetched again = FetchAll(reader, capacity, rooms);
                ASSERT_EQ(again.Segments.size(), one.size() - with);
                EXPECT_EQ(Joined(again.Segments),
                          Joined(std::vector<Segment>(one.begin() + static_cast<ptrdiff_t>(with), one.end())));
                // The offset is that of the segment in the whole document, so it must be the same
                // after a seek as in the first pass.
                EXPECT_EQ(again.Offsets.front(), fetched.Offsets[with]);
            }
            UTTextClose(reader);
        }
    }
}

// Lines of UTF-8 of every length from 0 to 40 bytes, their characters of one to four bytes
// starting at every alignment, with the continuation bytes of each extreme (80, BF) and
// leads of each length, and lines of 4 KB and more (past the 255 blocks of sixteen a count
// holds before it is summed): each record's character count is checked against its text
// (FetchAll), whether the count runs over blocks of the text, the block that ends it, or
// words of a short one.
TEST(NextMany, CountsTheCharactersOfSegmentsOfEveryLengthAndAlignment)
{
    const char *const pieces[] = {"\xC2\x80", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3\xBF",
                                  "\xDF\xBF", "\xE0\xA0\x80", "\xF4\x8F\xBF\xBF", "z"};
    std::string bytes;
    size_t next = 0;
    for (size_t length = 0; length <= 40; ++length) {
        // Zero to three leading 'a' bytes shift the characters behind them, so that they start at
        // each alignment within a word of four. Lines shorter than the shift are filled with 'a'
        // alone.
        for (size_t lead = 0; lead < 4; ++lead) {
            std::string line(lead < length ? lead : length, 'a');
            while (line.size() < length) {
                const std::string piece = pieces[next++ % std::size(pieces)];
                // A piece that would make the line too long is replaced by a single 'b', so each
                // line has exactly the wanted length and no character is cut. For length 5 and no
                // shift, a four-byte piece is followed by a 'b' whenever the next piece needs two
                // bytes or more. The piece index runs on from line to line, which varies the mix.
                line += line.size() + piece.size() <= length ? piece : std::string(1, 'b');
            }
            bytes += line + "\n";
        }
    }
    // At four bytes a character, 1020 characters are 4080 bytes, exactly 255 blocks of 16; 1021
    // add a tail of 4 bytes; 1030 are 4120 bytes, 257 blocks and a tail of 8. A count kept in
    // single bytes would overflow if it were not summed after 255 blocks.
    for (const size_t characters : {1020u, 1021u, 1030u}) {  // 255 blocks, and a tail; 257 and a tail
        for (size_t i = 0; i < characters; ++i) {
            bytes += pieces[2];  // four bytes
        }
        bytes += "\n";
    }
    for (const uint32_t flags : {0u, static_cast<uint32_t>(UT_TEXT_BATCH)}) {
        UTTextReader *reader = OpenBytes(bytes, TF_FILE_UTF8, flags);
        ASSERT_NE(reader, nullptr);
        // The 8192 bytes of room hold the longest line, 4120 bytes, in one call.
        const Fetched fetched = FetchAll(reader, 1 << 13, 64);
        // The input is UTF-8 with "\n" after each line, so the joined text must be the input
        // itself, byte for byte.
        EXPECT_EQ(Joined(fetched.Segments), bytes);
        UTTextClose(reader);
    }
}

// UTTextConvertPath: a regular file of up to largest bytes converts as UTTextConvert
// converts it; one byte more, or a directory, is declined before it is opened; largest 0
// takes any path; a missing path and a text longer than the buffer say so.
TEST(ConvertPath, ConvertsSmallRegularFilesAndDeclinesTheRest)
{
    // mkdtemp writes the final name over the X characters, so this has to be an array that can be
    // written and not a pointer to a literal.
    char pattern[] = "/tmp/textfilter-convert-path-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string directory = pattern;
    const std::string path = directory + "/small.txt";
    const std::string bytes = "caf\xE9 \x80\r\nline two\r\n";  // 21 bytes
    {
        // The block ends the stream's life here, which writes the file out before anything
        // measures or reads it.
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    // é takes two bytes, € three, and each CR LF becomes one "\n": 19 bytes. The capacities below
    // are taken from this size, so 19 is the smallest that works and 18 must be refused with 19 as
    // the size needed.
    const std::string expected = "caf\xC3\xA9 \xE2\x82\xAC\nline two\n";
    struct Case {
        const char *path;
        uint64_t largest;
        size_t capacity;
        int32_t status;
        size_t length;  // written, or needed
        int error;      // errno after a UT_ERR_SYSTEM
    };
    const std::string missing = directory + "/missing.txt";
    // The size limit also decides what a directory is: with a limit it is declined as not small, a
    // normal answer with no system error; with 0 the open is tried and fails with EISDIR. A
    // missing path is a system error either way.
    const Case cases[] = {
        {path.c_str(), bytes.size(), 256, UT_OK, expected.size(), 0},         // the largest size
        {path.c_str(), bytes.size() - 1, 256, UT_TEXT_NOT_SMALL, 0, 0},       // one byte more
        {path.c_str(), 0, 256, UT_OK, expected.size(), 0},                    // no limit
        {path.c_str(), 1 << 16, expected.size(), UT_OK, expected.size(), 0},  // a buffer just large enough
        {path.c_str(), 1 << 16, expected.size() - 1, UT_ERR_ARGUMENT, expected.size(), 0},
        {directory.c_str(), 1 << 16, 256, UT_TEXT_NOT_SMALL, 0, 0},
        {directory.c_str(), 0, 256, UT_ERR_SYSTEM, 0, EISDIR},
        {missing.c_str(), 1 << 16, 256, UT_ERR_SYSTEM, 0, ENOENT},
        {missing.c_str(), 0, 256, UT_ERR_SYSTEM, 0, ENOENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " largest " + std::to_string(c.largest) + " capacity " +
                     std::to_string(c.capacity));
        std::vector<char> buffer(c.capacity);
        // A value no case expects, so a call that forgets to set the length on a refusal is
        // noticed.
        size_t length = 12345;
        UTTextInfo info{};
        errno = 0;
        const int32_t status = UTTextConvertPath(c.path, TF_FILE_WESTERN_ANSI_1252, 0, nullptr, c.largest,
                                                 buffer.data(), buffer.size(), &length, &info);
        // Saved before anything else runs, because the checks and UTLastError that follow may
        // change errno.
        const int error = errno;
        EXPECT_EQ(status, c.status) << UTLastError();
        EXPECT_EQ(length, c.length);
        if (status == UT_OK) {
            EXPECT_EQ(std::string(buffer.data(), length), expected);
            EXPECT_EQ(info.FileType, TF_FILE_WESTERN_ANSI_1252);
        }
        if (status == UT_ERR_SYSTEM) {
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(std::string(UTLastError()), std::string(c.path) + ": " + std::strerror(c.error));
        }
    }
    size_t length = 0;
    char buffer[8];
    EXPECT_EQ(UTTextConvertPath(nullptr, TF_FILE_WESTERN_ANSI_1252, 0, nullptr, 0, buffer, 8, &length, nullptr),
              UT_ERR_ARGUMENT);
    EXPECT_EQ(UTTextConvertPath(path.c_str(), TF_FILE_WESTERN_ANSI_1252, 0, nullptr, 0, buffer, 8, nullptr, nullptr),
              UT_ERR_ARGUMENT);
    EXPECT_EQ(UTTextConvertPath(path.c_str(), TF_FILE_WESTERN_ANSI_1252, 0, nullptr, 0, nullptr, 8, &length, nullptr),
              UT_ERR_ARGUMENT);
    // The file has to go first: rmdir removes just empty directories.
    std::remove(path.c_str());
    rmdir(directory.c_str());
}

// Unsealed positions: records without their check, refused until sealed, and then exactly
// UTTextNext's, sealed with the key of this reader or of another reader of the same file
// (kept past the close); UTTextNext's own positions stay whole.
TEST(NextMany, UnsealedPositionsAreNextsOnceSealedWithTheReadersKey)
{
    const std::string bytes = ManyLines(300);
    const std::vector<Segment> one = ReadBytes(bytes, TF_FILE_WESTERN_ANSI_1252, 0, 0);
    // The key is a plain value, copied out, so it stays usable after the reader it came from is
    // closed.
    UTTextPositionKey otherKey{};
    {
        UTTextReader *other = OpenBytes(bytes, TF_FILE_WESTERN_ANSI_1252);
        ASSERT_NE(other, nullptr);
        ASSERT_EQ(UTTextGetPositionKey(other, &otherKey), UT_OK);
        UTTextClose(other);
    }
    UTTextReader *reader = OpenBytes(bytes, TF_FILE_WESTERN_ANSI_1252, UT_TEXT_UNSEALED_POSITIONS);
    ASSERT_NE(reader, nullptr);
    const Fetched fetched = FetchAll(reader, 1 << 16, 9);
    ASSERT_EQ(fetched.Segments.size(), one.size());
    UTTextPositionKey key{};
    ASSERT_EQ(UTTextGetPositionKey(reader, &key), UT_OK);
    // Two readers of the same bytes must have the same key; otherwise a position saved from one
    // could not be used with another.
    EXPECT_EQ(std::memcmp(key.Bytes, otherKey.Bytes, 16), 0);
    const uint8_t zero[16] = {};
    size_t positioned = 0;
    for (size_t i = 0; i < one.size(); ++i) {
        ASSERT_EQ(fetched.Segments[i].HasPosition, one[i].HasPosition) << i;
        if (!one[i].HasPosition) {
            continue;
        }
        ++positioned;
        UTTextPosition position = fetched.Segments[i].Position;
        // A position is 64 bytes: the first 48 say where, the last 16 are the check. Unsealed, the
        // check is all zeros while the 48 bytes are already those of a sealed position.
        EXPECT_EQ(std::memcmp(position.Bytes + 48, zero, 16), 0) << i;
        EXPECT_EQ(std::memcmp(position.Bytes, one[i].Position.Bytes, 48), 0) << i;
        if (i % 50 == 1) {
            // The refusal is tried on every fiftieth segment, and before the position is sealed,
            // since sealing changes it in place.
            EXPECT_EQ(UTTextSeek(reader, &position), UT_ERR_ARGUMENT) << i;
        }
        // Takes turns between this reader's key and the closed reader's, so both are shown to give
        // the same 64 bytes.
        ASSERT_EQ(UTTextSealPosition(i % 2 == 0 ? &key : &otherKey, &position), UT_OK);
        EXPECT_EQ(std::memcmp(position.Bytes, one[i].Position.Bytes, 64), 0) << i;
    }
    EXPECT_GT(positioned, 300u);
    UTTextSegment segment{};
    UTTextPosition sealed = one[one.size() / 2].Position;
    // The position comes from another reader, opened without the unsealed flag, and is accepted by
    // this one. The UTTextNext after it must return a sealed position although this reader leaves
    // them unsealed in UTTextNextMany.
    ASSERT_EQ(UTTextSeek(reader, &sealed), UT_OK) << UTLastError();
    ASSERT_EQ(UTTextNext(reader, &segment), 1);
    EXPECT_EQ(std::memcmp(segment.Position.Bytes, one[one.size() / 2].Position.Bytes, 64), 0);
    EXPECT_EQ(UTTextGetPositionKey(nullptr, &key), UT_ERR_ARGUMENT);
    EXPECT_EQ(UTTextGetPositionKey(reader, nullptr), UT_ERR_ARGUMENT);
    EXPECT_EQ(UTTextSealPosition(nullptr, &sealed), UT_ERR_ARGUMENT);
    EXPECT_EQ(UTTextSealPosition(&key, nullptr), UT_ERR_ARGUMENT);
    UTTextClose(reader);
}

TEST(NextMany, ASegmentLongerThanTheBufferWaitsForALargerOne)
{
    const std::string bytes = "short\r\n" + std::string(50, 'x') + "\r\nend";
    UTTextReader *reader = OpenBytes(bytes, TF_FILE_WESTERN_ANSI_1252);
    ASSERT_NE(reader, nullptr);
    char text[64];
    UTTextSegmentRecord records[4];
    size_t length = 0;
    size_t count = 0;
    // "short" fits in 10 bytes; the 50 x that follow do not, and are left for the next call.
    ASSERT_EQ(UTTextNextMany(reader, text, 10, &length, records, 4, &count), 1);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(std::string(text, length), "short");
    // One byte too few: the call fails, hands out no record and puts the size it needs, 50, into
    // length. The caller can then come back with a larger buffer and lose nothing.
    EXPECT_EQ(UTTextNextMany(reader, text, 49, &length, records, 4, &count), UT_ERR_ARGUMENT);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(length, 50u);
    // The reader has not failed, and the segment comes with the position UTTextNext gives it.
    ASSERT_EQ(UTTextNextMany(reader, text, 50, &length, records, 4, &count), 1);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(std::string(text, length), std::string(50, 'x'));
    EXPECT_EQ(records[0].HasPosition, 1);
    const std::vector<Segment> one = ReadBytes(bytes, TF_FILE_WESTERN_ANSI_1252, 0);
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(std::memcmp(records[0].Position.Bytes, one[1].Position.Bytes, 64), 0);
    UTTextInfo info{};
    UTTextGetInfo(reader, &info);
    // "short" and the x line make two. The two calls that had no room for the x line must not have
    // counted it.
    EXPECT_EQ(info.Segments, 2u);
    ASSERT_EQ(UTTextNextMany(reader, text, sizeof text, &length, records, 4, &count), 1);
    EXPECT_EQ(std::string(text, length), "end");
    EXPECT_EQ(records[0].Break, UT_BREAK_END);
    EXPECT_EQ(UTTextNextMany(reader, text, sizeof text, &length, records, 4, &count), 0);
    UTTextClose(reader);
}

TEST(NextMany, AnEmptyDocumentIsOneEmptyEndSegmentEvenWithoutABuffer)
{
    const std::vector<Segment> one = ReadBytes("", TF_FILE_WESTERN_ANSI_1252, 0);
    UTTextReader *reader = OpenBytes("", TF_FILE_WESTERN_ANSI_1252);
    ASSERT_NE(reader, nullptr);
    // With a capacity of 0 the text pointer may be null. That is accepted because an empty segment
    // needs no room, and the record with its break is still delivered.
    const Fetched fetched = FetchAll(reader, 0, 4);
    ASSERT_EQ(fetched.Segments.size(), one.size());
    for (size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(fetched.Segments[i].Text, "");
        EXPECT_EQ(fetched.Segments[i].Break, one[i].Break);
    }
    UTTextClose(reader);
}

TEST(NextMany, RefusesMissingArgumentsAndDropsWhatReadTextBegan)
{
    UTTextReader *reader = OpenBytes("first line\r\nsecond", TF_FILE_WESTERN_ANSI_1252);
    ASSERT_NE(reader, nullptr);
    char text[64];
    UTTextSegmentRecord records[4];
    size_t length = 7;
    size_t count = 7;
    // Even with a null reader the two outputs are set to 0, so a caller that overlooks the error
    // does not use the 7 left from before.
    EXPECT_EQ(UTTextNextMany(nullptr, text, 64, &length, records, 4, &count), UT_ERR_ARGUMENT);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(UTTextNextMany(reader, nullptr, 64, &length, records, 4, &count), UT_ERR_ARGUMENT);
    EXPECT_EQ(UTTextNextMany(reader, text, 64, nullptr, records, 4, &count), UT_ERR_ARGUMENT);
    EXPECT_EQ(UTTextNextMany(reader, text, 64, &length, nullptr, 4, &count), UT_ERR_ARGUMENT);
    // Room for no records is refused; a successful call that returned nothing would leave a loop
    // going round for ever.
    EXPECT_EQ(UTTextNextMany(reader, text, 64, &length, records, 0, &count), UT_ERR_ARGUMENT);
    EXPECT_EQ(UTTextNextMany(reader, text, 64, &length, records, 4, nullptr), UT_ERR_ARGUMENT);
    // Nothing was read by the refusals: the first line is still next. Half of it through
    // UTTextReadText, and the rest is dropped, as UTTextNext drops it.
    char part[4];
    ASSERT_EQ(UTTextReadText(reader, part, sizeof part, &length), 1);
    EXPECT_EQ(std::string(part, length), "firs");
    ASSERT_EQ(UTTextNextMany(reader, text, sizeof text, &length, records, 4, &count), 1);
    ASSERT_EQ(count, 1u);
    // The rest of the first line, "t line" and its line end, is gone: the call starts at the next
    // segment and does not continue in the middle of one.
    EXPECT_EQ(std::string(text, length), "second");
    EXPECT_EQ(records[0].Break, UT_BREAK_END);
    UTTextClose(reader);
}

// The text UTTextNextText hands out, call after call, after first taking skip segments
// through UTTextNext.
std::string NextTextAfter(const std::string &bytes, FileTypeId type, uint32_t flags, int skip)
{
    HostFile *file = UTOpenMemoryHost(bytes.data(), bytes.size(), nullptr);
    UTTextOptions options{flags | UT_TEXT_OWN_FILE, nullptr, nullptr, nullptr};
    UTTextReader *reader = nullptr;
    EXPECT_EQ(UTTextOpen(file, type, 0, &options, &reader), UT_OK);
    std::string text;
    UTTextSegment segment{};
    // UTTextNext leaves line ends to its caller, so they are added here. If UTTextNextText then
    // gave the line end of the last skipped segment once more, the text would have one "\n" too
    // many.
    for (int i = 0; i < skip; ++i) {
        EXPECT_EQ(UTTextNext(reader, &segment), 1);
        text.append(segment.Text, segment.Length);
        text += segment.Break == UT_BREAK_PARAGRAPH ? "\n" : "";
    }
    const char *part = nullptr;
    size_t length = 0;
    int32_t status;
    while ((status = UTTextNextText(reader, &part, &length)) == 1) {
        // The pointer is to memory the reader owns, so the bytes are copied before the next call.
        // At the end the call sets the pointer to null.
        text.append(part, length);
    }
    EXPECT_EQ(status, 0) << UTLastError();
    EXPECT_EQ(part, nullptr);
    UTTextClose(reader);
    return text;
}

TEST(NextText, GivesWhatReadTextGivesFromAnySegmentOnBatchedOrNot)
{
    // Paragraphs, empty ones, a paragraph the filter cuts, characters beyond the basic plane,
    // and text with no line end at the end; and a file that ends with a line end.
    std::u16string wide;
    for (int i = 0; i < 400; ++i) {
        wide += u"line \u0394\u4E2D \U0001F600 " + std::u16string(i % 5 == 0 ? 3000 : 3, u'x') + u"\r\n";
        wide += i % 7 == 0 ? u"\r\n" : u"";
    }
    const std::string bytes = "\xFF\xFE" + Utf16Le(wide + u"last");
    const std::string ended = "\xFF\xFE" + Utf16Le(wide);
    for (const std::string *file : {&bytes, &ended}) {
        const std::string want = Joined(ReadBytes(*file, TF_FILE_UNICODE, 0));
        for (const uint32_t flags : {0u, uint32_t{UT_TEXT_BATCH}}) {
            // Skipping 0, 1, 2 or 37 segments moves the point where one function takes over from
            // the other; the first paragraph is longer than a segment, so after one segment the
            // change falls inside a paragraph.
            for (const int skip : {0, 1, 2, 37}) {
                EXPECT_EQ(NextTextAfter(*file, TF_FILE_UNICODE, flags, skip), want) << flags << " " << skip;
            }
        }
    }
    EXPECT_EQ(NextTextAfter("", TF_FILE_WESTERN_ANSI_1252, UT_TEXT_BATCH, 0), "");
}

TEST(NextText, RefusesMissingArgumentsAndDropsWhatReadTextBegan)
{
    UTTextReader *reader = OpenBytes("first line\r\nsecond", TF_FILE_WESTERN_ANSI_1252);
    ASSERT_NE(reader, nullptr);
    // Both outputs start with values that are not empty, so the checks below show that the refusal
    // clears them.
    const char *text = "x";
    size_t length = 7;
    EXPECT_EQ(UTTextNextText(nullptr, &text, &length), UT_ERR_ARGUMENT);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(UTTextNextText(reader, nullptr, &length), UT_ERR_ARGUMENT);
    EXPECT_EQ(UTTextNextText(reader, &text, nullptr), UT_ERR_ARGUMENT);
    char part[4];
    ASSERT_EQ(UTTextReadText(reader, part, sizeof part, &length), 1);
    EXPECT_EQ(std::string(part, length), "firs");
    ASSERT_EQ(UTTextNextText(reader, &text, &length), 1);
    EXPECT_EQ(std::string(text, length), "second");
    EXPECT_EQ(UTTextNextText(reader, &text, &length), 0);
    UTTextClose(reader);
}

TEST(Convert, WritesTheWholeTextAsReadTextDoesOrSaysTheSizeItNeeds)
{
    const std::string bytes = ManyLines(200);
    UTTextReader *reader = OpenBytes(bytes, TF_FILE_WESTERN_ANSI_1252);
    ASSERT_NE(reader, nullptr);
    const std::string expected = ReadTextThrough(reader, 64);
    UTTextClose(reader);
    std::vector<char> buffer(expected.size() + 1);
    size_t length = 0;
    UTTextInfo info{};
    UTTextOptions owning{UT_TEXT_OWN_FILE, nullptr, nullptr, nullptr};
    // Room for exactly the text, and for one byte less: then the size it needs.
    for (const size_t capacity : {expected.size(), expected.size() - 1}) {
        HostFile *file = UTOpenMemoryHost(bytes.data(), bytes.size(), nullptr);
        const int32_t status = UTTextConvert(file, TF_FILE_WESTERN_ANSI_1252, 0, &owning, buffer.data(),
                                             capacity, &length, &info);
        EXPECT_EQ(status, capacity == expected.size() ? UT_OK : UT_ERR_ARGUMENT) << capacity;
        EXPECT_EQ(length, expected.size());
        EXPECT_EQ(std::string(buffer.data(), std::min(length, capacity)), expected.substr(0, capacity));
    }
    EXPECT_EQ(info.FileType, TF_FILE_WESTERN_ANSI_1252);
    EXPECT_GT(info.Segments, 200u);
    // An empty file needs no buffer; missing arguments are refused and an owned file released.
    HostFile *empty = UTOpenMemoryHost("", 0, nullptr);
    // A null buffer is accepted with a capacity of 0, which also lets a caller ask just for the
    // size. With a capacity of 8, as below, the same null is an error.
    EXPECT_EQ(UTTextConvert(empty, TF_FILE_WESTERN_ANSI_1252, 0, &owning, nullptr, 0, &length, nullptr), UT_OK);
    EXPECT_EQ(length, 0u);
    HostFile *refused = UTOpenMemoryHost(bytes.data(), bytes.size(), nullptr);
    EXPECT_EQ(UTTextConvert(refused, TF_FILE_WESTERN_ANSI_1252, 0, &owning, nullptr, 8, &length, nullptr),
              UT_ERR_ARGUMENT);
    EXPECT_EQ(UTTextConvert(nullptr, TF_FILE_WESTERN_ANSI_1252, 0, nullptr, buffer.data(), 8, &length, nullptr),
              UT_ERR_ARGUMENT);
    HostFile *typeless = UTOpenMemoryHost(bytes.data(), bytes.size(), nullptr);
    EXPECT_EQ(UTTextConvert(typeless, 9999, 0, &owning, buffer.data(), buffer.size(), &length, nullptr),
              UT_ERR_TYPE);
}

TEST(TextReader, RefusesWhatItCannotRead)
{
    const std::string bytes = "abc";
    struct Case {
        FileTypeId type;
        CharSetId request;
        const char *filter;
        int32_t status;
    };
    // The last two cases fail at different points: the first path does not exist, while libc.so.6
    // loads as a library but lacks a filter's functions. Both must give the same error.
    const Case cases[] = {
        {4001, 0, nullptr, UT_ERR_TYPE},                     // not an announced type
        {TF_FILE_UNIDENTIFIED, TF_CHARSET_CP710, nullptr, UT_ERR_CHARSET},  // no mapping known
        {TF_FILE_UNIDENTIFIED, 0x12345678, nullptr, UT_ERR_CHARSET},
        {TF_FILE_UTF8, 0, "/nonexistent/libtextfilter.so.1", UT_ERR_FILTER},
        {TF_FILE_UTF8, 0, "libc.so.6", UT_ERR_FILTER},     // not a filter
    };
    for (const Case &c : cases) {
        HostFile *file = UTOpenMemoryHost(bytes.data(), bytes.size(), nullptr);
        UTTextOptions options{};
        options.Flags = UT_TEXT_OWN_FILE;
        options.FilterPath = c.filter;
        UTTextReader *reader = nullptr;
        // The test does not close the file itself, so it relies on UT_TEXT_OWN_FILE making a
        // refused open responsible for it as well.
        EXPECT_EQ(UTTextOpen(file, c.type, c.request, &options, &reader), c.status) << c.type;
        EXPECT_EQ(reader, nullptr);
        EXPECT_NE(std::string(UTLastError()), "");
    }
    UTTextReader *reader = nullptr;
    EXPECT_EQ(UTTextOpenPath("/nonexistent/file", TF_FILE_UTF8, 0, nullptr, &reader), UT_ERR_SYSTEM);
    EXPECT_NE(std::string(UTLastError()).find("No such file"), std::string::npos);
}

TEST(TextReader, TracesTheFilterCallsAndTheHostFileCalls)
{
    // Declared before the reader and kept after it, because closing the reader still adds lines,
    // among them "> VwStreamClose".
    std::vector<std::string> lines;
    const std::string bytes = "a\r\nb";
    HostFile *file = UTOpenMemoryHost(bytes.data(), bytes.size(), nullptr);
    UTTextOptions options{};
    options.Flags = UT_TEXT_OWN_FILE;
    // A lambda without captures converts to the plain function pointer that the option needs, so
    // the vector comes in through the user pointer. Each line is copied, as the text is the
    // library's.
    options.Trace = [](const char *line, void *user) {
        static_cast<std::vector<std::string> *>(user)->push_back(line);
    };
    options.TraceUser = &lines;
    UTTextReader *reader = nullptr;
    ASSERT_EQ(UTTextOpen(file, TF_FILE_WESTERN_ANSI_1252, 0, &options, &reader), UT_OK);
    EXPECT_EQ(Joined(ReadAll(reader)), "a\nb");
    UTTextClose(reader);
    const auto has = [&](const std::string &line) {
        for (const std::string &l : lines) {
            if (l == line) {
                return true;
            }
        }
        return false;
    };
    // The memory file answers code 4 with 1, no stream object of its own, so the reads go to the
    // file itself. The size of the read depends on the buffer setting, hence the two forms
    // accepted next; the 4 bytes are "a", CR, LF and "b".
    EXPECT_TRUE(has("  GetInfo(4) = 1"));
    EXPECT_TRUE(has("  Read(65536) = 0, 4 bytes") || has("  Read(2048) = 0, 4 bytes"));
    EXPECT_TRUE(has("OutReadBegin(1, 0)"));
    EXPECT_TRUE(has("OutChar(0x0061)"));
    EXPECT_TRUE(has("OutBreak(1, 0) = 1"));
    EXPECT_TRUE(has("OutBreak(2, 0) = 1"));
    EXPECT_TRUE(has("> VwStreamClose"));
}

// A host file that hands out another object for its stream (GetInfo codes 4 and 10); every
// other call goes to its own memory file.
struct HandingOutFile {
    // Base must stay the first member. The library passes back a pointer to it, and HandingOut
    // turns that pointer into one to the whole structure, which works because both have the same
    // address.
    HostFile Base;
    HostFile *Own;
    HostFile *Stream;
};

HandingOutFile *HandingOut(HostFile *file)
{
    return reinterpret_cast<HandingOutFile *>(file);
}

TEST(TextReader, TracesTheCallsOfTheStreamObjectTheHostHandsOut)
{
    const std::string own = "never read";
    const std::string other = "other\r\n";
    HandingOutFile file{};
    file.Own = UTOpenMemoryHost(own.data(), own.size(), nullptr);
    file.Stream = UTOpenMemoryHost(other.data(), other.size(), nullptr);
    // These functions get the outer file and pass its Own file on as the first argument. Passing f
    // itself would hand the memory file's code an object of another layout.
    file.Base.Close = [](HostFile *f) { return HandingOut(f)->Own->Close(HandingOut(f)->Own); };
    file.Base.Read = [](HostFile *f, void *buffer, uint32_t count, uint32_t *delivered) {
        return HandingOut(f)->Own->Read(HandingOut(f)->Own, buffer, count, delivered);
    };
    file.Base.Seek = [](HostFile *f, uint16_t origin, uint32_t offset) {
        return HandingOut(f)->Own->Seek(HandingOut(f)->Own, origin, offset);
    };
    file.Base.Tell = [](HostFile *f, uint32_t *at) { return HandingOut(f)->Own->Tell(HandingOut(f)->Own, at); };
    file.Base.GetInfo = [](HostFile *f, uint32_t code, void *buffer) {
        // An answer of 0 means yes, so code 4 says that there is a stream object and code 10 then
        // writes its pointer to the buffer. All other codes are answered by the Own file.
        if (code == TF_FILE_INFO_HAS_STREAM_OBJECT) {
            return 0;
        }
        if (code == TF_FILE_INFO_STREAM_OBJECT) {
            *static_cast<HostFile **>(buffer) = HandingOut(f)->Stream;
            return 0;
        }
        return HandingOut(f)->Own->GetInfo(HandingOut(f)->Own, code, buffer);
    };
    file.Base.Seek64 = [](HostFile *f, uint16_t origin, int64_t offset) {
        return HandingOut(f)->Own->Seek64(HandingOut(f)->Own, origin, offset);
    };
    file.Base.Tell64 = [](HostFile *f, uint64_t *at) { return HandingOut(f)->Own->Tell64(HandingOut(f)->Own, at); };

    std::vector<std::string> lines;
    UTTextOptions options{};
    options.Trace = [](const char *line, void *user) {
        static_cast<std::vector<std::string> *>(user)->push_back(line);
    };
    options.TraceUser = &lines;
    UTTextReader *reader = nullptr;
    ASSERT_EQ(UTTextOpen(&file.Base, TF_FILE_WESTERN_ANSI_1252, 0, &options, &reader), UT_OK);
    EXPECT_EQ(Joined(ReadAll(reader)), "other\n");
    UTTextClose(reader);
    // The reader was opened without UT_TEXT_OWN_FILE, so both memory files are still the test's to
    // close, after the reader that used them.
    file.Own->Close(file.Own);
    file.Stream->Close(file.Stream);
    size_t handedOut = 0;
    size_t streamReads = 0;
    for (const std::string &line : lines) {
        handedOut += line == "  GetInfo(10) = 0" ? 1 : 0;
        const bool read = line.rfind("  Read(", 0) == 0;
        // The two contents differ in length so that the trace tells them apart: "other\r\n" is 7
        // bytes and "never read" is 10. A read of 10 bytes would mean that the outer file was read
        // in spite of the object it handed out.
        streamReads += read && line.find(", 7 bytes") != std::string::npos ? 1 : 0;
        EXPECT_FALSE(read && line.find(", 10 bytes") != std::string::npos) << line;
    }
    EXPECT_EQ(handedOut, 1u);
    EXPECT_GE(streamReads, 1u);
}

TEST(Threads, SixteenReadersReadAsOneDoesWhileTheBufferSizeChanges)
{
    // A file of each family read by 16 threads at once (in a fresh process, the first reads
    // build the sets' tables on every thread together) while another thread changes the
    // read buffer size: every thread's text is what one thread alone reads afterwards.
    struct File {
        std::string Bytes;
        FileTypeId Type;
    };
    std::vector<File> files;
    const char *samples[][2] = {{"shift_jis", "4009"}, {"euc-jp", "4014"}, {"gbk", "4010"},
                                {"big5", "4012"},      {"cp949", "4011"},  {"johab", "4082"},
                                {"cp1252", "4093"},    {"mac-greek", "4076"}, {"ibm037", "4026"},
                                {"utf-8", "4025"},     {"utf-16le-mark", "4003"},
                                {"iso-2022-jp", "4023"}, {"hebrew-7bit", "4015"}};
    for (const auto &sample : samples) {
        std::ifstream in(std::string(TEXTFILTER_SAMPLES) + "/" + sample[0] + ".txt", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string many;
        // Repeating the sample makes the files long enough for the threads to overlap. The line
        // end added to each copy keeps the end of one from running into the start of the next.
        for (int i = 0; i < 200; ++i) {
            many += bytes + "\r\n";
        }
        files.push_back(File{many, static_cast<FileTypeId>(std::stoi(sample[1]))});
    }
    std::atomic<bool> done{false};
    std::thread changer([&] {
        // Goes round the sizes 1 to 64 KB: 64 % 64 + 1 is 1 again. It stops when the flag is set,
        // and the option is then removed so that later tests see the default.
        for (uint32_t kb = 1; !done; kb = kb % 64 + 1) {
            UTSetGlobalOption(TF_OPTION_READ_BUFFER_KB, &kb, sizeof kb);
        }
        UTSetGlobalOption(TF_OPTION_READ_BUFFER_KB, nullptr, 0);
    });
    std::vector<std::thread> readers;
    // All the strings exist before the threads start, and each thread writes just to its own row,
    // so no lock is needed and no vector grows while in use.
    std::vector<std::vector<std::string>> texts(16, std::vector<std::string>(files.size()));
    for (int t = 0; t < 16; ++t) {
        readers.emplace_back([&, t] {
            for (size_t k = 0; k < files.size(); ++k) {
                // Each thread starts at a different file and goes round: of 13 files, thread 3
                // begins with the fourth. Different sets are thus being read at the same moment,
                // and files meet in changing pairs.
                const size_t i = (k + static_cast<size_t>(t)) % files.size();
                texts[t][i] = Joined(ReadBytes(files[i].Bytes, files[i].Type, 0, t % 2 ? UT_TEXT_BATCH : 0));
            }
        });
    }
    for (std::thread &reader : readers) {
        reader.join();
    }
    // Set after all readers are joined, so that the buffer size keeps changing for as long as any
    // of them is reading.
    done = true;
    changer.join();
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string alone = Joined(ReadBytes(files[i].Bytes, files[i].Type, 0));
        // Equal texts prove nothing if they are empty. A sample that could not be opened would
        // leave 200 line ends, below this limit, and so would be noticed.
        EXPECT_GT(alone.size(), 1000u) << samples[i][0];
        for (int t = 0; t < 16; ++t) {
            EXPECT_TRUE(texts[t][i] == alone) << samples[i][0] << " on thread " << t;
        }
    }
}

// ---- Global options -----------------------------------------------------------

TEST(GlobalOptions, AnEmptyValueIsAValueOfNoBytes)
{
    const char nothing = 0;
    // A pointer that is not null with a length of 0 stores an empty value; a null pointer removes
    // the option. The difference shows in the get afterwards, which succeeds for the first and
    // fails for the second.
    ASSERT_EQ(UTSetGlobalOption(7001, &nothing, 0), 0);
    uint32_t length = 0;
    EXPECT_EQ(UTGetGlobalOption(7001, nullptr, &length), 0);  // nothing is copied
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(UTSetGlobalOption(7001, nullptr, 0), 0);
    EXPECT_NE(UTGetGlobalOption(7001, nullptr, &length), 0);
}

TEST(GlobalOptions, ASetThatMemoryRefusesChangesNothingAndSaysSo)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit cannot be set under AddressSanitizer";
#else
    const uint32_t kb = 64;
    ASSERT_EQ(UTSetGlobalOption(7002, &kb, sizeof kb), 0);
    // The limit of 64 MB applies in a child process and leaves the test program itself alone. The
    // function counts what went wrong and the count comes back as the result.
    const int failures = InChildWithAddressSpaceLimit(64 << 20, [&] {
        // A gigabyte cannot be had: the set fails (nothing may throw through C), and the
        // option keeps its value.
        int count = UTSetGlobalOption(7002, &kb, 1u << 30) == 0;
        uint32_t value = 0;
        uint32_t length = sizeof value;
        count += UTGetGlobalOption(7002, &value, &length) != 0 || value != 64 || length != 4;
        // Option 7003 had no value before. A set that made the entry first and then failed to fill
        // it would leave one behind, which the next get would find.
        count += UTSetGlobalOption(7003, &kb, 1u << 30) == 0;
        length = sizeof value;
        count += UTGetGlobalOption(7003, &value, &length) == 0;  // no empty entry left
        return count;
    });
    EXPECT_EQ(failures, 0) << "-1: the set did not return";
    // Options belong to the whole process, so the value is removed for the tests that follow.
    UTSetGlobalOption(7002, nullptr, 0);
#endif
}

// ---- File objects -------------------------------------------------------------

std::string ReadThrough(HostFile *file)
{
    std::string bytes;
    // Seven bytes do not divide the 20 bytes of content, so the reads give 7, 7 and 6 bytes, and
    // then 0, which is the end.
    char chunk[7];
    uint32_t delivered = 0;
    while (file->Read(file, chunk, sizeof chunk, &delivered) == 0 && delivered > 0) {
        bytes.append(chunk, delivered);
    }
    return bytes;
}

TEST(HostFiles, ReadSeekAndTellOverEveryKindOfSource)
{
    const std::string content = "0123456789abcdefghij";
    char path[] = "/tmp/textfilter-hostfile-XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(write(descriptor, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(descriptor);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // The 20 bytes fit in the pipe's own buffer, so this write returns although nobody is reading
    // yet.
    ASSERT_EQ(write(pipeEnds[1], content.data(), content.size()), static_cast<ssize_t>(content.size()));
    // Must be closed before the pipe is opened as a host file: a reader sees the end of a pipe
    // when its last writer is gone, and copying it would otherwise wait for ever.
    close(pipeEnds[1]);

    int32_t error = 0;
    HostFile *files[] = {
        UTOpenFileHost(path, &error),
        UTOpenMemoryHost(content.data(), content.size(), &error),
        UTOpenDescriptorHost(pipeEnds[0], 1, &error),  // a pipe: read from a copy
    };
    for (HostFile *file : files) {
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->GetInfo(file, TF_FILE_INFO_USE_64BIT, nullptr), 0);
        EXPECT_NE(file->GetInfo(file, TF_FILE_INFO_HAS_STREAM_OBJECT, nullptr), 0);
        EXPECT_EQ(ReadThrough(file), content);
        // The file has just been read to its end, and moving back must make it readable again, for
        // the pipe as well. Offset 15 is the letter f, after ten digits and a to e.
        EXPECT_EQ(file->Seek64(file, 0, 15), 0);
        uint64_t at = 0;
        EXPECT_EQ(file->Tell64(file, &at), 0);
        EXPECT_EQ(at, 15u);
        EXPECT_EQ(ReadThrough(file), "fghij");
        // The 32-bit calls and the 64-bit ones must share one position: this moves it with the
        // first kind after the second was used.
        EXPECT_EQ(file->Seek(file, 0, 3), 0);
        uint32_t at32 = 0;
        EXPECT_EQ(file->Tell(file, &at32), 0);
        EXPECT_EQ(at32, 3u);
        // Only origin 0, the start, is known: any other is refused and the position stays.
        EXPECT_NE(file->Seek(file, 1, 5), 0);
        EXPECT_NE(file->Seek64(file, 2, 5), 0);
        EXPECT_EQ(file->Tell(file, &at32), 0);
        EXPECT_EQ(at32, 3u);
        EXPECT_EQ(file->Close(file), 0);
    }
    unlink(path);
    // A directory can be opened for reading on Linux and fails later, at the read, so the library
    // has to notice it at the open and report EISDIR.
    EXPECT_EQ(UTOpenFileHost("/tmp", &error), nullptr);
    EXPECT_EQ(error, EISDIR);
    EXPECT_EQ(UTOpenFileHost("/nonexistent/file", &error), nullptr);
    EXPECT_EQ(error, ENOENT);
}

}  // namespace
