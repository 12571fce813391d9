// Every table-mapped character set against ICU, through the built filter and the text
// reader: a file of every byte (single-byte sets) or of every lead byte of the set's rule
// with every trail (double-byte sets) reads as ICU's converter decodes each byte or pair
// alone; a pair or byte ICU refuses, or decodes to other than one character, reads as one
// U+FFFD. Where the published table departs from ICU's data, the published value is
// expected.
#include <iconv.h>
#include <unicode/ucnv.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "textfilter/textfilter-host.h"

namespace {

struct ByteSpan {
    uint8_t First;
    uint8_t Last;
};

// The lead bytes of each double-byte set's rule: the ranges the filter pairs.
const std::map<CharSetId, std::vector<ByteSpan>> kLeadRules = {
    {TF_CHARSET_SHIFT_JIS, {{0x81, 0x9F}, {0xE0, 0xFC}}},
    {TF_CHARSET_GB, {{0xA1, 0xA9}, {0xB0, 0xF7}}},
    {TF_CHARSET_KOREAN, {{0xA1, 0xAC}, {0xB0, 0xC8}, {0xCA, 0xFD}}},
    {TF_CHARSET_BIG5, {{0xA1, 0xC6}, {0xC9, 0xF9}}},
    {TF_CHARSET_EUC_JP, {{0xA1, 0xFE}}},
};

// Published values that ICU's data (IBM's tables) does not give: Microsoft's code page
// files for the DOS pages, JIS0208.TXT for EUC-JP.
const std::map<std::pair<std::string, uint16_t>, uint32_t> kPublished = {
    {{"ibm-437", 0xE6}, 0x00B5}, {{"ibm-862", 0xE6}, 0x00B5}, {{"ibm-852", 0xAA}, 0x00AC},
    {{"ibm-954_P101-2007", 0xA1BD}, 0x2015}, {{"ibm-954_P101-2007", 0xA1F1}, 0x00A2},
    {{"ibm-954_P101-2007", 0xA1F2}, 0x00A3}, {{"ibm-954_P101-2007", 0xA2CC}, 0x00AC},
};

std::string Utf8Of(uint32_t point)
{
    std::string out;
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | point >> 6);
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | point >> 12);
        out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | point >> 18);
        out += static_cast<char>(0x80 | (point >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
    return out;
}

// What ICU's converter gives for the bytes alone: one character, or U+FFFD.
uint32_t IcuCharacter(UConverter *converter, const std::string &bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(converter);
    UChar out[8];
    const int32_t length = ucnv_toUChars(converter, out, 8, bytes.data(),
                                         static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status) || length < 1 || length > 2) {
        return 0xFFFD;
    }
    if (length == 2) {
        const bool pair = (out[0] & 0xFC00) == 0xD800 && (out[1] & 0xFC00) == 0xDC00;
        return pair ? 0x10000 + ((out[0] - 0xD800u) << 10) + (out[1] - 0xDC00u) : 0xFFFD;
    }
    return out[0];
}

struct Reading {
    std::string Text;
    std::string Decoder;
};

Reading ReadAs(const std::string &bytes, CharSetId request)
{
    HostFile *file = UTOpenMemoryHost(bytes.data(), bytes.size(), nullptr);
    UTTextOptions options{UT_TEXT_OWN_FILE, nullptr, nullptr, nullptr};
    UTTextReader *reader = nullptr;
    if (UTTextOpen(file, TF_FILE_UNIDENTIFIED, request, &options, &reader) != UT_OK) {
        return {"", std::string("(open failed: ") + UTLastError() + ")"};
    }
    UTTextInfo info{};
    UTTextGetInfo(reader, &info);
    Reading reading{"", info.Decoder};
    std::vector<char> buffer(1 << 16);
    size_t length = 0;
    while (UTTextReadText(reader, buffer.data(), buffer.size(), &length) == 1) {
        reading.Text.append(buffer.data(), length);
    }
    UTTextClose(reader);
    return reading;
}

// The expected text and the input for each unit of the file, one line each, so that a
// difference is reported by its bytes.
struct Case {
    std::vector<std::string> Inputs;
    std::vector<std::string> Expected;
};

std::string Hex(const std::string &text)
{
    std::string hex = "(";
    char pair[4];
    for (unsigned char byte : text) {
        std::snprintf(pair, sizeof pair, " %02X", byte);
        hex += pair;
    }
    return hex + " )";
}

void CompareLines(const std::string &name, const Case &c, const std::string &text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) {
        lines.push_back(text.substr(from, at - from));
    }
    ASSERT_EQ(lines.size(), c.Inputs.size()) << name;
    int wrong = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != c.Expected[i] && ++wrong <= 5) {
            const std::string hex = Hex(c.Inputs[i]);
            ADD_FAILURE() << name << " bytes " << hex << ": reader " << Hex(lines[i])
                          << ", reference " << Hex(c.Expected[i]);
        }
    }
}

uint32_t Expected(UConverter *converter, const UTCharSetInfo &set, const std::string &bytes,
                  bool asciiBased)
{
    uint16_t code = static_cast<uint8_t>(bytes[0]);
    if (bytes.size() == 2) {
        code = static_cast<uint16_t>(code << 8 | static_cast<uint8_t>(bytes[1]));
    }
    const auto published = kPublished.find({set.Converter, code});
    if (published != kPublished.end()) {
        return published->second;
    }
    const uint32_t character = IcuCharacter(converter, bytes);
    // A byte from 0x80 to 0x9F that an ASCII-based set leaves unassigned is the C1 control
    // of its value, as Windows and ISO 2022 read it.
    if (character == 0xFFFD && asciiBased && bytes.size() == 1 && code >= 0x80 && code <= 0x9F) {
        return code;
    }
    return character;
}

