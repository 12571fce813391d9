// Single-byte code pages and the double-byte Asian encodings: Shift-JIS, GB, Korean,
// Big5, Japanese EUC and ISO-2022-JP (JIS) with its escape sequences.
#include "charset/charset_registry.h"
#include "decode/decoders.h"
#include "decode/line_reader.h"
#include "host/output_routines.h"
#include "input/buffered_input.h"

namespace {

constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kFormFeed = 0x0C;
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kSingleShift2 = 0x8E;  // EUC-JP: the next byte is a half-width katakana

// The lead-byte rule of the double-byte set in force; null when none is in force.
const CharSetEntry *LeadByteRule(CharSetId inForce)
{
    return inForce == TF_CHARSET_NONE ? nullptr : FindCharSet(inForce);
}

bool IsLeadByte(const CharSetEntry *rule, uint8_t byte)
{
    return rule != nullptr && rule->LeadBytes.Has(byte);
}

// The bytes for which the rules below do more than OutChar with the byte: tab, form feed,
// escape, the EUC-JP single shift, and while a double-byte set is in force backspace and
// its lead bytes; in JIS text's two-byte part, every byte. Every other byte is delivered
// as it is.
ByteSet SpecialBytes(const StreamSave &save, const CharSetEntry *leads)
{
    if (save.TwoByteMode != 0) {
        return ByteSet{{~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}}};
    }
    ByteSet special{};
    special.Add(kTab);
    special.Add(kFormFeed);
    special.Add(kEscape);
    special.Add(kSingleShift2);
    if (save.DoubleByteCharSet != TF_CHARSET_NONE) {
        special.Add(kBackspace);
    }
    return leads != nullptr ? special | leads->LeadBytes : special;
}

// ESC $ @ and ESC $ B enter the two-byte part of JIS text; ESC ( B and ESC ( J leave it.
// Gives true when bytes[0..2] are one of the four, after switching.
bool SwitchOnEscape(const uint8_t *bytes, StreamSave &save)
{
    if (bytes[1] == '$' && (bytes[2] == '@' || bytes[2] == 'B')) {
        save.DoubleByteCharSet = TF_CHARSET_JIS_X0208;
        save.TwoByteMode = 1;
        return true;
    }
    if (bytes[1] == '(' && (bytes[2] == 'B' || bytes[2] == 'J')) {
        save.DoubleByteCharSet = TF_CHARSET_NONE;
        save.TwoByteMode = 0;
        return true;
    }
    return false;
}

// kRuns hands the bytes that are not special straight to OutChar; without it every byte
// goes through the rules one by one (the plain form).
template <bool kRuns>
void EmitLine(const uint8_t *bytes, int count, const SegmentRoutines &out, FilterProc *proc)
{
    StreamSave &save = proc->Save;
    const bool euc = proc->StreamCharSet == TF_CHARSET_EUC_JP;
    const CharSetEntry *leads = LeadByteRule(save.DoubleByteCharSet);
    ByteSet special = SpecialBytes(save, leads);
    int i = 0;
    while (i < count) {
        const uint8_t x = bytes[i];
        if (kRuns && !special.Has(x)) {
            OutChar(out, x);
            ++i;
            continue;
        }
        if (euc && x == kSingleShift2 && i + 1 < count && bytes[i + 1] >= 0xA1 &&
            bytes[i + 1] <= 0xDF) {
            OutChar(out, bytes[i + 1]);
            i += 2;
            continue;
        }
        if (x == kEscape && i + 2 < count && SwitchOnEscape(bytes + i, save)) {
            leads = LeadByteRule(save.DoubleByteCharSet);
            special = SpecialBytes(save, leads);
            i += 3;
            continue;  // the next byte may begin a further sequence
        }
        if (x >= 0x20 && x <= 0x7E && save.TwoByteMode == 0) {
            OutChar(out, x);
        } else if (x == kBackspace) {
            if (save.DoubleByteCharSet == TF_CHARSET_NONE) {
                OutChar(out, x);
            }
        } else if (x == kTab) {
            OutSpecialChar(out, TF_SPECIAL_TAB);
        } else if (x == kFormFeed) {
            OutSpecialChar(out, TF_SPECIAL_PAGE_BREAK);
        } else if (IsLeadByte(leads, x)) {
            // The trail of a lead that ends the line is the next byte of the input. (The
            // line's bytes may lie in the reader's buffer: none is read after this.)
            const uint16_t trail = i + 1 < count ? bytes[i + 1] : NextByte(save.Input.Reader);
            if (trail == kEndOfInput) {
                OutChar(out, x);
            } else if (trail != 0) {
                OutChar(out, static_cast<uint16_t>(x << 8 | trail));
            }
            i += 2;
            continue;
        } else {
            OutChar(out, x);
        }
        ++i;
    }
}

}  // namespace

uint16_t ReadEightBit(BufferedInput *, FilterProc *proc)
{
    return ReadLines<true, EmitLine<true>>(proc);
}

uint16_t ReadEightBitPlain(BufferedInput *, FilterProc *proc)
{
    return ReadLines<false, EmitLine<false>>(proc);
}
