// The chunk loop of the decoders that take one unit at a time (UTF-16 in both byte
// orders, UTF-8, EBCDIC).
#pragma once

#include <cstdint>

#include "filter/filter_proc.h"
#include "host/output_routines.h"
#include "input/buffered_input.h"

// What TakeUnit gives at the end of the input.
inline constexpr uint32_t kEndOfUnits = 0xFFFFFFFF;

// What one segment keeps while it runs.
struct UnitSegment {
    uint16_t Previous;    // the previous code unit, for CR/LF pairing
    uint16_t Characters;  // OutChar and OutSpecialChar calls
    uint16_t Specials;    // the special characters the decoder counts against its limit
};

// How a decoder takes a unit:
//   uint32_t TakeUnit(BufferedInput *reader) gives the next unit, or kEndOfUnits;
// how it acts on one:
//   bool ActOnUnit(const Sink &out, uint32_t unit, UnitSegment &segment)
//   delivers or drops the unit, updates the segment, and gives true at a paragraph end;
// optionally, how it hands out a run of plain units straight from the reader's buffer:
//   void Run(BufferedInput *reader, const Sink &out, UnitSegment &segment, uint16_t room)
//   delivers at most room units, each as ActOnUnit would deliver it with no other effect
//   (one OutChar of the unit, counted as a character, remembered as the previous unit),
//   takes them from the buffer without a refill, and stops before any other unit;
// and its limits:
struct UnitLimits {
    // A segment ends with TF_BREAK_SEGMENT_LIMIT when either count goes past its limit.
    uint16_t MaxCharacters;
    uint16_t MaxSpecials;
    // The previous code unit left at the end of the input: the last unit taken unless
    // the decoder names one here.
    bool EndOfInputSetsPrevious;
    uint16_t PreviousAtEndOfInput;
};

using TakeUnitFn = uint32_t (*)(BufferedInput *reader);
template <class Sink>
using ActOnUnitFn = bool (*)(const Sink &out, uint32_t unit, UnitSegment &segment);
template <class Sink>
using RunFn = void (*)(BufferedInput *reader, const Sink &out, UnitSegment &segment, uint16_t room);

// Without Run, the plain form: every unit through TakeUnit and ActOnUnit.
template <class Sink, TakeUnitFn TakeUnit, ActOnUnitFn<Sink> ActOnUnit, UnitLimits Limits,
          RunFn<Sink> Run = nullptr>
uint16_t ReadUnits(BufferedInput *reader, FilterProc *proc)
{
    for (;;) {
        UnitSegment segment{proc->Save.PreviousCodeUnit, 0, 0};
        const Sink out = Sink::Load(proc);
        uint16_t type;
        for (;;) {
            if constexpr (Run != nullptr) {
                Run(reader, out, segment, static_cast<uint16_t>(Limits.MaxCharacters + 1 - segment.Characters));
                if (segment.Characters > Limits.MaxCharacters) {
                    type = TF_BREAK_SEGMENT_LIMIT;
                    break;
                }
            }
            const uint32_t unit = TakeUnit(reader);
            if (unit == kEndOfUnits) {
                if (Limits.EndOfInputSetsPrevious) {
                    segment.Previous = Limits.PreviousAtEndOfInput;
                }
                type = TF_BREAK_END_OF_INPUT;
                break;
            }
            const bool paragraphEnd = ActOnUnit(out, unit, segment);
            if (segment.Characters > Limits.MaxCharacters ||
                segment.Specials > Limits.MaxSpecials) {
                type = TF_BREAK_SEGMENT_LIMIT;
                break;
            }
            if (paragraphEnd) {
                type = TF_BREAK_PARAGRAPH;
                break;
            }
        }
        proc->Save.PreviousCodeUnit = segment.Previous;
        if (Sink::Break(proc, type)) {
            return 0;
        }
    }
}