TEST(CharsetReference, EveryTableMappedSetReadsAsIcuDecodesIt)
{
    int singleByteSets = 0;
    int doubleByteSets = 0;
    for (uint32_t index = 0; index < UTCharSetCount(); ++index) {
        UTCharSetInfo set{};
        ASSERT_EQ(UTCharSetAt(index, &set), UT_OK);
        if (set.Mapping != UT_MAPPING_TABLE || set.Id == TF_CHARSET_JIS_X0208 || set.Id == 0xD42C0000u) {
            continue;  // ISO-2022-JP's parts are read through its escapes, tested on their own
        }
        if ((set.Id & 0xFF000000u) == 0xE1000000u) {
            continue;  // a set beyond the rows: compared with Python's codec of its name instead
        }
        UErrorCode status = U_ZERO_ERROR;
        UConverter *converter = ucnv_open(set.Converter, &status);
        if (U_FAILURE(status)) {
            continue;  // the library's own table: checked against the published rows
        }
        ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        const std::string decoder = ReadAs("a", set.Id).Decoder;
        Case c;
        if (decoder == "double-byte lines") {
            const auto rule = kLeadRules.find(set.Id);
            ASSERT_NE(rule, kLeadRules.end()) << "no lead rule for " << set.Name;
            ++doubleByteSets;
            bool lead[256] = {};
            for (const ByteSpan &span : rule->second) {
                for (int b = span.First; b <= span.Last; ++b) {
                    lead[b] = true;
                }
            }
            for (int first = 0x20; first <= 0xFF; ++first) {
                if (first == 0x7F) {
                    continue;  // DEL, which IBM's DOS tables move
                }
                if (lead[first]) {
                    for (int trail = 0x20; trail <= 0xFF; ++trail) {
                        c.Inputs.push_back({static_cast<char>(first), static_cast<char>(trail)});
                    }
                } else if (!(set.Id == TF_CHARSET_EUC_JP && (first == 0x8E || first == 0x8F))) {
                    c.Inputs.push_back({static_cast<char>(first)});
                }
            }
        } else {
            ++singleByteSets;
            // The bytes the filter delivers: EBCDIC's graphic bytes, printable ASCII in
            // seven-bit text.
            const int first = decoder == "EBCDIC" ? 0x41 : 0x20;
            const int last = decoder == "EBCDIC" ? 0xFE : decoder == "seven-bit lines" ? 0x7E : 0xFF;
            for (int b = first; b <= last; ++b) {
                if (b != 0x7F) {  // DEL, which IBM's DOS tables move
                    c.Inputs.push_back({static_cast<char>(b)});
                }
            }
        }
        std::string file;
        const std::string lineEnd = decoder == "EBCDIC" ? "\x25" : "\n";
        for (const std::string &input : c.Inputs) {
            file += input + lineEnd;
            c.Expected.push_back(Utf8Of(Expected(converter, set, input, decoder != "EBCDIC")));
        }
        ucnv_close(converter);
        CompareLines(set.Name, c, ReadAs(file, set.Id).Text);
    }
    EXPECT_GE(doubleByteSets, 5);
    EXPECT_GE(singleByteSets, 40);
}

// Korean Johab, which ICU lacks, against Python's codec (made from the published table):
// the filter delivers its bytes one by one and the reader joins them through glibc's
// converter. Every pair Python decodes, each on a line of its own, reads as Python decodes
// it, but for the few that glibc's table leaves out (compatibility jamo written with fill
// codes, lead 0x84): those read as U+FFFD and the trail byte.
TEST(CharsetReference, JohabReadsAsPythonsCodecDecodesIt)
{
    FILE *pipe = popen("/usr/bin/python3 -c \"\n"
                       "for lead in range(0x84, 0xFA):\n"
                       "  for trail in range(0x31, 0xFF):\n"
                       "    try: print(lead, trail, ord(bytes([lead, trail]).decode('johab')))\n"
                       "    except UnicodeDecodeError: pass\"",
                       "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> inputs;
    std::vector<std::string> expected;
    int lead = 0;
    int trail = 0;
    long point = 0;
    while (std::fscanf(pipe, "%d %d %ld", &lead, &trail, &point) == 3) {
        inputs.push_back({static_cast<char>(lead), static_cast<char>(trail)});
        expected.push_back(Utf8Of(static_cast<uint32_t>(point)));
    }
    ASSERT_EQ(pclose(pipe), 0);
    ASSERT_GT(inputs.size(), 17000u);
    std::string file;
    for (const std::string &input : inputs) {
        file += input + "\n";
    }
    // The pairs glibc's converter refuses read as U+FFFD and then the trail byte as glibc
    // reads it alone.
    iconv_t glibc = iconv_open("UTF-8", "JOHAB");
    ASSERT_NE(glibc, reinterpret_cast<iconv_t>(-1));
    const auto convert = [glibc](std::string bytes, std::string *text) {
        char out[16];
        char *from = bytes.data();
        char *to = out;
        size_t inLeft = bytes.size();
        size_t outLeft = sizeof out;
        iconv(glibc, nullptr, nullptr, nullptr, nullptr);
        const bool done = iconv(glibc, &from, &inLeft, &to, &outLeft) != static_cast<size_t>(-1);
        *text = std::string(out, static_cast<size_t>(to - out));
        return done;
    };
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::string text;
        if (!convert(inputs[i], &text)) {
            ASSERT_TRUE(convert(inputs[i].substr(1), &text)) << Hex(inputs[i]);
            expected[i] = "\xEF\xBF\xBD" + text;
        }
    }
    iconv_close(glibc);
    const Case c{inputs, expected};
    CompareLines("johab", c, ReadAs(file, TF_CHARSET_DOUBLE_BYTE).Text);
}

}  // namespace
