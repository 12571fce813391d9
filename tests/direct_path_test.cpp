// The text reader's two ways to the filter give the same reading: with no filter path it
// runs the decoders it holds over its own sink, and with a path it loads that filter library
// and reads through the routine table. Both readers of each input are opened on the same
// bytes and compared call for call: every segment (text, length, break, position, offset),
// the info at the end and the calls made of the host file, batched and not, through
// UTTextNext, UTTextNextMany, UTTextReadText, UTTextNextText and UTTextConvert, with the
// host delivering anything from one byte a Read to all it is asked, and the positions either
// hands out restored in a shuffled order into both.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "span_host_file.h"
#include "textfilter/textfilter-host.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Units = std::vector<uint16_t>;

// The filter library of this build, for the reader that loads one.
constexpr const char *kFilterLibrary = TEXTFILTER_LIBRARY;

// How a family of text writes what every input of it holds: its space, tab, line ends and
// a letter, each as one unit (a byte, or a UTF-16 unit for Width 2), and its characters.
struct Family {
    int Width;
    bool BigEndian;
    uint16_t Space;
    uint16_t Tab;
    uint16_t Cr;
    uint16_t Lf;
    uint16_t Letter;
    std::vector<Units> Characters;  // each as its units: valid, undefined and ill-formed ones
    Units Cut;                      // the start of a character, for the end of the file
    std::vector<size_t> Limits{1022, 2044};  // where segments are cut: 1022 bytes, and twice that
};

Units BytesOf(std::initializer_list<int> values)
{
    Units units;
    for (const int v : values) {
        units.push_back(static_cast<uint16_t>(v));
    }
    return units;
}

std::vector<Units> EveryByte()
{
    std::vector<Units> all;
    for (int b = 0; b < 256; ++b) {
        all.push_back({static_cast<uint16_t>(b)});
    }
    return all;
}

Family AsciiFamily(std::vector<Units> characters, Units cut = {})
{
    return Family{1, false, ' ', '\t', '\r', '\n', 'a', std::move(characters), std::move(cut)};
}

Family SingleByte() { return AsciiFamily(EveryByte()); }

Family Ebcdic()
{
    return Family{1, false, 0x40, 0x05, 0x0D, 0x25, 0xC1, EveryByte(), {}};
}

Family ShiftJis()
{
    return AsciiFamily({BytesOf({0x82, 0xA0}), BytesOf({0x81, 0x40}), BytesOf({0x88, 0x9F}),
                        BytesOf({0x9F, 0xFC}), BytesOf({0xA0}), BytesOf({0xE0, 0x40}),
                        BytesOf({0xEA, 0xA4}), BytesOf({0xEF, 0xFC}), BytesOf({0xF0, 0x40}),
                        BytesOf({0xFC, 0xFC}), BytesOf({0xA1}), BytesOf({0xDF}), BytesOf({0x80}),
                        BytesOf({0xFD}), BytesOf({0xFF}), BytesOf({0x82, 0x3F}), BytesOf({0x82, 0x40}),
                        BytesOf({0x82, 0x7E}), BytesOf({0x82, 0x7F}), BytesOf({0x82, 0x80}),
                        BytesOf({0x82, 0xFC}), BytesOf({0x82, 0xFD}), BytesOf({0x5C}), BytesOf({0x7E}),
                        BytesOf({0x8E, 0x40}), BytesOf({0xDF, 0x40})},
                       BytesOf({0x82}));
}

Family EucJp()
{
    return AsciiFamily({BytesOf({0xA4, 0xA2}), BytesOf({0xA1, 0xA1}), BytesOf({0xFE, 0xFE}),
                        BytesOf({0x8E, 0xB1}), BytesOf({0x8E, 0xDF}), BytesOf({0x8E, 0xE0}),
                        BytesOf({0x8E, 0xA0}), BytesOf({0x8F, 0xB0, 0xA1}), BytesOf({0x8F, 0xA1, 0xA1}),
                        BytesOf({0x8F, 0xFE, 0xFE}), BytesOf({0x8F, 0x20}), BytesOf({0x8F, 0xB0, 0x20}),
                        BytesOf({0xA1, 0xA0}), BytesOf({0xA1, 0xFF}), BytesOf({0xA0, 0xA1}),
                        BytesOf({0xFF}), BytesOf({0x80}), BytesOf({0x8D})},
                       BytesOf({0x8F, 0xB0}));
}

Family Jis()
{
    Units kanjiRun = BytesOf({0x1B, 0x24, 0x42});
    for (int i = 0; i < 40; ++i) {
        kanjiRun.push_back(0x30);
        kanjiRun.push_back(static_cast<uint16_t>(0x21 + i));
    }
    kanjiRun.insert(kanjiRun.end(), {0x1B, 0x28, 0x42});
    return AsciiFamily({BytesOf({0x1B, 0x24, 0x42, 0x30, 0x21, 0x30, 0x22, 0x1B, 0x28, 0x42}),
                        BytesOf({0x1B, 0x24, 0x40, 0x24, 0x22, 0x1B, 0x28, 0x4A, 0x5C, 0x7E, 0x1B, 0x28, 0x42}),
                        BytesOf({0x1B, 0x28, 0x49, 0x31, 0x5F, 0x1B, 0x28, 0x42}),
                        BytesOf({0x1B, 0x24, 0x28, 0x44, 0x30, 0x21, 0x1B, 0x28, 0x42}),
                        BytesOf({0x0E, 0x31, 0x5F, 0x0F}),
                        BytesOf({0x1B, 0x24, 0x42, 0x7F, 0x21, 0x21, 0x7E, 0x20, 0x1B, 0x28, 0x42}),
                        BytesOf({0x1B, 0x24, 0x42, 0x30, 0x1B, 0x28, 0x42}), BytesOf({0x1B, 0x24}),
                        BytesOf({0x1B, 0x5A}), BytesOf({0x1B}), BytesOf({0xA4, 0xA2}), kanjiRun},
                       BytesOf({0x1B, 0x24, 0x42, 0x30}));
}

Family Gb()
{
    return AsciiFamily({BytesOf({0xB0, 0xA1}), BytesOf({0xA1, 0xA1}), BytesOf({0xF7, 0xFE}),
                        BytesOf({0xA1, 0xA0}), BytesOf({0x81, 0x40}), BytesOf({0xFE, 0xFE}),
                        BytesOf({0xA0, 0xA1}), BytesOf({0x80}), BytesOf({0xFF}), BytesOf({0xB0, 0x7F}),
                        // Each end of a lead range and the byte past it, after other pairs.
                        BytesOf({0xA9, 0xA1}), BytesOf({0xAA, 0xA1}), BytesOf({0xAF, 0xA1}),
                        BytesOf({0xF8, 0xA1})},
                       BytesOf({0xB0}));
}

