// The block scan of the EBCDIC run loop against its scalar twin and the decoder's own test
// of a graphic byte: every value at every place in a block of graphic bytes, so that the
// range's edges (0x3F and 0x40, 0xFE and 0xFF) stop the scan where they must.
#include <gtest/gtest.h>

#include <array>

#include "decode/ebcdic_block_scan.h"

namespace {

using ebcdic_block_scan::kBlockBytes;

TEST(EbcdicBlockScan, EbcdicGraphicBytes)
{
    EXPECT_FALSE(ebcdic_block_scan::IsEbcdicGraphic(0x3F));
    EXPECT_TRUE(ebcdic_block_scan::IsEbcdicGraphic(0x40));
    EXPECT_TRUE(ebcdic_block_scan::IsEbcdicGraphic(0xFE));
    EXPECT_FALSE(ebcdic_block_scan::IsEbcdicGraphic(0xFF));
    for (unsigned value = 0; value < 256; ++value) {
        for (size_t at = 0; at < kBlockBytes; ++at) {
            std::array<uint8_t, kBlockBytes> block;
            block.fill(0xC1);
            block[at] = static_cast<uint8_t>(value);
            const size_t expected = ebcdic_block_scan::IsEbcdicGraphic(static_cast<uint8_t>(value)) ? kBlockBytes : at;
            ASSERT_EQ(ebcdic_block_scan::LeadingEbcdicGraphic(block.data()), expected) << std::hex << value << " at " << at;
            ASSERT_EQ(ebcdic_block_scan::LeadingEbcdicGraphicScalar(block.data()), expected) << std::hex << value;
        }
    }
}

}  // namespace
