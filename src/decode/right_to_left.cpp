// Whether the Unicode text ahead is mostly Hebrew or Arabic.
#include "decode/decoders.h"
#include "decode/utf16_decoder.h"
#include "decode/utf8_sequence.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint16_t kSampleSize = 200;
constexpr uint32_t kFirstRightToLeft = 0x0590;  // Hebrew block
constexpr uint32_t kLastRightToLeft = 0x06FF;   // end of the Arabic block
constexpr uint32_t kThresholdPercent = 50;

uint32_t IsRightToLeftUnit(uint32_t unit)
{
    return unit >= kFirstRightToLeft && unit <= kLastRightToLeft ? 1 : 0;
}

// A sample as it is taken: the units seen and the right-to-left ones among them.
struct Sample {
    uint32_t Units = 0;
    uint32_t RightToLeft = 0;
};

// UTF-16 units straight from the buffer while whole units lie there: eight at a time with
// SSE2 (a unit less the block's first is at most the block's span, unsigned), then one at
// a time. Gives where it stopped.
template <bool BigEndian>
const uint8_t *SampleUtf16InMemory(const uint8_t *bytes, const uint8_t *end, Sample *sample)
{
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi16(static_cast<short>(kFirstRightToLeft));
    const __m128i span = _mm_set1_epi16(static_cast<short>(kLastRightToLeft - kFirstRightToLeft));
    __m128i found = _mm_setzero_si128();  // minus the units found, in each lane
    while (end - bytes >= 16 && kSampleSize - sample->Units >= 8) {
        __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
        if (BigEndian) {
            units = _mm_or_si128(_mm_slli_epi16(units, 8), _mm_srli_epi16(units, 8));
        }
        const __m128i beyond = _mm_subs_epu16(_mm_sub_epi16(units, first), span);
        found = _mm_add_epi16(found, _mm_cmpeq_epi16(beyond, _mm_setzero_si128()));
        sample->Units += 8;
        bytes += 16;
    }
    alignas(16) int16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), found);
    for (const int16_t lane : lanes) {
        sample->RightToLeft += static_cast<uint32_t>(-lane);
    }
#endif
    while (end - bytes >= 2 && sample->Units < kSampleSize) {
        sample->RightToLeft += IsRightToLeftUnit(Utf16UnitAt<BigEndian>(bytes));
        ++sample->Units;
        bytes += 2;
    }
    return bytes;
}

// UTF-8 characters straight from the buffer while a whole sequence of any length (at most
// four bytes) lies there, each as TakeUtf8Character takes it: with SSE2, ASCII sixteen
// bytes at a time, up to the first byte that is not. Gives where it stopped.
const uint8_t *SampleUtf8InMemory(const uint8_t *bytes, const uint8_t *end, Sample *sample)
{
    MemoryBytes memory{bytes};
#if defined(__SSE2__)
    while (end - memory.Cursor >= 16 && kSampleSize - sample->Units >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(memory.Cursor));
        const auto high = static_cast<unsigned>(_mm_movemask_epi8(block));
        const auto ascii = high == 0 ? 16u : static_cast<unsigned>(__builtin_ctz(high));
        memory.Cursor += ascii;
        sample->Units += ascii;
        if (high != 0) {
            if (end - memory.Cursor < 4) {
                break;  // the character may run past the buffer: the loop below decides
            }
            sample->RightToLeft += IsRightToLeftUnit(TakeUtf8CharacterFrom(memory));
            ++sample->Units;
        }
    }
#endif
    while (end - memory.Cursor >= 4 && sample->Units < kSampleSize) {
        sample->RightToLeft += IsRightToLeftUnit(TakeUtf8CharacterFrom(memory));
        ++sample->Units;
    }
    return memory.Cursor;
}

// Samples up to 200 units from the reader's position and puts the reader back there. The
// units that lie whole in the buffer are taken from memory (InMemory), the rest through the
// reader one by one (TakeUnit); the reader steps over the first as the bytes it hands out
// would have, so that the reader and the host's calls end as the byte-at-a-time form
// leaves them. Not from bytes kept before the buffer (beyond 4 GiB), where a step back
// within a sequence would ask the host. Without kFromMemory, that byte-at-a-time form.
template <bool kFromMemory, const uint8_t *(*InMemory)(const uint8_t *, const uint8_t *, Sample *),
          uint32_t (*TakeUnit)(BufferedInput *)>
uint32_t SampleRightToLeft(BufferedInput *reader)
{
    const uint64_t start = ReaderPosition(reader);
    Sample sample;
    if (kFromMemory && reader->BytesLeft > 0 && static_cast<uint32_t>(reader->BytesLeft) <= reader->ValidBytes) {
        const BufferedSpan span = Buffered(reader);
        TakeBuffered(reader, InMemory(span.Begin, span.End, &sample));
    }
    while (sample.Units < kSampleSize) {
        const uint32_t unit = TakeUnit(reader);
        if (unit == kEndOfUnits) {
            break;
        }
        ++sample.Units;
        sample.RightToLeft += IsRightToLeftUnit(unit);
    }
    ReturnToBufferedInput(reader, start);
    return sample.Units != 0 && sample.RightToLeft * 100 / sample.Units > kThresholdPercent ? 1 : 0;
}

template <bool kFromMemory>
uint32_t SampleUtf16(BufferedInput *reader, const FilterProc *proc)
{
    const uint16_t flags = proc->Save.EncodingFlags;
    if (!(flags & TF_ENCODING_TWO_BYTE_UNICODE)) {
        return 0;
    }
    return (flags & TF_ENCODING_BIG_ENDIAN)
               ? SampleRightToLeft<kFromMemory, &SampleUtf16InMemory<true>, &TakeUtf16Unit<true>>(reader)
               : SampleRightToLeft<kFromMemory, &SampleUtf16InMemory<false>, &TakeUtf16Unit<false>>(reader);
}

}  // namespace

uint32_t IsRightToLeftUtf16(BufferedInput *reader, const FilterProc *proc)
{
    return SampleUtf16<true>(reader, proc);
}

uint32_t IsRightToLeftUtf8(BufferedInput *reader, const FilterProc *)
{
    return SampleRightToLeft<true, &SampleUtf8InMemory, &TakeUtf8Character>(reader);
}

uint32_t IsRightToLeftUtf16Plain(BufferedInput *reader, const FilterProc *proc)
{
    return SampleUtf16<false>(reader, proc);
}

uint32_t IsRightToLeftUtf8Plain(BufferedInput *reader, const FilterProc *)
{
    return SampleRightToLeft<false, &SampleUtf8InMemory, &TakeUtf8Character>(reader);
}
