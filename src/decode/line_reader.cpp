#include "decode/line_reader.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "input/buffered_input.h"

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;

// The index of the first CR, LF or zero byte among the count bytes, or count; *controlFree
// is set when no byte before it is below 0x20.
size_t FindLineEnd(const uint8_t *bytes, size_t count, bool *controlFree)
{
    size_t i = 0;
    bool free = true;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
    const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
    const __m128i zero = _mm_setzero_si128();
    const __m128i below = _mm_set1_epi8(0x1F);
    // A block's bytes below 0x20, and its line ends among them, as masks.
    const auto lowsOf = [&](__m128i block) {
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(block, below), below)));
    };
    const auto endsOf = [&](__m128i block) {
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)), _mm_cmpeq_epi8(block, zero))));
    };
    // Thirty-two bytes a step while they last: text with a control every score of bytes or
    // so (JIS text's escapes) has one in nearly every step, so that the branch is foreseen.
    for (; i + 32 <= count; i += 32) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i + 16));
        const uint32_t low = lowsOf(first) | lowsOf(second) << 16;
        if (low == 0) {
            continue;
        }
        const uint32_t mask = endsOf(first) | endsOf(second) << 16;
        if (mask != 0) {
            const auto end = static_cast<unsigned>(__builtin_ctz(mask));
            *controlFree = free && (low & ((1u << end) - 1)) == 0;
            return i + end;
        }
        free = false;
    }
    for (; i + 16 <= count; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
        const uint32_t low = lowsOf(block);
        if (low == 0) {
            continue;  // no byte below 0x20, so no line end either
        }
        const uint32_t mask = endsOf(block);
        if (mask != 0) {
            const auto end = static_cast<unsigned>(__builtin_ctz(mask));
            *controlFree = free && (low & ((1u << end) - 1)) == 0;
            return i + end;
        }
        free = false;
    }
#endif
    for (; i < count; ++i) {
        if (bytes[i] == kCr || bytes[i] == kLf || bytes[i] == 0) {
            break;
        }
        free = free && bytes[i] >= 0x20;
    }
    *controlFree = free;
    return i;
}

// After the byte that ended a line, consume its partner: E F, or E E F.
void ConsumeLineEndPartner(BufferedInput *reader, uint16_t ended)
{
    const uint16_t partner = ended == kCr ? kLf : kCr;
    const uint16_t next = NextByte(reader);
    if (next == partner) {
        return;
    }
    if (next == ended) {
        if (NextByte(reader) == partner) {
            return;
        }
        PutBack(reader, 2);
        return;
    }
    PutBack(reader, 1);
}

}  // namespace

uint16_t ReadLine(LineBuffer *line, InputState *input)
{
    BufferedInput *reader = input->Reader;
    line->Count = 0;
    for (;;) {
        const uint16_t byte = NextByte(reader);
        if (byte == kCr || byte == kLf) {
            ConsumeLineEndPartner(reader, byte);
            return TF_BREAK_PARAGRAPH;
        }
        if (byte == kEndOfInput) {
            return TF_BREAK_END_OF_INPUT;
        }
        if (byte == 0) {
            continue;
        }
        line->Bytes[line->Count++] = static_cast<uint8_t>(byte);
        if (line->Count == kLineBufferSize) {
            return TF_BREAK_SEGMENT_LIMIT;
        }
    }
}

bool TakeLineInPlace(BufferedInput *reader, LineSpan *line)
{
    const BufferedSpan span = Buffered(reader);
    const uint8_t *bytes = span.Begin;
    const auto available = static_cast<size_t>(span.End - span.Begin);
    if (available == 0) {
        return false;
    }
    bool controlFree = false;
    const size_t end = FindLineEnd(bytes, available < kLineBufferSize ? available : kLineBufferSize, &controlFree);
    size_t taken;
    if (end == kLineBufferSize) {
        line->Break = TF_BREAK_SEGMENT_LIMIT;  // cut after its 1022nd byte
        taken = end;
    } else if (end == available || bytes[end] == 0) {
        return false;  // the buffer ends first, or a zero byte is to be dropped
    } else {
        // The line end and its partner, decided as ReadLine decides them, all in the buffer.
        const uint8_t ended = bytes[end];
        const uint8_t partner = ended == kCr ? kLf : kCr;
        if (end + 1 >= available) {
            return false;
        }
        if (bytes[end + 1] == partner) {
            taken = end + 2;
        } else if (bytes[end + 1] != ended) {
            taken = end + 1;
        } else if (end + 2 >= available) {
            return false;
        } else {
            taken = bytes[end + 2] == partner ? end + 3 : end + 1;
        }
        line->Break = TF_BREAK_PARAGRAPH;
    }
    TakeBuffered(reader, bytes + taken);
    line->Bytes = bytes;
    line->Count = static_cast<int>(end);
    line->ControlFree = controlFree;
    return true;
}
