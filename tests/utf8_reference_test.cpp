// UTF-8 at every boundary of the well-formed byte sequences against Python's decoder: the
// filter, through the decoders VwStreamRead runs and through their plain forms, delivers the
// UTF-16 units of what bytes.decode('utf-8', 'replace') gives for the same bytes (one
// U+FFFD for each maximal ill-formed subpart). The cases and Python's answers are written
// at build time by tests/reference/utf_boundaries.py.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "decode/decoders.h"
#include "test_host.h"

namespace {

struct ReferenceCase {
    std::string Form;
    Bytes Input;
    std::vector<uint32_t> Expected;
};

Bytes FromHex(const std::string &hex)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::vector<ReferenceCase> ReferenceCases(const std::string &form)
{
    std::ifstream in(TEXTFILTER_UTF_REFERENCE);
    EXPECT_TRUE(in.good()) << TEXTFILTER_UTF_REFERENCE;
    std::vector<ReferenceCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        ReferenceCase c;
        std::string input;
        std::string expected;
        fields >> c.Form >> input >> expected;
        if (c.Form != form) {
            continue;
        }
        c.Input = FromHex(input);
        std::istringstream points(expected == "-" ? "" : expected);
        std::string point;
        while (std::getline(points, point, '.')) {
            c.Expected.push_back(static_cast<uint32_t>(std::stoul(point, nullptr, 16)));
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

// The events of the code points: one OutChar a UTF-16 unit, then the end of the input.
std::string UnitEvents(const std::vector<uint32_t> &points)
{
    std::string events = "r";
    char word[16];
    for (uint32_t point : points) {
        if (point >= 0x10000) {
            std::snprintf(word, sizeof word, " c%x c%x", 0xD800 + ((point - 0x10000) >> 10),
                          0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            std::snprintf(word, sizeof word, " c%x", point);
        }
        events += word;
    }
    return events + " b2";
}

std::string Read(const Bytes &bytes, const DecoderSet &decoders)
{
    Harness h(bytes);
    EXPECT_EQ(h.Open(TF_CHARSET_UTF8, TF_FILE_UTF8), 0);
    std::string all;
    for (int call = 0; call < 100; ++call) {
        h.Output.Clear();
        ReadChunk(h.Proc, decoders);
        all += (all.empty() ? "" : " ") + h.Output.Text();
        if (!h.Output.Events.empty() && h.Output.Events.back() == "b2") {
            break;
        }
    }
    return all;
}

std::string Hex(const Bytes &bytes)
{
    std::string hex;
    char pair[4];
    for (uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02X ", byte);
        hex += pair;
    }
    return hex;
}

TEST(Utf8Reference, EveryBoundarySequenceDecodesAsPythonDecodesIt)
{
    const std::vector<ReferenceCase> cases = ReferenceCases("utf-8");
    ASSERT_GT(cases.size(), 5000u);
    int wrong = 0;
    for (const ReferenceCase &c : cases) {
        const std::string expected = UnitEvents(c.Expected);
        const std::string fast = Read(c.Input, kDecoders);
        const std::string plain = Read(c.Input, kPlainDecoders);
        if ((fast != expected || plain != expected) && ++wrong <= 10) {
            ADD_FAILURE() << Hex(c.Input) << "\n  Python: " << expected << "\n  fast:   " << fast
                          << "\n  plain:  " << plain;
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
