// Single-byte code pages and the double-byte Asian encodings over any sink: Shift-JIS, GB,
// Korean, Big5, Japanese EUC and ISO-2022-JP (JIS) with its escape sequences.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "charset/charset_registry.h"
#include "decode/line_reader.h"
#include "host/output_routines.h"
#include "input/buffered_input.h"

namespace eight_bit_decoder {


inline constexpr uint8_t kBackspace = 0x08;
inline constexpr uint8_t kTab = 0x09;
inline constexpr uint8_t kFormFeed = 0x0C;
inline constexpr uint8_t kEscape = 0x1B;
inline constexpr uint8_t kSingleShift2 = 0x8E;  // EUC-JP: the next byte is a half-width katakana

inline bool IsLeadByte(const CharSetEntry *rule, uint8_t byte)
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

inline constexpr ControlBytes kControlBytes = [] {
    ControlBytes controls{};
    for (const uint8_t b : {kTab, kFormFeed, kEscape, kSingleShift2}) {
        controls.WithoutSet[b] = 1;
        controls.WithSet[b] = 1;
    }
    controls.WithSet[kBackspace] = 1;
    return controls;
}();

// The lead-byte rule of the double-byte set in force; null when none is in force. Looked up
// when the set differs from the one last asked for, and its lead bytes that are no control
// kept with it (proc->RunLeads).
inline const CharSetEntry *LeadByteRule(FilterProc *proc, CharSetId inForce)
{
    if (inForce == TF_CHARSET_NONE) {
        return nullptr;
    }
    if (proc->LeadRuleOf != inForce || proc->LeadRule == nullptr) {
        const CharSetEntry *rule = FindCharSet(inForce);
        for (size_t b = 0; b < 256; ++b) {
            proc->RunLeads[b] = rule != nullptr && rule->LeadByte[b] != 0 && kControlBytes.WithSet[b] == 0 ? 1 : 0;
        }
        proc->LeadRule = rule;
        proc->LeadRuleOf = inForce;
    }
    return proc->LeadRule;
}

struct ByteTable {
    uint8_t Of[256];
};
inline constexpr ByteTable kNoByte{};
inline constexpr ByteTable kEveryByte = [] {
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
// SingleBytes says that no byte is a lead (no double-byte set is in force, or one without a
// lead byte, as Johab's row, whose bytes go alone), AsciiPlain that
// no printable ASCII byte (0x20 to 0x7E) is a lead or a control, SingleShift that a single
// shift before A1 to DF is that byte (EUC-JP's half-width katakana).
struct LineRules {
    const uint8_t *Leads;
    const uint8_t *Controls;
    const uint8_t *RunLeads;  // the leads that are no control (proc->RunLeads), or none
    bool SingleBytes;
    bool AsciiPlain;
    bool SingleShift;
};

inline LineRules RulesFor(const StreamSave &save, const CharSetEntry *leads, const FilterProc *proc, bool euc)
{
    const bool jis = save.DoubleByteCharSet == TF_CHARSET_JIS_X0208;
    if ((save.TwoByteMode != 0) != jis) {
        return LineRules{kEveryByte.Of, kEveryByte.Of, kNoByte.Of, false, false, false};
    }
    // Where a double-byte set is in force (leads), the controls are WithSet's, which
    // proc->RunLeads leaves out.
    return LineRules{leads != nullptr ? leads->LeadByte : kNoByte.Of,
                     save.DoubleByteCharSet != TF_CHARSET_NONE ? kControlBytes.WithSet
                                                              : kControlBytes.WithoutSet,
                     leads != nullptr ? proc->RunLeads : kNoByte.Of,
                     leads == nullptr || leads->LeadFree, leads == nullptr || leads->AsciiLeadFree, euc};
}

// A single shift and the half-width katakana it stands before (the first rule of a line's
// bytes in EUC-JP text).
inline bool IsSingleShifted(const uint8_t *bytes, const uint8_t *end)
{
    return bytes[0] == kSingleShift2 && end - bytes >= 2 && bytes[1] >= 0xA1 && bytes[1] <= 0xDF;
}

// How many of the count bytes, from the first, are printable ASCII (0x20 to 0x7E): sixteen
// at a time with SSE2, then one at a time.
inline size_t LeadingPrintableAscii(const uint8_t *bytes, size_t count)
{
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= count; i += 16) {
        // byte - 0x20 below 0x5F, unsigned, as a signed comparison with the top bit flipped.
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
        const __m128i shifted = _mm_xor_si128(_mm_sub_epi8(block, _mm_set1_epi8(0x20)),
                                              _mm_set1_epi8(static_cast<char>(0x80)));
        const __m128i printable = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(0x5F ^ 0x80)));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(printable));
        if (mask != 0xFFFF) {
            return i + static_cast<size_t>(__builtin_ctz(~mask));  // up to the first that is not
        }
    }