Family Gb18030()
{
    Family f = Gb();
    for (const Units &four : {BytesOf({0x81, 0x30, 0x81, 0x30}), BytesOf({0x95, 0x32, 0x82, 0x36}),
                              BytesOf({0x84, 0x31, 0xA4, 0x39}), BytesOf({0xE3, 0x32, 0x9A, 0x35}),
                              BytesOf({0x81, 0x30, 0x41}), BytesOf({0xFE, 0x39, 0xFE, 0x39})}) {
        f.Characters.push_back(four);
    }
    f.Cut = BytesOf({0x81, 0x30, 0x81});
    return f;
}

Family Big5()
{
    return AsciiFamily({BytesOf({0xA4, 0x40}), BytesOf({0xA1, 0x40}), BytesOf({0xF9, 0xD5}),
                        BytesOf({0xF9, 0xFE}), BytesOf({0xC6, 0xA1}), BytesOf({0xC8, 0x7E}),
                        BytesOf({0xA3, 0xE1}), BytesOf({0x81, 0x40}), BytesOf({0x8E, 0x40}),
                        BytesOf({0x88, 0x40}), BytesOf({0x87, 0x40}), BytesOf({0xFE, 0xFE}),
                        BytesOf({0xA4, 0x7F}), BytesOf({0xA4, 0xA0}), BytesOf({0xA4, 0xA1}),
                        BytesOf({0xA4, 0xFE}), BytesOf({0xA4, 0xFF}), BytesOf({0x80}), BytesOf({0xFF}),
                        BytesOf({0xC7, 0x40}), BytesOf({0xC9, 0x40}), BytesOf({0xFA, 0x40}),
                        BytesOf({0xA0, 0x40})},
                       BytesOf({0xA4}));
}

Family Korean()
{
    return AsciiFamily({BytesOf({0xB0, 0xA1}), BytesOf({0xC8, 0xFE}), BytesOf({0xA1, 0xA1}),
                        BytesOf({0xFE, 0xFE}), BytesOf({0x81, 0x41}), BytesOf({0xC6, 0x52}),
                        BytesOf({0xA1, 0x40}), BytesOf({0xA2, 0xE6}), BytesOf({0xC9, 0xA1}),
                        BytesOf({0x80}), BytesOf({0xFF}), BytesOf({0xB0, 0x7F}), BytesOf({0xAC, 0xA1}),
                        BytesOf({0xAD, 0xA1}), BytesOf({0xAF, 0xA1}), BytesOf({0xCA, 0xA1}),
                        BytesOf({0xFD, 0xA1})},
                       BytesOf({0xB0}));
}

Family Johab()
{
    return AsciiFamily({BytesOf({0x88, 0x61}), BytesOf({0xD9, 0x31}), BytesOf({0x84, 0x41}),
                        BytesOf({0xE0, 0x31}), BytesOf({0xF9, 0xFE}), BytesOf({0xD8, 0x31}),
                        BytesOf({0x84, 0x20}), BytesOf({0x80}), BytesOf({0xFF})},
                       BytesOf({0x88}));
}

Family Utf8()
{
    Family f = AsciiFamily({BytesOf({0xC3, 0xA9}), BytesOf({0xE2, 0x82, 0xAC}), BytesOf({0xF0, 0x9F, 0x98, 0x80}),
                        BytesOf({0xF4, 0x8F, 0xBF, 0xBF}), BytesOf({0xEF, 0xBF, 0xBD}),
                        BytesOf({0xEF, 0xBB, 0xBF}), BytesOf({0xC2, 0x85}), BytesOf({0xE2, 0x80, 0xA8}),
                        BytesOf({0xE2, 0x80, 0xA9}), BytesOf({0xC0, 0x80}), BytesOf({0xC1, 0xBF}),
                        BytesOf({0xC2, 0x80}), BytesOf({0xDF, 0xBF}), BytesOf({0xE0, 0x80, 0x80}),
                        BytesOf({0xE0, 0xA0, 0x80}), BytesOf({0xED, 0x9F, 0xBF}), BytesOf({0xED, 0xA0, 0x80}),
                        BytesOf({0xEE, 0x80, 0x80}), BytesOf({0xF0, 0x8F, 0xBF, 0xBF}),
                        BytesOf({0xF4, 0x90, 0x80, 0x80}), BytesOf({0xF5, 0x80}), BytesOf({0x80}),
                        BytesOf({0xBF}), BytesOf({0xE2, 0x82, 0x41}), BytesOf({0xF0, 0x9F, 0x98, 0x41}),
                        BytesOf({0xFE}), BytesOf({0xFF}), BytesOf({0x00})},
                       BytesOf({0xF0, 0x9F, 0x98}));
    f.Limits = {2048};  // characters
    return f;
}

Family Utf16(bool bigEndian)
{
    return Family{2, bigEndian, ' ', '\t', '\r', '\n', 'a',
                  {{0xE9}, {0x4E2D}, {0xD83D, 0xDE00}, {0xDBFF, 0xDFFF}, {0xD800, 0xDC00}, {0xD800},
                   {0xDBFF}, {0xDC00}, {0xDFFF}, {0xFFFD}, {0xFEFF}, {0xFFFE}, {0xFFFF}, {0x2028},
                   {0x2029}, {0x0085}, {0x0000}, {0x000C}, {0x000B}, {0x001A}, {0x7F}, {0x80}, {0xFF},
                   {0x100}, {0x7FF}, {0x800}},
                  {0xD83D},
                  {2048}};
}

