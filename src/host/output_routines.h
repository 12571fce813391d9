// Calls of the host's output routines through the instance's slots. User value 1 and
// user value 2 always go last.
#pragma once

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
