// The registry that maps the host's output routine identifiers to the instance's slots.
#include "filter/filter_proc.h"

namespace {

// Stands in every slot that has no registered routine. It takes any arguments and does
// nothing; as an OutBreak it answers stop, so that a host that registered no break
// routine still gets control back after each segment.
uint32_t NoOpRoutine(void)
{
    return TF_BREAK_ANSWER_STOP;
}

VwRoutine NoOp()
{
    return reinterpret_cast<VwRoutine>(&NoOpRoutine);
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
            proc->Slots[slot] = NoOp();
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
    if (routine == nullptr) {
        routine = NoOp();
    }
    const int slot = id <= kHighestRoutineId ? SlotOfIdentifier(id) : -1;
    if (slot < 0) {
        return;
    }
    proc->Slots[slot] = routine;
    if (id == kAliasedId) {
        proc->Slots[SlotOfIdentifier(kAliasTargetId)] = routine;
    }
}

}  // extern "C"
