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
        const __m128i units = Utf16Block<BigEndian>(bytes);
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

#if defined(__SSE2__)
// The bytes of a block in a range, as a mask (bit i for byte i): a byte less the range's
// first is at most its span, unsigned.
unsigned BytesIn(__m128i block, ByteRange range)
{
    const __m128i beyond = _mm_subs_epu8(_mm_sub_epi8(block, _mm_set1_epi8(static_cast<char>(range.First))),
                                         _mm_set1_epi8(static_cast<char>(range.Last - range.First)));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(beyond, _mm_setzero_si128())));
}

// The bytes of a block that are byte.
unsigned BytesAre(__m128i block, uint8_t byte)
{
    return BytesIn(block, {byte, byte});
}

// The bytes of a block that are the lead byte and are not followed by a second byte its
// sequence allows (Utf8Leads), as TakeUtf8CharacterFrom reads them.
unsigned SecondRefused(__m128i block, uint8_t lead)
{
    return BytesAre(block, lead) & ~(BytesIn(block, Utf8Leads[lead - 0x80].Second) >> 1);
}

// The bits set in a 16-bit mask, in line (the baseline has no population count instruction).
unsigned CountBits(unsigned mask)
{
    mask = mask - ((mask >> 1) & 0x5555u);
    mask = (mask & 0x3333u) + ((mask >> 2) & 0x3333u);
    mask = (mask + (mask >> 4)) & 0x0F0Fu;
    return (mask + (mask >> 8)) & 0x1Fu;
}

// The characters that lie whole in a block of 16 bytes, when every sequence there is
// well-formed by the table TakeUtf8CharacterFrom reads (ASCII, or a lead followed by exactly
// its continuation bytes, the byte after E0 and ED within their limits): their count and
// the right-to-left ones among them (U+0590 to U+06FF: D6 90 to DB BF), and the bytes they
// take (16, or up to the last lead when its sequence runs past the block). Bytes is 0 when
// the block holds anything else (a byte that begins nothing, F0 or F4, a continuation byte
// where none is due, a limit broken): its characters are then taken one by one.
struct BlockCount {
    unsigned Bytes;
    unsigned Units;
    unsigned RightToLeft;
};

BlockCount CountWellFormedBlock(const uint8_t *bytes)
{
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    const auto beyondAscii = static_cast<unsigned>(_mm_movemask_epi8(block));
    if (beyondAscii == 0) {
        return {16, 16, 0};
    }
    const unsigned continuation = BytesIn(block, kUtf8Continuation);
    const unsigned leadOf2 = BytesIn(block, {0xC2, 0xDF});
    const unsigned leadOf3 = BytesIn(block, {0xE0, 0xEF});
    const unsigned leadOf4 = BytesIn(block, {0xF1, 0xF3});
    const unsigned leads = leadOf2 | leadOf3 | leadOf4;
    const unsigned limitBroken = SecondRefused(block, 0xE0) | SecondRefused(block, 0xED);
    const unsigned due = leads << 1 | (leadOf3 | leadOf4) << 2 | leadOf4 << 3;
    // A sequence running past the block ends the block's count at its lead.
    const unsigned cut = (due >> 16) != 0 ? 31u - static_cast<unsigned>(__builtin_clz(leads)) : 16u;
    const unsigned below = (1u << cut) - 1;
    const unsigned others = beyondAscii & ~(continuation | leads);
    if ((((due ^ continuation) | others | limitBroken) & below) != 0 || (due & (1u << cut)) != 0) {
        return {0, 0, 0};
    }
    unsigned rightToLeft = 0;
    if ((BytesIn(block, {0xD6, 0xDB}) & below) != 0) {
        const unsigned hebrewOrArabic =
            BytesIn(block, {0xD7, 0xDB}) | (BytesAre(block, 0xD6) & BytesIn(block, {0x90, 0xBF}) >> 1);
        rightToLeft = CountBits(hebrewOrArabic & below);
    }
    return {cut, CountBits(~continuation & below), rightToLeft};
}
#endif

// UTF-8 characters straight from the buffer while a whole sequence of any length (at most
// four bytes) lies there, each as TakeUtf8Character takes it: with SSE2, sixteen bytes at a
// time while they are well-formed, one character at a time otherwise.
// Gives where it stopped.
const uint8_t *SampleUtf8InMemory(const uint8_t *bytes, const uint8_t *end, Sample *sample)
{
    MemoryBytes memory{bytes};
    while (end - memory.Cursor >= 4 && sample->Units < kSampleSize) {
#if defined(__SSE2__)
        if (end - memory.Cursor >= 16 && kSampleSize - sample->Units >= 16) {
            const BlockCount block = CountWellFormedBlock(memory.Cursor);
            if (block.Bytes != 0) {
                memory.Cursor += block.Bytes;
                sample->Units += block.Units;
                sample->RightToLeft += block.RightToLeft;
                continue;
            }
        }
#endif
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
