// Real text made with iconv reads back as the same characters in every encoding.
#include <iconv.h>

#include <gtest/gtest.h>

#include "test_host.h"

namespace {

// Runs the whole text through iconv in one call, so it must be complete and valid in the encoding
// it comes from. The buffer allows four bytes for each input byte plus 16, so it has room even for
// empty text, and is then cut to what was written. Names that state their byte order, such as
// UTF-16LE, put no mark in the output.
Bytes Convert(const std::string &text, const char *from, const char *to)
{
    iconv_t converter = iconv_open(to, from);
    EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << from << " to " << to;
    std::string in = text;
    char *inPointer = in.data();
    size_t inLeft = in.size();
    Bytes out(in.size() * 4 + 16);
    char *outPointer = reinterpret_cast<char *>(out.data());
    size_t outLeft = out.size();
    EXPECT_NE(iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft), static_cast<size_t>(-1));
    iconv_close(converter);
    out.resize(out.size() - outLeft);
    return out;
}

// The calls a host expects for lines of text whose characters come out as units.
std::string Expected(const std::vector<std::string> &lines, const char *unitEncoding)
{
    std::string events = "r";
    for (size_t i = 0; i < lines.size(); ++i) {
        const Bytes units = Convert(lines[i], "UTF-8", unitEncoding);
        const bool wide = std::string(unitEncoding) == "UTF-16LE";
        for (size_t k = 0; k < units.size(); k += wide ? 2 : 1) {
            // The low byte comes first: 3D D8 gives d83d. A character above U+FFFF takes two
            // units, so U+1F600 gives cd83d cde00.
            const unsigned unit = wide ? units[k] | units[k + 1] << 8 : units[k];
            char word[8];
            std::snprintf(word, sizeof word, "%x", unit);
            // A tab is 0x09 in UTF-16 but 0x05 in the EBCDIC encodings.
            events += unit == (wide ? 0x09u : 0x05u) ? " t1" : std::string(" c") + word;
        }
        // An empty line adds only its break: the lines "a" and "" give "r c61 b1 b2".
        events += i + 1 < lines.size() ? " b1" : " b2";
    }
    return events;
}

const std::vector<std::string> kText = {
    "Grüße aus Köln, 1 € — café",
    "Καλημέρα κόσμε\tПривет, мир",
    "東京都 😀 ∑",
    "",
    "last line without its end",
};

// The end goes between lines and not after the last one, which Expected closes with b2.
std::string Joined(const std::vector<std::string> &lines, const std::string &end)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        text += lines[i] + (i + 1 < lines.size() ? end : "");
    }
    return text;
}

TEST(RoundTrip, Utf8AndUtf16FilesGiveTheSameCharacters)
{
    const std::string expected = Expected(kText, "UTF-16LE");
    const std::string text = Joined(kText, "\r\n");
    struct Case {
        const char *name;
        Bytes bytes;
        uint16_t fileType;
    };
    const Bytes le = Convert(text, "UTF-8", "UTF-16LE");
    const Bytes be = Convert(text, "UTF-8", "UTF-16BE");
    // The expected calls hold no unit for a byte order mark, so a mark passed on to the host fails
    // the comparison. The unmarked UTF-16 texts also come with the 8-bit file type, so their
    // encoding has to be told from the bytes.
    const std::vector<Case> cases = {
        {"UTF-8", B(text), TF_FILE_UTF8},
        {"UTF-8 with mark", B("\xEF\xBB\xBF" + text), TF_FILE_ASCII_8BIT},
        {"UTF-16LE with mark", Bytes{0xFF, 0xFE} + le, TF_FILE_ASCII_8BIT},
        {"UTF-16BE with mark", Bytes{0xFE, 0xFF} + be, TF_FILE_ASCII_8BIT},
        {"UTF-16LE, no mark", le, TF_FILE_ASCII_8BIT},
        {"UTF-16BE, no mark", be, TF_FILE_ASCII_8BIT},
        {"UTF-16LE as Unicode file", le, TF_FILE_UNICODE},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Decode(c.bytes, 0, c.fileType), expected) << c.name;
    }
}

TEST(RoundTrip, EbcdicFilesDeliverTheirOwnBytesLineByLine)
{
    const std::vector<std::string> lines = {"Grüße aus Köln", "café\tà la carte", "¡Olé! 100%"};
    struct Case {
        const char *encoding;
        CharSetId request;
    };
    const Case cases[] = {
        {"IBM037", TF_CHARSET_EBCDIC_37},
        {"IBM500", TF_CHARSET_EBCDIC_500},
        {"IBM273", TF_CHARSET_EBCDIC_273},
        {"IBM1026", TF_CHARSET_EBCDIC_1026},
    };
    for (const Case &c : cases) {
        // The expected units are the encoded bytes, not Unicode values. They are computed once for
        // both line ends, since either must lead to the same calls.
        const std::string expected = Expected(lines, c.encoding);
        // Text converted from a file with LF line ends, and one with CR LF.
        for (const char *end : {"\n", "\r\n"}) {
            const Bytes bytes = Convert(Joined(lines, end), "UTF-8", c.encoding);
            EXPECT_EQ(Decode(bytes, c.request), expected) << c.encoding;
        }
    }
}

}  // namespace
