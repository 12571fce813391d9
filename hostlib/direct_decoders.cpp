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

template <CharSetMapping Kind>
constexpr DecoderSet kDirectDecoders = {
    ReadUtf16With<DirectSink<Kind>, false>, ReadUtf16With<DirectSink<Kind>, true>,
    ReadEbcdicWith<DirectSink<Kind>>,       ReadUtf8With<DirectSink<Kind>>,
    ReadSevenBitWith<DirectSink<Kind>>,     ReadEightBitWith<DirectSink<Kind>>,
    IsRightToLeftUtf16,                     IsRightToLeftUtf8,
};

}  // namespace

const DecoderSet &DirectDecoders(CharSetMapping kind)
{
    switch (kind) {
    case kMapUnicode: return kDirectDecoders<kMapUnicode>;
    case kMapStream: return kDirectDecoders<kMapStream>;
    default: return kDirectDecoders<kMapOwnTable>;
    }
}
