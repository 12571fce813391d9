// The block scans of the UTF-16 and EBCDIC run loops against their scalar twins and
// against the decoders' own tests of a plain unit: every value at every place in a block
// of plain units, so that each range's last plain value and the first value past it both
// stop the scan where they must.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "decode/plain_runs.h"
#include "decode/unicode_action.h"

namespace {

using plain_runs::kBlockBytes;

TEST(PlainRuns, EbcdicGraphicBytes)
{
    EXPECT_FALSE(plain_runs::IsEbcdicGraphic(0x3F));
    EXPECT_TRUE(plain_runs::IsEbcdicGraphic(0x40));
    EXPECT_TRUE(plain_runs::IsEbcdicGraphic(0xFE));
    EXPECT_FALSE(plain_runs::IsEbcdicGraphic(0xFF));
    for (unsigned value = 0; value < 256; ++value) {
        for (size_t at = 0; at < kBlockBytes; ++at) {
            std::array<uint8_t, kBlockBytes> block;
            block.fill(0xC1);
            block[at] = static_cast<uint8_t>(value);
            const size_t expected = plain_runs::IsEbcdicGraphic(static_cast<uint8_t>(value)) ? kBlockBytes : at;
            ASSERT_EQ(plain_runs::LeadingEbcdicGraphic(block.data()), expected) << std::hex << value << " at " << at;
            ASSERT_EQ(plain_runs::LeadingEbcdicGraphicScalar(block.data()), expected) << std::hex << value;
        }
    }
}

template <bool BigEndian>
void CheckUtf16Blocks(uint16_t filler)
{
    for (uint32_t value = 0; value <= 0xFFFF; ++value) {
        // The scan and the decoders' own test agree on every unit.
        ASSERT_EQ(plain_runs::IsPlainUtf16(static_cast<uint16_t>(value)), IsPlainUnicode(value)) << std::hex << value;
        for (size_t at = 0; at < kBlockBytes / 2; ++at) {
            std::array<uint8_t, kBlockBytes> block;
            for (size_t unit = 0; unit < kBlockBytes / 2; ++unit) {
                const uint16_t written = unit == at ? static_cast<uint16_t>(value) : filler;
                block[2 * unit + (BigEndian ? 0 : 1)] = static_cast<uint8_t>(written >> 8);
                block[2 * unit + (BigEndian ? 1 : 0)] = static_cast<uint8_t>(written);
            }
            const size_t expected = IsPlainUnicode(value) ? kBlockBytes / 2 : at;
            ASSERT_EQ(plain_runs::LeadingPlainUtf16<BigEndian>(block.data()), expected)
                << std::hex << value << " at " << at << " among " << filler;
            ASSERT_EQ(plain_runs::LeadingPlainUtf16Scalar<BigEndian>(block.data()), expected) << std::hex << value;
        }
    }
}

TEST(PlainRuns, Utf16UnitsInBothOrders)
{
    // Among Latin letters (the common range) and among CJK ones (past it).
    CheckUtf16Blocks<false>(0x0065);
    CheckUtf16Blocks<true>(0x0065);
    CheckUtf16Blocks<false>(0x6587);
    CheckUtf16Blocks<true>(0x6587);
}

}  // namespace
