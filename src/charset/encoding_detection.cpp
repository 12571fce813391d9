#include "charset/encoding_detection.h"

#include "input/buffered_input.h"

namespace {

constexpr int kSampleSize = 16;

uint32_t Found(OpenCharSetInfo *info, FilterProc *proc, uint16_t flags)
{
    proc->Save.EncodingFlags = flags;
    info->Reported = TF_CHARSET_UTF16;
    return 1;
}

}  // namespace

uint32_t DetectEncoding(OpenCharSetInfo *info, FilterProc *proc)
{
    BufferedInput *reader = proc->Reader;
    constexpr uint16_t kUtf16Be = TF_ENCODING_TWO_BYTE_UNICODE | TF_ENCODING_BIG_ENDIAN;
    constexpr uint16_t kUtf16Le = TF_ENCODING_TWO_BYTE_UNICODE;

    // Byte-order marks. Comparisons are of Next byte's 16-bit answers, so the end of
    // the input matches no byte.
    SeekBufferedInput(reader, 0);
    const uint16_t b1 = NextByte(reader);
    const uint16_t b2 = NextByte(reader);
    if (b1 == 0xFE && b2 == 0xFF) {
        return Found(info, proc, kUtf16Be);
    }
    if (b1 == 0xFF && b2 == 0xFE) {
        return Found(info, proc, kUtf16Le);
    }
    if (b1 == 0xEF && b2 == 0xBB && NextByte(reader) == 0xBF) {
        return Found(info, proc, 0);
    }

    // Zero-byte sniff. Past the end of a short file the sample holds 0xFF, a non-zero.
    SeekBufferedInput(reader, 0);
    uint8_t sample[kSampleSize];
    for (uint8_t &byte : sample) {
        byte = static_cast<uint8_t>(NextByte(reader));
    }
    SeekBufferedInput(reader, 0);
    bool evenZero = true;
    bool oddZero = true;
    for (int i = 0; i < kSampleSize; i += 2) {
        evenZero = evenZero && sample[i] == 0;
        oddZero = oddZero && sample[i + 1] == 0;
    }
    if (evenZero && !oddZero) {
        return Found(info, proc, kUtf16Be);
    }
    if (oddZero && !evenZero) {
        return Found(info, proc, kUtf16Le);
    }
    return 0;
}