// The pieces every input holds, in its family's units.
Units Stress(const Family &f)
{
    Units u;
    const auto letters = [&](size_t n) { u.insert(u.end(), n, f.Letter); };
    const auto append = [&](const Units &more) { u.insert(u.end(), more.begin(), more.end()); };
    const auto endLine = [&] { append({f.Cr, f.Lf}); };
    // Every character once, eight to a line.
    for (size_t i = 0; i < f.Characters.size(); ++i) {
        append(f.Characters[i]);
        u.push_back(f.Space);
        if (i % 8 == 7) {
            endLine();
        }
    }
    endLine();
    // Runs of line ends: CR, LF, CR LF, LF CR, CR CR LF and more.
    for (const Units &run : {Units{f.Cr}, Units{f.Lf}, Units{f.Cr, f.Lf}, Units{f.Lf, f.Cr},
                             Units{f.Cr, f.Cr, f.Lf}, Units{f.Lf, f.Lf}, Units{f.Cr, f.Cr},
                             Units{f.Lf, f.Cr, f.Lf, f.Cr}, Units{f.Cr, f.Lf, f.Cr, f.Lf},
                             Units{f.Cr, f.Cr, f.Cr}, Units{f.Lf, f.Cr, f.Cr, f.Lf}}) {
        letters(1);
        append(run);
    }
    // Ten tabs and more in a segment, together and apart.
    for (const size_t tabs : {10u, 11u, 12u, 21u}) {
        letters(1);
        u.insert(u.end(), tabs, f.Tab);
        letters(1);
        endLine();
        for (size_t t = 0; t < tabs; ++t) {
            append({f.Letter, f.Tab});
        }
        endLine();
    }
    // The characters that take more than one unit, one after another.
    Units run;
    for (const Units &c : f.Characters) {
        if (c.size() > 1) {
            run.insert(run.end(), c.begin(), c.end());
        }
    }
    if (run.empty()) {
        for (const Units &c : f.Characters) {
            run.insert(run.end(), c.begin(), c.end());
        }
    }
    // Lines about the family's segment limits: letters alone, and letters up to the limit
    // and past it into the run, at every phase of a character of up to four units.
    for (const size_t limit : f.Limits) {
        for (size_t pad = limit - 3; pad <= limit + 1; ++pad) {
            letters(pad);
            endLine();
            letters(pad);
            append(run);
            endLine();
        }
    }
    // A character cut by a line's end: each start of one, before LF or CR LF.
    for (const Units &c : f.Characters) {
        for (size_t k = 1; k < c.size() && k < 16; ++k) {
            letters(1);
            u.insert(u.end(), c.begin(), c.begin() + static_cast<ptrdiff_t>(k));
            if (k % 2 == 1) {
                u.push_back(f.Lf);
            } else {
                endLine();
            }
        }
    }
    // A line with no break across several limits, the last of them inside the run.
    letters(3000);
    for (int i = 0; i < 3; ++i) {
        append(run);
    }
    endLine();
    // The file ends inside a character.
    append(f.Cut);
    return u;
}

Bytes Serialize(const Family &f, const Units &units, Bytes lead = {}, Bytes tail = {})
{
    Bytes bytes = std::move(lead);
    for (const uint16_t unit : units) {
        if (f.Width == 1) {
            bytes.push_back(static_cast<uint8_t>(unit));
        } else if (f.BigEndian) {
            bytes.push_back(static_cast<uint8_t>(unit >> 8));
            bytes.push_back(static_cast<uint8_t>(unit));
        } else {
            bytes.push_back(static_cast<uint8_t>(unit));
            bytes.push_back(static_cast<uint8_t>(unit >> 8));
        }
    }
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

Bytes Text(const Family &f) { return Serialize(f, Stress(f)); }

// Each of UTF-8's characters, and leads that ASCII follows, after a two- and a three-byte character at every place of a
// run read sixteen bytes at a time, and of the block after it, in plain text of both widths.
Bytes Utf8AtEveryPlace()
{
    std::vector<Units> pieces = Utf8().Characters;
    // Leads that ASCII follows.
    for (const uint8_t lead : {0xC2, 0xE6, 0xF0, 0xF4, 0xF5}) {
        pieces.push_back(BytesOf({lead, 'x'}));
    }
    pieces.push_back(BytesOf({0xE6, 0x97, 'x'}));
    Bytes bytes;
    for (const Units &c : pieces) {
        for (const Bytes &before : {Bytes{0xE6, 0x97, 0xA5}, Bytes{0xC3, 0xA9}}) {
            for (size_t letters = 0; letters < 34; ++letters) {
                bytes.insert(bytes.end(), letters, 'a');
                bytes.insert(bytes.end(), before.begin(), before.end());
                bytes.insert(bytes.end(), c.begin(), c.end());
                for (int i = 0; i < 6; ++i) {
                    bytes.insert(bytes.end(), {0xE8, 0xAA, 0x9E, 'b', 0xD0, 0x96});
                }
                bytes.insert(bytes.end(), {'\r', '\n'});
            }
        }
    }
    return bytes;
}

// Each of pieces after 0 to places - 1 ASCII letters, in lines that go on with `words` words of
// ASCII and upper-half letters, the last of each word `last`.
Bytes SingleBytesAtEveryPlace(const std::vector<uint8_t> &pieces, size_t places, int words, uint8_t last)
{
    Bytes bytes;
    for (const uint8_t piece : pieces) {
        for (size_t letters = 0; letters < places; ++letters) {
            bytes.insert(bytes.end(), letters, 'a');
            bytes.push_back(piece);
            for (int i = 0; i < words; ++i) {
                bytes.insert(bytes.end(), {'b', 0xE9, 'c', 'd', 0xFC, 'e', 'f', last, 'g'});
            }
            bytes.insert(bytes.end(), {'\r', '\n'});
        }
    }
    return bytes;
}

// Each byte from 0x80, and a few below, at every place of a block of sixteen and of the block
// after it, in lines that go on with the upper half's letters and one that is not Latin-1's
// in windows-1252 (the euro sign, 0x80).
Bytes SingleByteAtEveryPlace()
{
    std::vector<uint8_t> pieces = {0x09, 0x1B, 0x7E, 0x7F};
    for (int b = 0x80; b < 0x100; ++b) {
        pieces.push_back(static_cast<uint8_t>(b));
    }
    return SingleBytesAtEveryPlace(pieces, 18, 4, 0x80);
}

// A few bytes at every place of a block of sixty-four and of the block after it, in lines
// that go on past it with upper-half letters of two UTF-8 bytes: bytes whose characters take
// two in windows-1252 and -1251, three (the euro sign) and none (0x81 of windows-1252, 0x98
// of windows-1251), and a tab.
Bytes SingleByteAtEveryPlaceOfSixtyFour()
{
    return SingleBytesAtEveryPlace({0x80, 0x81, 0x88, 0x98, 0xE9, 0x09}, 130, 8, 0xD0);
}

// A sample's bytes again and again, past 8 KB.
Bytes Sample(const char *name)
{
    const std::string path = std::string(TEXTFILTER_SAMPLES) + "/" + name;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr) << path;
    Bytes once;
    for (int c; file != nullptr && (c = std::fgetc(file)) != EOF;) {
        once.push_back(static_cast<uint8_t>(c));
    }
    if (file != nullptr) {
        std::fclose(file);
    }
    Bytes bytes;
    while (!once.empty() && bytes.size() <= 8192) {
        bytes.insert(bytes.end(), once.begin(), once.end());
    }
    return bytes;
}

