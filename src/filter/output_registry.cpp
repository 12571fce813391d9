// The registry that maps the host's output routine identifiers to the instance's slots.
#include "filter/filter_proc.h"

namespace {

// The do-nothing routines that stand in every slot with no registered routine. Each
// routine the filter calls has one of its own type, so that no call goes through a
// pointer of another type; the rest of the identifiers share one. As an OutBreak the
// do-nothing routine answers stop, so that a host that registered no break routine still
// gets control back after each segment.
void NoOpOutChar(uint16_t, void *, void *) {}
void NoOpOutSpecialChar(uint16_t, void *, void *) {}
uint16_t NoOpOutBreak(uint16_t, uint32_t, void *, void *)
{
    return TF_BREAK_ANSWER_STOP;
}
void NoOpOutSectionBegin(uint32_t, uint32_t, uint32_t, void *, void *) {}
void NoOpOutReadBegin(uint32_t, uint32_t, void *, void *) {}
void NoOpOutProperty(uint32_t, uint32_t, uint32_t, uint32_t, void *, void *) {}
void NoOpRoutine(void) {}

VwRoutine NoOpFor(int id)
{
    switch (id) {
    case TF_OUT_CHAR: return AsRoutine(&NoOpOutChar);
    case TF_OUT_SPECIAL_CHAR: return AsRoutine(&NoOpOutSpecialChar);
    case TF_OUT_BREAK: return AsRoutine(&NoOpOutBreak);
    case TF_OUT_SECTION_BEGIN: return AsRoutine(&NoOpOutSectionBegin);
    case TF_OUT_READ_BEGIN: return AsRoutine(&NoOpOutReadBegin);
    case TF_OUT_PROPERTY: return AsRoutine(&NoOpOutProperty);
    default: return &NoOpRoutine;
    }
}

// Identifier 121 is also registered under 4.
constexpr int kAliasedId = 121;
constexpr int kAliasTargetId = 4;

}  // namespace

extern "C" {

void VwLocalUp(void *handle, FilterProc **address, FilterProc *proc)
{
    *address = static_cast<FilterProc *>(handle);
    for (int slot = 0; slot < kRoutineSlotCount; ++slot) {
        if (kIdentifierOfSlot[slot] != 0) {
            proc->Slots[slot] = NoOpFor(kIdentifierOfSlot[slot]);
        }
    }
}

void VwSetUser(void *user1, void *user2, FilterProc *proc)
{
    proc->User1 = user1;
    proc->User2 = user2;
}

void VwSetSoRtn(int16_t id, VwRoutine routine, FilterProc *proc)
{
    const int slot = SlotOfIdentifier(id);
    if (slot < 0) {
        return;
    }
    if (routine == nullptr) {
        routine = NoOpFor(id);
    }
    proc->Slots[slot] = routine;
    if (id == kAliasedId) {
        proc->Slots[SlotOfIdentifier(kAliasTargetId)] = routine;
    }
}

}  // extern "C"
