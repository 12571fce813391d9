// UTF-16 in both byte orders against Python's decoder, through the text reader: every pair
// and triple of units around the surrogate ranges, lone and paired, between ASCII units and
// at the end, gives the characters bytes.decode('utf-16-le' / 'utf-16-be', 'replace') gives
// (a lone surrogate is one U+FFFD). The cases and Python's answers are written at build time
// by tests/reference/utf_boundaries.py.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "textfilter/textfilter-host.h"

namespace {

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

// What the reader hands out for the bytes, read as the character set (as an unidentified
// file, whose request the filter keeps).
std::string ReaderText(const std::string &bytes, CharSetId request)
{
    HostFile *file = UTOpenMemoryHost(bytes.data(), bytes.size(), nullptr);
    UTTextOptions options{UT_TEXT_OWN_FILE, nullptr, nullptr, nullptr};
    UTTextReader *reader = nullptr;
    if (UTTextOpen(file, TF_FILE_UNIDENTIFIED, request, &options, &reader) != UT_OK) {
        return "(open failed: " + std::string(UTLastError()) + ")";
    }
    std::string text;
    char buffer[256];
    size_t length = 0;
    int32_t status;
    while ((status = UTTextReadText(reader, buffer, sizeof buffer, &length)) == 1) {
        text.append(buffer, length);
    }
    UTTextClose(reader);
    return status == 0 ? text : "(read failed)";
}

std::string Printable(const std::string &text)
{
    std::string out;
    char hex[4];
    for (unsigned char c : text) {
        std::snprintf(hex, sizeof hex, "%02X ", c);
        out += hex;
    }
    return out;
}

TEST(Utf16Reference, EveryUnitSequenceAroundTheSurrogatesReadsAsPythonDecodesIt)
{
    std::ifstream in(TEXTFILTER_UTF_REFERENCE);
    ASSERT_TRUE(in.good()) << TEXTFILTER_UTF_REFERENCE;
    std::string line;
    int compared = 0;
    int wrong = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string form;
        std::string hex;
        std::string points;
        fields >> form >> hex >> points;
        if (form != "utf-16le" && form != "utf-16be") {
            continue;
        }
        std::string bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            bytes += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
        }
        std::string expected;
        std::istringstream each(points == "-" ? "" : points);
        std::string point;
        while (std::getline(each, point, '.')) {
            expected += Utf8Of(static_cast<uint32_t>(std::stoul(point, nullptr, 16)));
        }
        const std::string text =
            ReaderText(bytes, form == "utf-16le" ? TF_CHARSET_UTF16_LE : TF_CHARSET_UTF16_BE);
        ++compared;
        if (text != expected && ++wrong <= 10) {
            ADD_FAILURE() << form << " " << hex << "\n  Python: " << Printable(expected)
                          << "\n  reader: " << Printable(text);
        }
    }
    EXPECT_GT(compared, 2000);
    EXPECT_EQ(wrong, 0);
}

}  // namespace