// One input: its bytes, the file type and the request to open them with ("" for the type's
// own), and the mapping of the set the filter reports (checked, so that a row keeps
// covering what it names; -1 for a row that does not say).
struct Input {
    const char *Name;
    const char *Type;
    const char *Request;
    Bytes (*Make)();
    int32_t Mapping;
};

void PrintTo(const Input &input, std::ostream *out) { *out << input.Name; }

// UTF-16's units and pairs, and the special units (and U+000E, the first unit past them).
std::vector<Units> Utf16Pieces(const Family &f)
{
    std::vector<Units> pieces = f.Characters;
    for (const uint16_t special : {0x09, 0x0A, 0x0D, 0x0E, 0x2028, 0x2029, 0xFEFF}) {
        pieces.push_back({special});
    }
    return pieces;
}

// Each of UTF-16's units and pairs, and the special units, after units of one, two and three
// UTF-8 bytes at every place of a block of eight units and of the block after it.
Bytes Utf16AtEveryPlace(bool bigEndian)
{
    const Family f = Utf16(bigEndian);
    Units units;
    for (const Units &piece : Utf16Pieces(f)) {
        for (const uint16_t before : {0x61, 0xE9, 0x4E2D}) {
            for (size_t count = 0; count < 18; ++count) {
                units.insert(units.end(), count, before);
                units.insert(units.end(), piece.begin(), piece.end());
                for (int i = 0; i < 3; ++i) {
                    units.insert(units.end(), {0x62, 0x416, 0x8A9E, 0x7FF, 0x800, 0x20});
                }
                units.insert(units.end(), {0x0D, 0x0A});
            }
        }
    }
    return Serialize(f, units, bigEndian ? Bytes{0xFE, 0xFF} : Bytes{0xFF, 0xFE});
}

// The same pieces at every place of a block of thirty-two units and of the block after it,
// among units of one and two UTF-8 bytes alone: a run that goes on past a block of
// thirty-two (units of three bytes would end it at once).
Bytes Utf16NarrowAtEveryPlace(bool bigEndian)
{
    const Family f = Utf16(bigEndian);
    const uint16_t narrow[] = {0x61, 0xE9, 0x7FF, 0x416, 0x80, 0x7F, 0x20};
    Units units;
    for (const Units &piece : Utf16Pieces(f)) {
        for (size_t count = 0; count < 66; ++count) {
            for (size_t k = 0; k < count; ++k) {
                units.push_back(narrow[(k + count) % 7]);
            }
            units.insert(units.end(), piece.begin(), piece.end());
            for (size_t k = 0; k < 40; ++k) {
                units.push_back(narrow[(k + 3 * count) % 7]);
            }
            units.insert(units.end(), {0x0D, 0x0A});
        }
    }
    return Serialize(f, units, bigEndian ? Bytes{0xFE, 0xFF} : Bytes{0xFF, 0xFE});
}

const Input kInputs[] = {
    {"Cp1252", "western-ansi-1252", "", [] { return Text(SingleByte()); }, UT_MAPPING_TABLE},
    {"Cp1252AtEveryPlace", "western-ansi-1252", "", SingleByteAtEveryPlace, UT_MAPPING_TABLE},
    {"Latin1AtEveryPlace", "western-iso-8859-1", "", SingleByteAtEveryPlace, -1},
    {"Latin5AtEveryPlace", "turkish-iso-8859-9", "", SingleByteAtEveryPlace, -1},
    {"Latin2AtEveryPlace", "latin2", "", SingleByteAtEveryPlace, -1},
    {"Cp1252AtEveryPlaceOfSixtyFour", "western-ansi-1252", "", SingleByteAtEveryPlaceOfSixtyFour, -1},
    {"Cp1251AtEveryPlaceOfSixtyFour", "cyrillic-ansi-1251", "", SingleByteAtEveryPlaceOfSixtyFour, -1},
    {"Ebcdic37AtEveryPlaceOfSixtyFour", "ebcdic-37", "", SingleByteAtEveryPlaceOfSixtyFour, -1},
    {"Cp437", "ascii-8bit", "", [] { return Text(SingleByte()); }, UT_MAPPING_TABLE},
    {"MacRoman", "mac-8bit", "", [] { return Text(SingleByte()); }, -1},
    {"Latin2", "latin2", "", [] { return Text(SingleByte()); }, -1},
    {"Koi8r", "cyrillic-koi8r", "", [] { return Text(SingleByte()); }, -1},
    {"Hebrew1255", "hebrew-ansi-1255", "", [] { return Text(SingleByte()); }, -1},
    {"Arabic1256", "arabic-ansi-1256", "", [] { return Text(SingleByte()); }, -1},
    {"ArabicMac", "arabic-mac", "", [] { return Text(SingleByte()); }, -1},
    {"Thai874", "thai-ansi-874", "", [] { return Text(SingleByte()); }, -1},
    {"Vietnamese1258", "vietnamese-ansi-1258", "", [] { return Text(SingleByte()); }, -1},
    {"Ascii7", "ascii-7bit", "", [] { return Text(SingleByte()); }, -1},
    {"SevenBitText", "7bit-text", "", [] { return Text(SingleByte()); }, -1},
    {"Hebrew7", "hebrew-7bit", "", [] { return Text(SingleByte()); }, -1},
    {"ShiftJis", "japanese-shiftjis", "", [] { return Text(ShiftJis()); }, UT_MAPPING_TABLE},
    {"EucJp", "japanese-euc", "", [] { return Text(EucJp()); }, -1},
    {"Jis", "japanese-jis", "", [] { return Text(Jis()); }, -1},
    {"Gb", "chinese-gb", "", [] { return Text(Gb()); }, -1},
    {"Big5", "chinese-big5", "", [] { return Text(Big5()); }, -1},
    {"Korean", "korean-hangul", "", [] { return Text(Korean()); }, -1},
    {"Johab", "korean-johab", "", [] { return Text(Johab()); }, UT_MAPPING_STREAM},
    {"Utf8", "utf8-text", "", [] { return Text(Utf8()); }, UT_MAPPING_UNICODE},
    {"Utf8AtEveryPlace", "utf8-text", "", Utf8AtEveryPlace, UT_MAPPING_UNICODE},
    {"Utf8Mark", "utf8-text", "", [] { return Serialize(Utf8(), Stress(Utf8()), {0xEF, 0xBB, 0xBF}); }, -1},
    {"Utf8AsRequest", "ascii-8bit", "utf-8", [] { return Text(Utf8()); }, UT_MAPPING_UNICODE},
    {"Utf16LeMark", "unicode", "", [] { return Serialize(Utf16(false), Stress(Utf16(false)), {0xFF, 0xFE}, {0x41}); },
     UT_MAPPING_UNICODE},
    {"Utf16LeZeros", "unicode", "", [] { return Serialize(Utf16(false), Stress(Utf16(false))); }, -1},
    {"Utf16LeAtEveryPlace", "unicode", "", [] { return Utf16AtEveryPlace(false); }, UT_MAPPING_UNICODE},
    {"Utf16BeAtEveryPlace", "unicode", "", [] { return Utf16AtEveryPlace(true); }, -1},
    {"Utf16LeNarrowAtEveryPlace", "unicode", "", [] { return Utf16NarrowAtEveryPlace(false); }, -1},
    {"Utf16BeNarrowAtEveryPlace", "unicode", "", [] { return Utf16NarrowAtEveryPlace(true); }, -1},
    {"Utf16BeMark", "unicode", "", [] { return Serialize(Utf16(true), Stress(Utf16(true)), {0xFE, 0xFF}); }, -1},
    {"Utf16BeRequest", "ascii-8bit", "utf-16be", [] { return Serialize(Utf16(true), Stress(Utf16(true)), {}, {0x00}); },
     UT_MAPPING_UNICODE},
    {"Ebcdic37", "ebcdic-37", "", [] { return Text(Ebcdic()); }, UT_MAPPING_TABLE},
    {"Ebcdic273", "ebcdic-273", "", [] { return Text(Ebcdic()); }, -1},
    {"Ebcdic870", "ebcdic-870", "", [] { return Text(Ebcdic()); }, -1},
    {"Ebcdic1026", "ebcdic-1026", "", [] { return Text(Ebcdic()); }, -1},
    {"EbcdicText", "ebcdic-text", "", [] { return Text(Ebcdic()); }, -1},
    // Sets beyond the registry's rows, through a streaming converter or a 256-entry table.
    {"Gb18030", "ascii-8bit", "gb18030", [] { return Text(Gb18030()); }, UT_MAPPING_STREAM},
    {"Cp949", "ascii-8bit", "cp949", [] { return Text(Korean()); }, UT_MAPPING_STREAM},
    {"Big5Hkscs", "chinese-big5", "big5-hkscs", [] { return Text(Big5()); }, UT_MAPPING_STREAM},
    {"Koi8u", "ascii-8bit", "koi8-u", [] { return Text(SingleByte()); }, UT_MAPPING_TABLE},
    {"Ibm1047", "ascii-8bit", "ibm1047", [] { return Text(Ebcdic()); }, UT_MAPPING_TABLE},
    // No request: the reader guesses from a sample's real text.
    {"GuessShiftJis", "unidentified", "", [] { return Sample("shift_jis.txt"); }, UT_MAPPING_TABLE},
    {"GuessUtf8", "unidentified", "", [] { return Sample("utf-8.txt"); }, UT_MAPPING_UNICODE},
    {"GuessUtf16Be", "unidentified", "", [] { return Sample("utf-16be-zeros.txt"); }, UT_MAPPING_UNICODE},
    {"GuessEbcdic", "unidentified", "", [] { return Sample("ibm037.txt"); }, UT_MAPPING_TABLE},
};

