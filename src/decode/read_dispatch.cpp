// The read entry point: announce the chunk, flag right-to-left text, run the decoder of
// the stream's encoding.
#include "charset/charset_registry.h"
#include "decode/decoders.h"
#include "host/output_routines.h"

namespace {

// A charset with the right-to-left trait is settled without touching the reader. Otherwise the
// text ahead is sampled, and the sampler puts the reader back where it stood.
bool IsRightToLeft(BufferedInput *reader, const FilterProc *proc, uint16_t traits, const DecoderSet &decoders)
{
    if (traits & kTraitRightToLeft) {
        return true;
    }
    // The samplers give 1 only above 50 whole percent: 101 of 200 units truncates to 50 and fails,
    // 102 gives 51 and passes.
    switch (proc->StreamCharSet) {
    case TF_CHARSET_UTF8: return decoders.RightToLeftUtf8(reader, proc) == 1;
    case TF_CHARSET_UTF16: return decoders.RightToLeftUtf16(reader, proc) == 1;
    default: return false;
    }
}

}  // namespace

// Filled by position, so the order must follow DecoderSet's members.
const DecoderSet kDecoders = {ReadUtf16Le,  ReadUtf16Be,  ReadEbcdic,         ReadUtf8,
                              ReadSevenBit, ReadEightBit, IsRightToLeftUtf16, IsRightToLeftUtf8};
const DecoderSet kPlainDecoders = {ReadUtf16LePlain,  ReadUtf16BePlain,  ReadEbcdicPlain,
                                   ReadUtf8Plain,     ReadSevenBitPlain, ReadEightBitPlain,
                                   IsRightToLeftUtf16Plain, IsRightToLeftUtf8Plain};

uint16_t ReadChunk(FilterProc *proc, const DecoderSet &decoders)
{
    BufferedInput *reader = proc->Reader;
    // Checked before OutReadBegin, so a failed call announces no chunk.
    if (reader == nullptr) {
        return TF_STATUS_FAILED;
    }
    OutReadBegin(proc);
    const uint16_t traits = CharSetTraits(proc->StreamCharSet);
    // Has to precede the decoder, which consumes the text that the sample looks at.
    if (IsRightToLeft(reader, proc, traits, decoders)) {
        OutPropertyRightToLeft(proc);
    }

    // The encoding flags outrank StreamCharSet: with the two-byte flag set, the UTF-16 decoders
    // run whatever the charset says.
    const uint16_t flags = proc->Save.EncodingFlags;
    if (flags & TF_ENCODING_TWO_BYTE_UNICODE) {
        return (flags & TF_ENCODING_BIG_ENDIAN) ? decoders.Utf16Be(reader, proc)
                                                : decoders.Utf16Le(reader, proc);
    }
    if (flags & TF_ENCODING_EBCDIC) {
        return decoders.Ebcdic(reader, proc);
    }
    if (proc->StreamCharSet == TF_CHARSET_UTF8) {
        return decoders.Utf8(reader, proc);
    }
    if (traits & kTraitSevenBit) {
        return decoders.SevenBit(reader, proc);
    }
    return decoders.EightBit(reader, proc);
}

extern "C" uint16_t VwStreamRead(void *, FilterProc *proc)
{
    return ReadChunk(proc, kDecoders);
}
