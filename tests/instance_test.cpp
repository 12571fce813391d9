// The instance block, the output routine registry and the save block copies.
#include <cstring>
#include <gtest/gtest.h>

#include "filter/filter_proc.h"
#include "input/buffered_input.h"
#include "test_host.h"

namespace {

// Two functions whose addresses serve as marks: cast to VwRoutine and put in slots, they are
// compared there and not called.
void RoutineR() {}
void RoutineS() {}

// Indexes the table with no check of its own, so id must have a slot: for 119 and 120
// SlotOfIdentifier gives -1, which would read before the array.
VwRoutine Slot(const FilterProc *proc, int id)
{
    return proc->Slots[SlotOfIdentifier(id)];
}

// An instance after VwLocalUp, with what each identifier then reaches: the do-nothing
// routine for it.
struct Ready {
    FilterProc *Proc = VwAllocProc();
    // Indexed by identifier, so entry 0 stays null, as do 119 and 120, which have no slot.
    VwRoutine NoOp[124] = {};
    Ready()
    {
        FilterProc *address = nullptr;
        VwLocalUp(Proc, &address, Proc);
        for (int id = 1; id <= 123; ++id) {
            NoOp[id] = SlotOfIdentifier(id) >= 0 ? Slot(Proc, id) : nullptr;
        }
    }
    ~Ready() { VwFreeProc(Proc); }
};

TEST(Instance, AllocatedBlockIsZeroButItsSelfReference)
{
    FilterProc *proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(proc->Self, proc);
    // Self holds the block's own address and so cannot be zero. Clearing it in a copy lets the
    // loop check the bytes one by one, padding included, while the instance stays whole for
    // VwFreeProc.
    FilterProc copy;
    std::memcpy(&copy, proc, sizeof copy);
    copy.Self = nullptr;
    const auto *bytes = reinterpret_cast<const unsigned char *>(&copy);
    for (size_t i = 0; i < sizeof copy; ++i) {
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
    VwFreeProc(proc);
}

TEST(Instance, LocalUpAndDownHandBackTheHandle)
{
    FilterProc *proc = VwAllocProc();
    FilterProc *address = nullptr;
    VwLocalUp(proc, &address, proc);
    EXPECT_EQ(address, proc);
    // Cleared again, so the next check passes only if VwLocalDown writes the handle itself.
    address = nullptr;
    VwLocalDown(proc, &address);
    EXPECT_EQ(address, proc);
    VwFreeProc(proc);
}

TEST(Registry, LocalUpPutsADoNothingRoutineInEveryIdentifiersSlot)
{
    FilterProc *proc = VwAllocProc();
    int user1 = 0;
    int user2 = 0;
    // Set before VwLocalUp, so the checks at the end show that filling the slots leaves both user
    // values alone.
    VwSetUser(&user1, &user2, proc);
    FilterProc *address = nullptr;
    VwLocalUp(proc, &address, proc);
    const auto r = reinterpret_cast<VwRoutine>(RoutineR);
    for (int id = 1; id <= 123; ++id) {
        if (id == 119 || id == 120) {
            EXPECT_EQ(SlotOfIdentifier(id), -1);
            continue;
        }
        const VwRoutine noOp = Slot(proc, id);
        EXPECT_NE(noOp, nullptr) << "identifier " << id;
        // The same routine a null registration gives.
        VwSetSoRtn(static_cast<int16_t>(id), r, proc);
        // The slot held r just before, so finding noOp again shows that a null registration writes
        // the slot and is not ignored.
        VwSetSoRtn(static_cast<int16_t>(id), nullptr, proc);
        EXPECT_EQ(Slot(proc, id), noOp) << "identifier " << id;
    }
    int unassigned = 0;
    for (int slot = 0; slot < kRoutineSlotCount; ++slot) {
        // A zero here marks a slot that no identifier reaches; it must stay null and not get a
        // do-nothing routine.
        if (kIdentifierOfSlot[slot] == 0) {
            EXPECT_EQ(proc->Slots[slot], nullptr);
            ++unassigned;
        }
    }
    EXPECT_EQ(unassigned, 2);
    EXPECT_EQ(proc->User1, &user1);
    EXPECT_EQ(proc->User2, &user2);
    VwFreeProc(proc);
}

TEST(Registry, EveryIdentifierHasItsOwnSlotInTheFixedOrder)
{
    std::set<int> seen;
    for (int id = 1; id <= 123; ++id) {
        const int slot = SlotOfIdentifier(id);
        if (id != 119 && id != 120) {
            // insert answers false for a slot already in the set, so two identifiers sharing one
            // slot fail here.
            EXPECT_TRUE(seen.insert(slot).second) << id;
        }
    }
    // Slots do not follow the identifiers by one fixed step: 30 is in slot 29, but 113 takes slot
    // 30, so 31 comes only at 35.
    EXPECT_EQ(SlotOfIdentifier(30), 29);
    EXPECT_EQ(SlotOfIdentifier(113), 30);
    EXPECT_EQ(SlotOfIdentifier(31), 35);
    EXPECT_EQ(SlotOfIdentifier(121), 121);
    EXPECT_EQ(SlotOfIdentifier(123), 122);
}

// Registering 121 writes the slot of 4 as well, so the later call decides what 4 holds: 121 then 4
// leaves s there, 4 then 121 leaves r. Each order starts from a fresh instance.
TEST(Registry, Identifier121AlsoReaches4ButNotTheOtherWay)
{
    const auto r = reinterpret_cast<VwRoutine>(RoutineR);
    const auto s = reinterpret_cast<VwRoutine>(RoutineS);
    {
        Ready ready;
        VwSetSoRtn(121, r, ready.Proc);
        VwSetSoRtn(4, s, ready.Proc);
        EXPECT_EQ(Slot(ready.Proc, 121), r);
        EXPECT_EQ(Slot(ready.Proc, 4), s);
    }
    {
        Ready ready;
        VwSetSoRtn(4, s, ready.Proc);
        VwSetSoRtn(121, r, ready.Proc);
        EXPECT_EQ(Slot(ready.Proc, 121), r);
        EXPECT_EQ(Slot(ready.Proc, 4), r);
    }
}

TEST(Registry, IdentifiersWithoutSlotChangeNothing)
{
    Ready ready;
    const auto r = reinterpret_cast<VwRoutine>(RoutineR);
    FilterProc before;
    std::memcpy(&before, ready.Proc, sizeof before);
    // 0 and 124 lie just outside the range, 119 and 120 are the gaps within it, and the last two
    // are the ends of int16_t. Comparing the whole instance catches a write through a wrong index
    // into any of its fields.
    for (int16_t id : {0, 119, 120, 124, -1, -32768, 32767}) {
        VwSetSoRtn(id, r, ready.Proc);
    }
    EXPECT_EQ(std::memcmp(&before, ready.Proc, sizeof before), 0);
}

TEST(Registry, NullRoutineAndLocalUpBothMeanTheDoNothingRoutine)
{
    Ready ready;
    const auto r = reinterpret_cast<VwRoutine>(RoutineR);
    VwSetSoRtn(TF_OUT_CHAR, r, ready.Proc);
    VwSetSoRtn(TF_OUT_CHAR, nullptr, ready.Proc);
    EXPECT_EQ(Slot(ready.Proc, TF_OUT_CHAR), ready.NoOp[TF_OUT_CHAR]);
    // Two slots are filled so that a second VwLocalUp, on an instance already in use, has
    // something to reset.
    VwSetSoRtn(TF_OUT_BREAK, r, ready.Proc);
    VwSetSoRtn(77, r, ready.Proc);
    FilterProc *address = nullptr;
    VwLocalUp(ready.Proc, &address, ready.Proc);
    EXPECT_EQ(Slot(ready.Proc, TF_OUT_BREAK), ready.NoOp[TF_OUT_BREAK]);
    EXPECT_EQ(Slot(ready.Proc, 77), ready.NoOp[77]);
}

TEST(Registry, UnregisteredRoutinesDoNothingAndABreakThroughThemStops)
{
    // An instance with no routines registered reads without effect and without
    // looping: the do-nothing break answers stop.
    MemoryFile file(B("ab\r\ncd\r\n"));
    Ready ready;
    OpenCharSetInfo info{};
    ASSERT_EQ(VwStreamOpen(file.Host(), TF_FILE_UTF8, nullptr, &info, ready.Proc), 0);
    EXPECT_EQ(VwStreamRead(nullptr, ready.Proc), 0);
    EXPECT_EQ(VwStreamSection(nullptr, ready.Proc), 0);
    // VwGetData writes forty bytes, so a smaller block would be overrun.
    Bytes block(40);
    VwGetData(block.data(), ready.Proc);
    EXPECT_EQ(block[4], 0x0D);  // one segment, ended at the first CR
    VwStreamClose(nullptr, ready.Proc);
}

TEST(SaveBlock, GetDataCopiesExactlyFortyBytesAndSetDataRestoresThem)
{
    Harness h(B("hello"));
    ASSERT_EQ(h.Open(TF_CHARSET_SHIFT_JIS), 0);
    h.Proc->Save.PreviousCodeUnit = 0x1234;
    // Eight bytes more than the block needs: the 0xCC in them must survive, which shows that the
    // copy ends at byte 40.
    unsigned char buffer[48];
    std::memset(buffer, 0xCC, sizeof buffer);
    VwGetData(buffer, h.Proc);
    EXPECT_EQ(std::memcmp(buffer, &h.Proc->Save, 40), 0);
    for (size_t i = 40; i < sizeof buffer; ++i) {
        EXPECT_EQ(buffer[i], 0xCC);
    }
    FilterProc before;
    std::memcpy(&before, h.Proc, sizeof before);
    // Putting back the block just taken must leave the whole instance as it was, the fields
    // outside Save included.
    VwSetData(buffer, h.Proc);
    EXPECT_EQ(std::memcmp(&before, h.Proc, sizeof before), 0);
}

TEST(SaveBlock, LayoutMatchesTheBinaryInterface)
{
    Harness h(B("x"));
    ASSERT_EQ(h.Open(TF_CHARSET_EUC_JP), 0);
    VwStreamRead(nullptr, h.Proc);
    VwStreamTell(nullptr, h.Proc);
    const Bytes block = h.Save();
    // The offsets are written out as numbers so that moving a field of the save block fails here.
    // memcpy reads the words without regard to alignment.
    uint32_t word;
    uint64_t reader;
    std::memcpy(&word, &block[0], 4);
    EXPECT_EQ(word, 2u);  // one past the end after the end-of-input answer
    EXPECT_EQ(block[8], kStateEndOfInput);
    std::memcpy(&reader, &block[16], 8);
    EXPECT_EQ(reader, reinterpret_cast<uint64_t>(h.Proc->Reader));
    std::memcpy(&word, &block[28], 4);
    EXPECT_EQ(word, TF_CHARSET_EUC_JP);
    std::memcpy(&word, &block[36], 4);
    EXPECT_EQ(word, 0u);
}

TEST(SaveBlock, ReaderInsideARestoredBlockIsNeverTrusted)
{
    Harness a(B("first stream\r\n"));
    Harness b(B("second stream\r\n"));
    ASSERT_EQ(a.Open(0), 0);
    ASSERT_EQ(b.Open(0), 0);
    // A block from another instance, and one with a stale reader.
    Bytes foreign = b.Save();
    // The block of b carries b's reader. Had a kept that pointer, it would read the other stream,
    // and would hold a dangling pointer once b closed.
    a.Restore(foreign);
    EXPECT_EQ(a.Proc->Save.Input.Reader, a.Proc->Reader);
    Bytes stale = a.Save();
    // No reader lives at this address, so the read below works only if Restore put a's own reader
    // back. Both streams were just opened, so the restored position still fits a's text.
    const uint64_t bogus = 0xDEADBEEF;
    std::memcpy(&stale[16], &bogus, 8);
    a.Restore(stale);
    EXPECT_EQ(a.Proc->Save.Input.Reader, a.Proc->Reader);
    EXPECT_EQ(a.Read(), "r c66 c69 c72 c73 c74 c20 c73 c74 c72 c65 c61 c6d b1 b2");
}

}  // namespace