// What one call handed out: a segment, a record of UTTextNextMany or a block of
// UTTextReadText (Break 0, no position), with what else the call said in Note.
struct Seen {
    std::string Text;
    uint16_t Break = 0;
    bool HasPosition = false;
    uint64_t Offset = 0;
    UTTextPosition Position{};
    std::string Note;
};

bool operator==(const Seen &a, const Seen &b)
{
    return a.Text == b.Text && a.Break == b.Break && a.HasPosition == b.HasPosition && a.Offset == b.Offset &&
           std::memcmp(a.Position.Bytes, b.Position.Bytes, sizeof a.Position.Bytes) == 0 && a.Note == b.Note;
}

std::string Escaped(const std::string &text)
{
    std::string shown;
    for (const char c : text.substr(0, 160)) {
        char hex[8];
        std::snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02x", static_cast<uint8_t>(c));
        shown += hex;
    }
    return shown + (text.size() > 160 ? "..." : "");
}

std::string Show(const Seen &s)
{
    std::string position;
    for (int i = 0; i < 8; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", s.Position.Bytes[i]);
        position += hex;
    }
    return "\"" + Escaped(s.Text) + "\" (" + std::to_string(s.Text.size()) + " bytes) break " +
           std::to_string(s.Break) + (s.HasPosition ? " at " + std::to_string(s.Offset) + " position " + position + "..." : " no position") +
           (s.Note.empty() ? "" : " " + s.Note);
}

// Stops the test where the two readings first differ, with context.
#define ASSERT_AGREE(direct, plugin, context)                  \
    do {                                                       \
        const std::string difference_ = Difference(direct, plugin); \
        ASSERT_TRUE(difference_.empty()) << context << "\n" << difference_; \
    } while (0)

// "" when the two readings agree; else where and how they first differ.
std::string Difference(const std::vector<Seen> &direct, const std::vector<Seen> &plugin,
                       const char *names[2] = nullptr)
{
    static const char *kNames[2] = {"direct", "plugin"};
    names = names != nullptr ? names : kNames;
    for (size_t i = 0; i < direct.size() && i < plugin.size(); ++i) {
        if (!(direct[i] == plugin[i])) {
            return "item " + std::to_string(i) + ": " + names[0] + " " + Show(direct[i]) + "\n       " + names[1] + " " +
                   Show(plugin[i]) +
                   (i > 0 ? "\n  after " + Show(direct[i - 1]) : "");
        }
    }
    if (direct.size() != plugin.size()) {
        return names[0] + (" " + std::to_string(direct.size())) + " items, " + names[1] + " " + std::to_string(plugin.size());
    }
    return "";
}

// The reader's info; without the replacements when they are not to be compared (a reader
// that read ahead past a restore decoded text the other never did).
std::string InfoText(const UTTextReader *reader, bool replacements = true)
{
    UTTextInfo info{};
    if (UTTextGetInfo(reader, &info) != UT_OK) {
        return "no info";
    }
    char text[512];
    std::snprintf(text, sizeof text,
                  "type %u requested %08x reported %08x guessed %d (%s) decoder %s detected %s rtl %d "
                  "segments %llu replacements %lld",
                  info.FileType, info.Requested, info.Reported, info.Guessed, info.GuessName, info.Decoder,
                  info.Detected, info.RightToLeft, static_cast<unsigned long long>(info.Segments),
                  replacements ? static_cast<long long>(info.Replacements) : -1LL);
    return text;
}

