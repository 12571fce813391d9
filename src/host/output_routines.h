// Calls of the host's output routines through the instance's slots. User value 1 and
// user value 2 always go last.
#pragma once

#include <cstddef>

#include "filter/filter_proc.h"

inline constexpr int kSlotOutChar = SlotOfIdentifier(TF_OUT_CHAR);
inline constexpr int kSlotOutSpecialChar = SlotOfIdentifier(TF_OUT_SPECIAL_CHAR);
inline constexpr int kSlotOutBreak = SlotOfIdentifier(TF_OUT_BREAK);
inline constexpr int kSlotOutSectionBegin = SlotOfIdentifier(TF_OUT_SECTION_BEGIN);
inline constexpr int kSlotOutReadBegin = SlotOfIdentifier(TF_OUT_READ_BEGIN);
inline constexpr int kSlotOutProperty = SlotOfIdentifier(TF_OUT_PROPERTY);

// OutProperty's arguments that mark the text as right-to-left.
inline constexpr uint32_t kPropertyRightToLeft = 172;

// True when the host answers stop.
inline bool OutBreak(const FilterProc *proc, uint16_t type)
{
    return reinterpret_cast<VwOutBreakFn>(proc->Slots[kSlotOutBreak])(
               type, 0, proc->User1, proc->User2) == TF_BREAK_ANSWER_STOP;
}

// The character routines and user values of one segment, loaded once when the segment
// begins: routines registered or user values set from inside an output routine are used
// from the next segment on.
struct SegmentRoutines {
    VwOutCharFn Char;
    VwOutSpecialCharFn Special;
    void *User1;
    void *User2;
};

inline SegmentRoutines LoadSegmentRoutines(const FilterProc *proc)
{
    return SegmentRoutines{reinterpret_cast<VwOutCharFn>(proc->Slots[kSlotOutChar]),
                           reinterpret_cast<VwOutSpecialCharFn>(proc->Slots[kSlotOutSpecialChar]),
                           proc->User1, proc->User2};
}

inline void OutChar(const SegmentRoutines &out, uint16_t value)
{
    out.Char(value, out.User1, out.User2);
}

inline void OutSpecialChar(const SegmentRoutines &out, uint16_t code)
{
    out.Special(code, out.User1, out.User2);
}

inline void OutSectionBegin(const FilterProc *proc)
{
    reinterpret_cast<VwOutSectionBeginFn>(proc->Slots[kSlotOutSectionBegin])(0, 0, 0, proc->User1,
                                                                             proc->User2);
}

inline void OutReadBegin(const FilterProc *proc)
{
    reinterpret_cast<VwOutReadBeginFn>(proc->Slots[kSlotOutReadBegin])(1, 0, proc->User1,
                                                                       proc->User2);
}

inline void OutPropertyRightToLeft(const FilterProc *proc)
{
    reinterpret_cast<VwOutPropertyFn>(proc->Slots[kSlotOutProperty])(kPropertyRightToLeft, 1, 0, 0,
                                                                      proc->User1, proc->User2);
}

// What a decoder hands its characters to. Every decoder is a template over its sink; this
// one, the filter's, calls the host's output routines. Loaded once a segment (Load). Any other
// sink must have the same members and give the host exactly what these calls give it: each
// member below says which calls it stands for.
//
// A run loop finds a run of plain units and hands it out: to a sink that takes runs whole
// (kTakesRunsWhole), at once once found; to any other, piece by piece as it finds them
// (Char, Bytes, Ascii, Units), so that the run is read only once.
struct RoutineSink {
    SegmentRoutines Out;
    static constexpr bool kTakesRunsWhole = false;

    static RoutineSink Load(const FilterProc *proc) { return RoutineSink{LoadSegmentRoutines(proc)}; }
    // One OutBreak of type; true when the host answers stop.
    static bool Break(const FilterProc *proc, uint16_t type) { return OutBreak(proc, type); }

    // One OutChar of value.
    void Char(uint16_t value) const { Out.Char(value, Out.User1, Out.User2); }
    // One OutSpecialChar of code.
    void Special(uint16_t code) const { Out.Special(code, Out.User1, Out.User2); }
    // A run of at most values OutChar calls (Char, and Ascii's one a byte), ended by End, with
    // values at most a line's bytes: for a sink that makes room for a run at once. Here each
    // goes to the routines as it comes.
    struct Run {
        SegmentRoutines Out;  // a copy, in registers across the routines' calls
        void Char(uint16_t value) const { Out.Char(value, Out.User1, Out.User2); }
        // One OutChar of lead * 256 + trail, lead not 0.
        void Pair(uint8_t lead, uint8_t trail) const { Char(static_cast<uint16_t>(lead << 8 | trail)); }
        void Ascii(const uint8_t *bytes, size_t count) const
        {
            for (size_t i = 0; i < count; ++i) {
                Char(bytes[i]);
            }
        }
        void End() const {}
    };
    Run BeginRun(size_t) const { return Run{Out}; }

    // count OutChar calls, one of each byte's value, in order.
    void Bytes(const uint8_t *bytes, size_t count) const
    {
        for (size_t i = 0; i < count; ++i) {
            Char(bytes[i]);
        }
    }
    // The same, where every byte is printable ASCII (0x20 to 0x7E).
    void Ascii(const uint8_t *bytes, size_t count) const { Bytes(bytes, count); }
    // count OutChar calls, one of each UTF-16 code unit of the 2 * count bytes, in order.
    template <bool BigEndian>
    void Units(const uint8_t *bytes, size_t count) const
    {
        for (size_t i = 0; i < count; ++i, bytes += 2) {
            Char(BigEndian ? static_cast<uint16_t>(bytes[0] << 8 | bytes[1])
                           : static_cast<uint16_t>(bytes[1] << 8 | bytes[0]));
        }
    }
};

// What a run loop visits for a sink that takes runs whole: nothing.
struct NoVisit {
    void Char(uint16_t) const {}
    void Bytes(const uint8_t *, size_t) const {}
    void Ascii(const uint8_t *, size_t) const {}
    template <bool BigEndian>
    void Units(const uint8_t *, size_t) const {}
};
