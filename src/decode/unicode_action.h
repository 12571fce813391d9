// What the UTF-16 and UTF-8 decoders do with each character.
#pragma once

#include "decode/unit_decoder.h"

namespace unicode_action {

inline constexpr uint16_t kTab = 0x0009;
inline constexpr uint16_t kLf = 0x000A;
inline constexpr uint16_t kCr = 0x000D;
inline constexpr uint16_t kLineSeparator = 0x2028;
inline constexpr uint16_t kParagraphSeparator = 0x2029;
inline constexpr uint16_t kByteOrderMark = 0xFEFF;

// CR and LF end a paragraph, unless they are the second unit of a CR LF or LF CR pair:
// that one is swallowed and remembered as 0, so that it cannot pair again.
inline bool LineEnd(uint16_t unit, uint16_t partner, UnitSegment &segment)
{
    if (segment.Previous == partner) {
        segment.Previous = 0;
        return false;
    }
    segment.Previous = unit;
    return true;
}

}  // namespace unicode_action

// The action of the Unicode decoders on one character (a UTF-16 code unit, or a UTF-8
// character up to U+10FFFF). Tabs are the specials they count.
template <class Sink>
bool ActOnUnicode(const Sink &out, uint32_t character, UnitSegment &segment)
{
    using namespace unicode_action;
    switch (character) {
    case kLf: return LineEnd(kLf, kCr, segment);
    case kCr: return LineEnd(kCr, kLf, segment);
    case kTab:
        out.Special(TF_SPECIAL_TAB);
        ++segment.Characters;
        ++segment.Specials;
        break;
    case kLineSeparator:
        out.Special(TF_SPECIAL_LINE_BREAK);
        ++segment.Characters;
        break;
    case kParagraphSeparator: segment.Previous = kParagraphSeparator; return true;
    case kByteOrderMark: break;
    default:
        if (character > 0xFFFF) {
            // A character beyond the basic plane goes out as its surrogate pair.
            const uint32_t offset = character - 0x10000;
            const auto high = static_cast<uint16_t>(0xD800 | offset >> 10);
            const auto low = static_cast<uint16_t>(0xDC00 | (offset & 0x3FF));
            out.Char(high);
            out.Char(low);
            segment.Characters += 2;
            segment.Previous = low;
            return false;
        }
        out.Char(static_cast<uint16_t>(character));
        ++segment.Characters;
        break;
    }
    segment.Previous = static_cast<uint16_t>(character);
    return false;
}

// A unit that ActOnUnicode delivers as it is, with no other effect: not a tab, a line end,
// a line or paragraph separator or a byte order mark (and within the basic plane).
inline bool IsPlainUnicode(uint32_t unit)
{
    using namespace unicode_action;
    if (unit - (kCr + 1) < kLineSeparator - (kCr + 1)) {
        return true;  // U+000E to U+2027, where most text lies: one comparison
    }
    return unit > kCr ? unit != kLineSeparator && unit != kParagraphSeparator &&
                            unit != kByteOrderMark && unit <= 0xFFFF
                      : unit != kTab && unit != kLf && unit != kCr;
}

// More than 2048 characters or more than 10 tabs end a segment.
inline constexpr UnitLimits kUnicodeLimits{2048, 10, false, 0};