FileTypeId TypeOf(const Input &input)
{
    UTFileTypeInfo type{};
    EXPECT_EQ(UTFindFileType(input.Type, &type), UT_OK) << input.Type;
    return type.Id;
}

CharSetId RequestOf(const Input &input)
{
    if (input.Request[0] == '\0') {
        return 0;
    }
    UTCharSetInfo set{};
    EXPECT_EQ(UTFindCharSet(input.Request, &set), UT_OK) << input.Request;
    return set.Id;
}

// A host file over bytes in memory (a SpanHostFile) that notes every call made of it in Log:
// the call's kind and its two numbers (what was asked and what was given).
struct HostCall {
    char Kind;
    uint64_t Asked;
    uint64_t Given;
    bool operator==(const HostCall &) const = default;
};

struct LoggedFile {
    HostFile Base;  // first, so that a HostFile * is a LoggedFile *
    SpanHostFile Inner;
    std::vector<HostCall> Log;

    static LoggedFile *Self(HostFile *file) { return reinterpret_cast<LoggedFile *>(file); }
    static int32_t Read(HostFile *file, void *buffer, uint32_t count, uint32_t *delivered)
    {
        const int32_t status = span_host_file::Read(&Self(file)->Inner.Base, buffer, count, delivered);
        Self(file)->Log.push_back({'R', count, *delivered});
        return status;
    }
    static int32_t Seek(HostFile *file, uint16_t origin, uint32_t offset)
    {
        Self(file)->Log.push_back({'S', origin, offset});
        return span_host_file::Seek(&Self(file)->Inner.Base, origin, offset);
    }
    static int32_t Tell(HostFile *file, uint32_t *position)
    {
        const int32_t status = span_host_file::Tell(&Self(file)->Inner.Base, position);
        Self(file)->Log.push_back({'T', 0, *position});
        return status;
    }
    static int32_t GetInfo(HostFile *file, uint32_t code, void *buffer)
    {
        const int32_t status = span_host_file::GetInfo(&Self(file)->Inner.Base, code, buffer);
        Self(file)->Log.push_back({'I', code, static_cast<uint64_t>(status)});
        return status;
    }
    static int32_t Seek64(HostFile *file, uint16_t origin, int64_t offset)
    {
        Self(file)->Log.push_back({'s', origin, static_cast<uint64_t>(offset)});
        return span_host_file::Seek64(&Self(file)->Inner.Base, origin, offset);
    }
    static int32_t Tell64(HostFile *file, uint64_t *position)
    {
        const int32_t status = span_host_file::Tell64(&Self(file)->Inner.Base, position);
        Self(file)->Log.push_back({'t', 0, *position});
        return status;
    }

    LoggedFile(const Bytes &bytes, uint32_t mostPerRead)
        : Base{nullptr, Read, nullptr, Seek, Tell, GetInfo, nullptr, Seek64, Tell64},
          Inner(MakeSpanHostFile(bytes.data(), bytes.size()))
    {
        Inner.MostPerRead = mostPerRead;
    }
};

std::string ShowCalls(const std::vector<HostCall> &log, size_t from, size_t to)
{
    std::string shown;
    for (size_t i = from; i < to && i < log.size(); ++i) {
        shown += log[i].Kind + std::to_string(log[i].Asked) + ":" + std::to_string(log[i].Given) + " ";
    }
    return shown;
}

// "" when the two logs are the same; else where they first differ.
std::string LogDifference(const std::vector<HostCall> &direct, const std::vector<HostCall> &plugin)
{
    if (direct == plugin) {
        return "";
    }
    size_t at = 0;
    while (at < direct.size() && at < plugin.size() && direct[at] == plugin[at]) {
        ++at;
    }
    const size_t from = at < 4 ? 0 : at - 4;
    return "the host file calls differ from call " + std::to_string(at) + " (of " + std::to_string(direct.size()) +
           " and " + std::to_string(plugin.size()) + "):\n  direct ..." + ShowCalls(direct, from, at + 8) +
           "\n  plugin ..." + ShowCalls(plugin, from, at + 8);
}

// What the host file calls of the two paths say, "" when they agree: the same calls, but
// for UTF-8 and UTF-16 text, where the plugin's filter samples 200 characters ahead at each
// read to answer whether the text is right-to-left, and the direct path at the first read
// alone, the one answer the reader keeps: there the direct path makes no more calls than
// the plugin (the sample's own reads and seeks back are left out).
std::string FileCallsDiffer(const UTTextReader *reader, const std::vector<HostCall> &direct,
                            const std::vector<HostCall> &plugin)
{
    UTTextInfo info{};
    if (UTTextGetInfo(reader, &info) == UT_OK && info.Decoder != nullptr && std::string(info.Decoder).rfind("UTF-", 0) == 0) {
        return direct.size() <= plugin.size() ? "" : "the direct path made more host file calls than the plugin\n" + LogDifference(direct, plugin);
    }
    return LogDifference(direct, plugin);
}

// A reader over its own host object on the input's bytes; Path null for the direct path.
struct Reader {
    LoggedFile File;
    UTTextReader *Handle = nullptr;
    int32_t Opened = 0;

    Reader(const Bytes &bytes, const Input &input, const char *path, uint32_t flags, uint32_t mostPerRead)
        : File(bytes, mostPerRead)
    {
        UTTextOptions options{};
        options.Flags = flags;
        options.FilterPath = path;
        Opened = UTTextOpen(&File.Base, TypeOf(input), RequestOf(input), &options, &Handle);
    }
    ~Reader() { UTTextClose(Handle); }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
};

// The two readers of one input, opened alike.
struct Pair {
    Reader Direct;
    Reader Plugin;

    Pair(const Bytes &bytes, const Input &input, uint32_t flags, uint32_t mostPerRead)
        : Direct(bytes, input, nullptr, flags, mostPerRead), Plugin(bytes, input, kFilterLibrary, flags, mostPerRead)
    {
    }
    bool Open() const { return Direct.Opened == UT_OK && Plugin.Opened == UT_OK; }
};

Seen FromSegment(const UTTextSegment &segment)
{
    Seen s;
    s.Text.assign(segment.Text, segment.Length);
    s.Break = segment.Break;
    s.HasPosition = segment.HasPosition != 0;
    s.Offset = segment.Offset;
    s.Position = segment.Position;
    return s;
}

// Up to most segments through UTTextNext, and the answer that ended them as a last item.
std::vector<Seen> Next(UTTextReader *reader, size_t most = SIZE_MAX)
{
    std::vector<Seen> seen;
    while (seen.size() < most) {
        UTTextSegment segment{};
        const int32_t status = UTTextNext(reader, &segment);
        if (status != 1) {
            seen.push_back(Seen{"", 0, false, 0, {}, "answer " + std::to_string(status)});
            break;
        }
        seen.push_back(FromSegment(segment));
    }
    return seen;
}

