// Whether the Unicode text ahead is mostly Hebrew or Arabic.
#include "decode/decoders.h"
#include "decode/utf16_decoder.h"
#include "decode/utf8_sequence.h"

namespace {

constexpr uint16_t kSampleSize = 200;
constexpr uint32_t kFirstRightToLeft = 0x0590;  // Hebrew block
constexpr uint32_t kLastRightToLeft = 0x06FF;   // end of the Arabic block
constexpr uint32_t kThresholdPercent = 50;

// Samples up to 200 units from the reader's position and puts the reader back there.
template <uint32_t (*TakeUnit)(BufferedInput *)>
uint32_t SampleRightToLeft(BufferedInput *reader)
{
    const uint64_t start = ReaderPosition(reader);
    uint32_t samples = 0;
    uint32_t rightToLeft = 0;
    while (samples < kSampleSize) {
        const uint32_t unit = TakeUnit(reader);
        if (unit == kEndOfUnits) {
            break;
        }
        ++samples;
        if (unit >= kFirstRightToLeft && unit <= kLastRightToLeft) {
            ++rightToLeft;
        }
    }
    ReturnToBufferedInput(reader, start);
    return samples != 0 && rightToLeft * 100 / samples > kThresholdPercent ? 1 : 0;
}

}  // namespace

uint32_t IsRightToLeftUtf16(BufferedInput *reader, const FilterProc *proc)
{
    const uint16_t flags = proc->Save.EncodingFlags;
    if (!(flags & TF_ENCODING_TWO_BYTE_UNICODE)) {
        return 0;
    }
    return (flags & TF_ENCODING_BIG_ENDIAN) ? SampleRightToLeft<&TakeUtf16Unit<true>>(reader)
                                            : SampleRightToLeft<&TakeUtf16Unit<false>>(reader);
}

uint32_t IsRightToLeftUtf8(BufferedInput *reader, const FilterProc *)
{
    return SampleRightToLeft<&TakeUtf8Character>(reader);
}
