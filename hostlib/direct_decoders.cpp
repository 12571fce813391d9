// The filter's decoders instantiated over the host library's own sink, one set a kind of
// mapping: the same source as the filter's (src/decode), with UTF-8 written in line.
#include "direct_sink.h"

#include "decode/decoders.h"
#include "decode/ebcdic_decoder.h"
#include "decode/eight_bit_decoder.h"
#include "decode/seven_bit_decoder.h"
#include "decode/utf16_decoder.h"
#include "decode/utf8_decoder.h"

namespace {

uint32_t NotSampled(BufferedInput *, const FilterProc *)
{
    return 0;
}

template <CharSetMapping Kind, bool kSample>
constexpr DecoderSet kDirectDecoders = {
    ReadUtf16With<DirectSink<Kind>, false>,         ReadUtf16With<DirectSink<Kind>, true>,
    ReadEbcdicWith<DirectSink<Kind>>,               ReadUtf8With<DirectSink<Kind>>,
    ReadSevenBitWith<DirectSink<Kind>>,             ReadEightBitWith<DirectSink<Kind>>,
    kSample ? IsRightToLeftUtf16 : NotSampled,      kSample ? IsRightToLeftUtf8 : NotSampled,
};

template <bool kSample>
const DecoderSet &DirectDecodersOf(CharSetMapping kind)
{
    switch (kind) {
    case kMapUnicode: return kDirectDecoders<kMapUnicode, kSample>;
    case kMapStream: return kDirectDecoders<kMapStream, kSample>;
    default: return kDirectDecoders<kMapOwnTable, kSample>;
    }
}

}  // namespace

const DecoderSet &DirectDecoders(CharSetMapping kind, bool sampleRightToLeft)
{
    return sampleRightToLeft ? DirectDecodersOf<true>(kind) : DirectDecodersOf<false>(kind);
}