// Everything through UTTextNextMany into capacity bytes and records rooms, the buffer grown
// when a segment does not fit (what the call answered then is an item too).
std::vector<Seen> NextMany(UTTextReader *reader, size_t capacity, size_t rooms)
{
    std::vector<Seen> seen;
    std::vector<char> text(capacity);
    std::vector<UTTextSegmentRecord> records(rooms);
    for (int call = 0;; ++call) {
        size_t length = 0;
        size_t count = 0;
        const int32_t status = UTTextNextMany(reader, text.data(), text.size(), &length, records.data(), rooms, &count);
        if (status == UT_ERR_ARGUMENT && count == 0 && length > text.size()) {
            seen.push_back(Seen{"", 0, false, 0, {}, "needs " + std::to_string(length)});
            text.resize(length);
            continue;
        }
        if (status != 1) {
            seen.push_back(Seen{"", 0, false, 0, {}, "answer " + std::to_string(status) + " count " + std::to_string(count)});
            return seen;
        }
        for (size_t i = 0; i < count; ++i) {
            const UTTextSegmentRecord &r = records[i];
            Seen s;
            s.Text.assign(text.data() + r.TextOffset, r.TextLength);
            s.Break = r.Break;
            s.HasPosition = r.HasPosition != 0;
            s.Offset = r.Offset;
            s.Position = r.Position;
            s.Note = "call " + std::to_string(call) + " bytes " + std::to_string(r.TextOffset) + " chars " +
                     std::to_string(r.CharOffset) + "+" + std::to_string(r.CharLength) + " of " + std::to_string(length) +
                     " reserved " + std::to_string(r.Reserved);
            seen.push_back(s);
        }
    }
}

// Everything through UTTextReadText, block by block.
std::vector<Seen> ReadText(UTTextReader *reader, size_t capacity, size_t mostBlocks = SIZE_MAX)
{
    std::vector<Seen> seen;
    std::vector<char> buffer(capacity);
    while (seen.size() < mostBlocks) {
        size_t length = 0;
        const int32_t status = UTTextReadText(reader, buffer.data(), buffer.size(), &length);
        seen.push_back(Seen{std::string(buffer.data(), status == 1 ? length : 0), 0, false, 0, {},
                            "answer " + std::to_string(status)});
        if (status != 1) {
            break;
        }
    }
    return seen;
}

// Everything through UTTextNextText, block by block.
std::vector<Seen> NextText(UTTextReader *reader)
{
    std::vector<Seen> seen;
    for (;;) {
        const char *text = nullptr;
        size_t length = 0;
        const int32_t status = UTTextNextText(reader, &text, &length);
        seen.push_back(Seen{status == 1 && length > 0 ? std::string(text, length) : std::string(), 0, false, 0, {},
                            "answer " + std::to_string(status)});
        if (status != 1) {
            break;
        }
    }
    return seen;
}

// Read sizes: every offset a refill (1), odd and even ones, about the filter's buffer of
// 2 KB, and all that is asked.
const uint32_t kReadSizes[] = {1, 2, 3, 7, 1023, 2047, 2049, 4099, UINT32_MAX};
const uint32_t kSomeReadSizes[] = {1, 2049, UINT32_MAX};
// Each reading the direct path takes: a segment a read, a batch a read, and segments read
// ahead with a position each (the plugin, loaded by path, reads a segment a read there).
const uint32_t kFlags[] = {0, UT_TEXT_BATCH, UT_TEXT_READ_AHEAD};

std::string Where(uint32_t flags, uint32_t mostPerRead)
{
    return std::string(flags & UT_TEXT_BATCH ? "batched" : flags & UT_TEXT_READ_AHEAD ? "read ahead" : "unbatched") +
           ", reads of at most " +
           std::to_string(mostPerRead) + " bytes";
}

class DirectPath : public ::testing::TestWithParam<Input> {
protected:
    void SetUp() override
    {
        bytes_ = GetParam().Make();
        if (GetParam().Mapping >= 0) {
            Reader reader(bytes_, GetParam(), nullptr, 0, UINT32_MAX);
            ASSERT_EQ(reader.Opened, UT_OK) << UTLastError();
            UTTextInfo info{};
            ASSERT_EQ(UTTextGetInfo(reader.Handle, &info), UT_OK);
            UTCharSetInfo set{};
            ASSERT_EQ(UTFindCharSetId(info.Reported, &set), UT_OK);
            ASSERT_EQ(set.Mapping, GetParam().Mapping) << set.Name << " is no longer mapped as the row says";
        }
    }
    Bytes bytes_;
};

TEST_P(DirectPath, SegmentsAndInfoAgreeAtEveryReadSize)
{
    for (const uint32_t flags : kFlags) {
        for (const uint32_t size : kReadSizes) {
            Pair pair(bytes_, GetParam(), flags, size);
            ASSERT_EQ(pair.Direct.Opened, pair.Plugin.Opened) << UTLastError();
            ASSERT_TRUE(pair.Open()) << UTLastError();
            const std::vector<Seen> direct = Next(pair.Direct.Handle);
            const std::vector<Seen> plugin = Next(pair.Plugin.Handle);
            ASSERT_AGREE(direct, plugin, Where(flags, size));
            ASSERT_EQ(direct.back().Note, "answer 0") << Where(flags, size);
            ASSERT_EQ(InfoText(pair.Direct.Handle), InfoText(pair.Plugin.Handle)) << Where(flags, size);
            ASSERT_EQ(FileCallsDiffer(pair.Direct.Handle, pair.Direct.File.Log, pair.Plugin.File.Log), "") << Where(flags, size);
            // Past the end both keep answering the same.
            ASSERT_AGREE(Next(pair.Direct.Handle, 2), Next(pair.Plugin.Handle, 2), "");
        }
    }
}