#endif
    while (i < count && static_cast<uint8_t>(bytes[i] - 0x20) < 0x5F) {
        ++i;
    }
    return i;
}

// How many of the count bytes, from the first, are not controls by the table controls, one
// of kControlBytes' two: with SSE2 sixteen at a time, where only a byte below 0x20 or the
// single shift (every control is one of those) is looked up in the table, found by the
// block's mask; else by the table one at a time.
#if defined(__SSE2__)
// The bytes of the sixteen that are below 0x20 or the single shift, as a mask.
inline unsigned ControlCandidates(const uint8_t *bytes)
{
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    const __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(block, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
    const __m128i shift = _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(kSingleShift2)));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, shift)));
}

// True when one of the sixteen bytes is below 0x20 or the single shift.
inline bool HasControlCandidate(const uint8_t *bytes)
{
    return ControlCandidates(bytes) != 0;
}
#endif

inline size_t LeadingNonControl(const uint8_t *bytes, size_t count, const uint8_t *controls)
{
    size_t i = 0;
    while (i < count) {
#if defined(__SSE2__)
        if (i + 16 <= count) {
            // The block's candidates looked up in turn, found by its mask: no loop over its
            // bytes, whose end the processor cannot foresee.
            for (unsigned candidates = ControlCandidates(bytes + i); candidates != 0; candidates &= candidates - 1) {
                const auto at = static_cast<unsigned>(__builtin_ctz(candidates));
                if (controls[bytes[i + at]] != 0) {
                    return i + at;
                }
            }
            i += 16;
            continue;
        }
        if (count >= 16 && !HasControlCandidate(bytes + count - 16)) {
            return count;  // the last few, seen in the block of sixteen that ends with them
        }
#endif
        for (const size_t stop = count - i < 16 ? count : i + 16; i < stop; ++i) {
            if (controls[bytes[i]] != 0) {
                return i;
            }
        }
    }
    return i;
}

// Hands bytes to the sink for as long as they are ordinary bytes or lead bytes whose trail is
// in the line (the last rule below, and the first that applies to them); gives how many it
// took. Where no byte is a lead, the whole run up to the next control goes out at once;
// where printable ASCII is neither, each run of it does to a sink that takes runs whole.
template <class Sink>
static __attribute__((noinline)) int EmitPlainRun(const uint8_t *bytes, int count, LineRules rules,
                                                  const Sink out)
{
    const uint8_t *cursor = bytes;
    const uint8_t *const end = bytes + count;
    if (rules.SingleBytes) {
        if constexpr (Sink::kTakesRunsWhole) {
            cursor += LeadingNonControl(cursor, static_cast<size_t>(end - cursor), rules.Controls);
            out.Bytes(bytes, static_cast<size_t>(cursor - bytes));
        } else {
            for (; cursor < end && rules.Controls[*cursor] == 0; ++cursor) {
                out.Char(*cursor);
            }
        }
        return static_cast<int>(cursor - bytes);
    }
    auto run = out.BeginRun(static_cast<size_t>(count));
    while (cursor < end) {
        const uint8_t x = *cursor;
        if (rules.Controls[x] != 0) {
            if (!rules.SingleShift || !IsSingleShifted(cursor, end)) {
                break;
            }
            run.Char(cursor[1]);
            cursor += 2;
            continue;
        }
        if (Sink::kTakesRunsWhole && rules.AsciiPlain && static_cast<uint8_t>(x - 0x20) < 0x5F) {
            if (end - cursor >= 2 && static_cast<uint8_t>(cursor[1] - 0x20) >= 0x5F) {
                run.Char(x);  // one alone (a space between words): no run to look for
                ++cursor;
                continue;
            }
            const size_t ascii = LeadingPrintableAscii(cursor, static_cast<size_t>(end - cursor));
            run.Ascii(cursor, ascii);
            cursor += ascii;
        } else if (rules.Leads[x] == 0) {
            run.Char(x);
            ++cursor;
        } else if (end - cursor >= 2) {
            // A trail in the line is never 0: a line holds no zero byte. To a sink that
            // takes runs whole, the pairs that follow, while a lead that is no control
            // begins the next, at once.
            run.Pair(cursor[0], cursor[1]);
            cursor += 2;
            if constexpr (Sink::kTakesRunsWhole) {
                const uint8_t *const lastLead = end - 1;  // a lead here has its trail in the line
                while (cursor < lastLead && rules.RunLeads[*cursor] != 0) {
                    run.Pair(cursor[0], cursor[1]);
                    cursor += 2;
                }
            }
        } else {
            break;  // its trail is the next byte of the input
        }
    }
    run.End();
    return static_cast<int>(cursor - bytes);
}

