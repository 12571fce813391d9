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
    return rule != nullptr && rule->LeadByte[byte] != 0;
}

// For each byte, 1 where the rules below do more than OutChar with the byte, lead bytes
// aside: tab, form feed, escape and the EUC-JP single shift; backspace too while a
// double-byte set is in force.
struct ControlBytes {
    uint8_t WithoutSet[256];
    uint8_t WithSet[256];
};

constexpr ControlBytes kControlBytes = [] {
    ControlBytes controls{};
    for (const uint8_t b : {kTab, kFormFeed, kEscape, kSingleShift2}) {
        controls.WithoutSet[b] = 1;
        controls.WithSet[b] = 1;
    }
    controls.WithSet[kBackspace] = 1;
    return controls;
}();

struct ByteTable {
    uint8_t Of[256];
};
constexpr ByteTable kNoByte{};
constexpr ByteTable kEveryByte = [] {
    ByteTable all{};
    for (uint8_t &b : all.Of) {
        b = 1;
    }
    return all;
}();

// The two tables of the bytes that need a rule, for the state the line is in: lead bytes,
// and the controls. JIS X 0208 is in force exactly in JIS text's two-byte part, where every
// byte is a lead; a save block with the two-byte mode and another set, or without it and
// JIS X 0208, is none the filter writes, and there every byte takes the rules one by one.
struct LineRules {
    const uint8_t *Leads;
    const uint8_t *Controls;
};

LineRules RulesFor(const StreamSave &save, const CharSetEntry *leads)
{
    const bool jis = save.DoubleByteCharSet == TF_CHARSET_JIS_X0208;
    if ((save.TwoByteMode != 0) != jis) {
        return LineRules{kEveryByte.Of, kEveryByte.Of};
    }
    return LineRules{leads != nullptr ? leads->LeadByte : kNoByte.Of,
                     save.DoubleByteCharSet != TF_CHARSET_NONE ? kControlBytes.WithSet
                                                              : kControlBytes.WithoutSet};
}

// Hands bytes to OutChar for as long as they are ordinary bytes or lead bytes whose trail is
// in the line (the last rule below, and the first that applies to them); gives how many it
// took. A leaf loop, so that only the cursor, the end, the tables, the routine and the user
// values stay live across the calls.
__attribute__((noinline)) int EmitPlainRun(const uint8_t *bytes, int count, LineRules rules,
                                           SegmentRoutines out)
{
    const uint8_t *cursor = bytes;
    const uint8_t *const end = bytes + count;
    while (cursor < end && rules.Controls[*cursor] == 0) {
        const uint8_t x = *cursor;
        if (rules.Leads[x] == 0) {
            out.Char(x, out.User1, out.User2);
            ++cursor;
        } else if (end - cursor >= 2) {
            // A trail in the line is never 0: a line holds no zero byte.
            out.Char(static_cast<uint16_t>(x << 8 | cursor[1]), out.User1, out.User2);
            cursor += 2;
        } else {
            break;  // its trail is the next byte of the input
        }
    }
    return static_cast<int>(cursor - bytes);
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

// kRuns hands ordinary bytes and double-byte characters straight to OutChar, run by run;
// without it every byte goes through the rules one by one (the plain form).
template <bool kRuns>
void EmitLine(const uint8_t *bytes, int count, const SegmentRoutines &out, FilterProc *proc)
{
    StreamSave &save = proc->Save;
    const bool euc = proc->StreamCharSet == TF_CHARSET_EUC_JP;
    const CharSetEntry *leads = LeadByteRule(save.DoubleByteCharSet);
    const CharSetEntry *jis = nullptr;
    LineRules rules = RulesFor(save, leads);
    int i = 0;
    while (i < count) {
        if (kRuns) {
            i += EmitPlainRun(bytes + i, count - i, rules, out);
            if (i == count) {
                break;
            }
        }
        const uint8_t x = bytes[i];
        if (euc && x == kSingleShift2 && i + 1 < count && bytes[i + 1] >= 0xA1 &&
            bytes[i + 1] <= 0xDF) {
            OutChar(out, bytes[i + 1]);
            i += 2;
            continue;
        }
        if (x == kEscape && i + 2 < count && SwitchOnEscape(bytes + i, save)) {
            // Only JIS X 0208 or none comes into force here; the first is looked up once.
            if (save.DoubleByteCharSet == TF_CHARSET_NONE) {
                leads = nullptr;
            } else {
                jis = jis != nullptr ? jis : LeadByteRule(save.DoubleByteCharSet);
                leads = jis;
            }
            rules = RulesFor(save, leads);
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