TEST_P(DirectPath, ManySegmentsAndTextBlocksAgree)
{
    for (const uint32_t flags : kFlags) {
        for (const uint32_t size : kSomeReadSizes) {
            // Small buffers that segments outgrow, and one that takes many a call.
            for (const auto &[capacity, rooms] : {std::pair<size_t, size_t>{61, 3}, {65536, 509}}) {
                Pair pair(bytes_, GetParam(), flags, size);
                ASSERT_TRUE(pair.Open()) << UTLastError();
                ASSERT_AGREE(NextMany(pair.Direct.Handle, capacity, rooms), NextMany(pair.Plugin.Handle, capacity, rooms), Where(flags, size) << ", " << capacity << " bytes and " << rooms << " records a call");
                ASSERT_EQ(InfoText(pair.Direct.Handle), InfoText(pair.Plugin.Handle));
                ASSERT_EQ(FileCallsDiffer(pair.Direct.Handle, pair.Direct.File.Log, pair.Plugin.File.Log), "");
            }
            {
                Pair pair(bytes_, GetParam(), flags, size);
                ASSERT_TRUE(pair.Open()) << UTLastError();
                ASSERT_AGREE(NextText(pair.Direct.Handle), NextText(pair.Plugin.Handle), Where(flags, size) << ", UTTextNextText");
                ASSERT_EQ(InfoText(pair.Direct.Handle), InfoText(pair.Plugin.Handle));
                ASSERT_EQ(FileCallsDiffer(pair.Direct.Handle, pair.Direct.File.Log, pair.Plugin.File.Log), "");
            }
            for (const size_t capacity : {1u, 5u, 4096u}) {
                Pair pair(bytes_, GetParam(), flags, size);
                ASSERT_TRUE(pair.Open()) << UTLastError();
                ASSERT_AGREE(ReadText(pair.Direct.Handle, capacity), ReadText(pair.Plugin.Handle, capacity), Where(flags, size) << ", blocks of " << capacity);
                ASSERT_EQ(InfoText(pair.Direct.Handle), InfoText(pair.Plugin.Handle));
                ASSERT_EQ(FileCallsDiffer(pair.Direct.Handle, pair.Direct.File.Log, pair.Plugin.File.Log), "");
            }
        }
    }
    // The whole text at once, through either path.
    std::string texts[2];
    UTTextInfo infos[2]{};
    const char *paths[2] = {nullptr, kFilterLibrary};
    for (int side = 0; side < 2; ++side) {
        SpanHostFile file = MakeSpanHostFile(bytes_.data(), bytes_.size());
        UTTextOptions options{};
        options.FilterPath = paths[side];
        std::vector<char> buffer(bytes_.size() * 4 + 64);
        size_t length = 0;
        ASSERT_EQ(UTTextConvert(&file.Base, TypeOf(GetParam()), RequestOf(GetParam()), &options, buffer.data(),
                                buffer.size(), &length, &infos[side]),
                  UT_OK)
            << UTLastError();
        texts[side].assign(buffer.data(), length);
    }
    Seen converted[2];
    converted[0].Text = texts[0];
    converted[1].Text = texts[1];
    ASSERT_AGREE(std::vector<Seen>{converted[0]}, std::vector<Seen>{converted[1]}, "UTTextConvert");
    EXPECT_EQ(infos[0].Replacements, infos[1].Replacements);
    EXPECT_EQ(infos[0].Segments, infos[1].Segments);
    EXPECT_EQ(infos[0].RightToLeft, infos[1].RightToLeft);
    EXPECT_EQ(infos[0].Reported, infos[1].Reported);
}

// Each position either reader handed out, restored in a shuffled order into both readers
// (half the time the other's position), then the segments that follow compared with each
// other and with what followed the first time; now and then a block of UTTextReadText
// begun before the next restore.
TEST_P(DirectPath, PositionsRestoredInAnyOrderAgree)
{
    std::mt19937 shuffle(static_cast<uint32_t>(bytes_.size()));
    for (const uint32_t flags : kFlags) {
        for (const uint32_t size : {1u, 7u, 2049u, UINT32_MAX}) {
            Pair pair(bytes_, GetParam(), flags, size);
            ASSERT_TRUE(pair.Open()) << UTLastError();
            const std::vector<Seen> direct = Next(pair.Direct.Handle);
            const std::vector<Seen> plugin = Next(pair.Plugin.Handle);
            ASSERT_AGREE(direct, plugin, Where(flags, size));
            std::vector<size_t> positioned;
            for (size_t i = 0; i < direct.size(); ++i) {
                if (direct[i].HasPosition) {
                    positioned.push_back(i);
                }
            }
            ASSERT_FALSE(positioned.empty());
            std::shuffle(positioned.begin(), positioned.end(), shuffle);
            // Read ahead, each restore reads on for up to 64 KB of text (a byte a host read
            // at the smallest size, each call logged): a sample of the positions.
            const bool ahead = (flags & UT_TEXT_READ_AHEAD) != 0;
            const size_t restores = ahead ? std::min<size_t>(positioned.size(), 48) : positioned.size();
            for (size_t k = 0; k < restores; ++k) {
                const size_t at = positioned[k];
                const bool crossed = k % 2 == 1;
                const UTTextPosition &intoDirect = (crossed ? plugin : direct)[at].Position;
                const UTTextPosition &intoPlugin = (crossed ? direct : plugin)[at].Position;
                ASSERT_EQ(UTTextSeek(pair.Direct.Handle, &intoDirect), UT_OK) << UTLastError();
                ASSERT_EQ(UTTextSeek(pair.Plugin.Handle, &intoPlugin), UT_OK) << UTLastError();
                const std::vector<Seen> again = Next(pair.Direct.Handle, 3);
                ASSERT_AGREE(again, Next(pair.Plugin.Handle, 3), Where(flags, size) << ", restored to segment " << at << (crossed ? " from the other reader" : ""));
                const std::vector<Seen> first(direct.begin() + static_cast<ptrdiff_t>(at),
                                              direct.begin() + static_cast<ptrdiff_t>(std::min(at + again.size(), direct.size())));
                const char *names[2] = {"restored", "first read"};
                const std::string changed = Difference(again, first, names);
                ASSERT_TRUE(changed.empty()) << Where(flags, size) << ", restored to segment " << at << "\n" << changed;
                if (k % 3 == 2) {
                    ASSERT_AGREE(ReadText(pair.Direct.Handle, 5, 1), ReadText(pair.Plugin.Handle, 5, 1), "");
                }
            }
            // Read ahead, the direct path reads and decodes on past the three segments after a
            // restore, which the plugin never does: its file calls and its replacements differ.
            ASSERT_EQ(InfoText(pair.Direct.Handle, !ahead), InfoText(pair.Plugin.Handle, !ahead)) << Where(flags, size);
            if (!ahead) {
                ASSERT_EQ(FileCallsDiffer(pair.Direct.Handle, pair.Direct.File.Log, pair.Plugin.File.Log), "") << Where(flags, size);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, DirectPath, ::testing::ValuesIn(kInputs),
                         [](const ::testing::TestParamInfo<Input> &info) { return std::string(info.param.Name); });

}  // namespace