// ESC $ @ and ESC $ B enter the two-byte part of JIS text; ESC ( B and ESC ( J leave it.
// Gives true when bytes[0..2] are one of the four, after switching.
inline bool SwitchOnEscape(const uint8_t *bytes, StreamSave &save)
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
template <class Sink, bool kRuns>
void EmitLine(const uint8_t *bytes, int count, bool controlFree, const Sink &out, FilterProc *proc)
{
    StreamSave &save = proc->Save;
    const bool euc = proc->StreamCharSet == TF_CHARSET_EUC_JP;
    const CharSetEntry *leads = LeadByteRule(proc, save.DoubleByteCharSet);
    LineRules rules = RulesFor(save, leads, proc, euc);
    if (kRuns && controlFree && rules.SingleBytes && !euc) {
        // No byte is a control or a lead, and no single shift needs EUC's rule: every byte
        // is one OutChar of itself (a single shift too, the last rule below).
        out.Bytes(bytes, static_cast<size_t>(count));
        return;
    }
    int i = 0;
    while (i < count) {
        if (kRuns) {
            i += EmitPlainRun(bytes + i, count - i, rules, out);
            if (i == count) {
                break;
            }
        }
        const uint8_t x = bytes[i];
        if (euc && IsSingleShifted(bytes + i, bytes + count)) {
            out.Char(bytes[i + 1]);
            i += 2;
            continue;
        }
        if (x == kEscape && i + 2 < count && SwitchOnEscape(bytes + i, save)) {
            // Only JIS X 0208 or none comes into force here (the instance keeps the first's
            // entry).
            leads = LeadByteRule(proc, save.DoubleByteCharSet);
            rules = RulesFor(save, leads, proc, euc);
            i += 3;
            continue;  // the next byte may begin a further sequence
        }
        if (x >= 0x20 && x <= 0x7E && save.TwoByteMode == 0) {
            out.Char(x);
        } else if (x == kBackspace) {
            if (save.DoubleByteCharSet == TF_CHARSET_NONE) {
                out.Char(x);
            }
        } else if (x == kTab) {
            out.Special(TF_SPECIAL_TAB);
        } else if (x == kFormFeed) {
            out.Special(TF_SPECIAL_PAGE_BREAK);
        } else if (IsLeadByte(leads, x)) {
            // The trail of a lead that ends the line is the next byte of the input. (The
            // line's bytes may lie in the reader's buffer: none is read after this.)
            const uint16_t trail = i + 1 < count ? bytes[i + 1] : NextByte(save.Input.Reader);
            if (trail == kEndOfInput) {
                out.Char(x);
            } else if (trail != 0) {
                out.Char(static_cast<uint16_t>(x << 8 | trail));
            }
            i += 2;
            continue;
        } else {
            out.Char(x);
        }
        ++i;
    }
}

}  // namespace eight_bit_decoder

template <class Sink>
uint16_t ReadEightBitWith(BufferedInput *, FilterProc *proc)
{
    return ReadLines<Sink, true, eight_bit_decoder::EmitLine<Sink, true>>(proc);
}
