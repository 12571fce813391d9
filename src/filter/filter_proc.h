// The instance block: everything the filter knows about one stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textfilter/textfilter.h"

struct BufferedInput;
struct CharSetEntry;

// State bit of InputState: the end of the input has been reached (line decoders only).
inline constexpr uint16_t kStateEndOfInput = 8;

struct InputState {
    uint16_t StateBits;
    BufferedInput *Reader;  // always the instance's own reader while a stream is open
};

// The save block the host copies out and in as 40 opaque bytes. Position is split in
// two 32-bit halves so that the layout stays what hosts already store.
struct StreamSave {
    uint32_t Position;           // low half of the offset at which reading continues
    uint16_t PreviousCodeUnit;   // CR/LF pairing across breaks (UTF-16, UTF-8, EBCDIC)
    InputState Input;
    uint16_t EncodingFlags;      // TF_ENCODING_*, fixed at open
    CharSetId DoubleByteCharSet; // double-byte set in force, 0 for single-byte
    uint32_t TwoByteMode;        // 1 inside ISO-2022-JP's two-byte part
    uint32_t PositionHigh;       // high half of the offset, 0 below 4 GiB
};

static_assert(sizeof(StreamSave) == 40);
static_assert(offsetof(StreamSave, PreviousCodeUnit) == 4);
static_assert(offsetof(StreamSave, Input) + offsetof(InputState, StateBits) == 8);
static_assert(offsetof(StreamSave, Input) + offsetof(InputState, Reader) == 16);
static_assert(offsetof(StreamSave, EncodingFlags) == 24);
static_assert(offsetof(StreamSave, DoubleByteCharSet) == 28);
static_assert(offsetof(StreamSave, TwoByteMode) == 32);
static_assert(offsetof(StreamSave, PositionHigh) == 36);

inline constexpr int kRoutineSlotCount = 123;

// Which output routine identifier each slot belongs to, in slot order; 0 for the two
// slots that belong to none. There are no slots for 119 and 120.
inline constexpr int16_t kIdentifierOfSlot[kRoutineSlotCount] = {
    1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,   // slots 0-15
    17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  113, 109,  // slots 16-31
    110, 111, 112, 31,  32,  33,  34,  35,  104, 36,  37,  38,  39,  40,  41,  42,   // slots 32-47
    43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,   // slots 48-63
    59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  122, 70,  71,  72,  73,   // slots 64-79
    74,  75,  114, 76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,   // slots 80-95
    89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101, 102, 103, 105,  // slots 96-111
    106, 107, 108, 115, 116, 117, 118, 0,   0,   121, 123,                          // slots 112-122
};

// Any routine's address as a slot or routine table entry holds it.
template <typename Function>
VwRoutine AsRoutine(Function *function)
{
    return reinterpret_cast<VwRoutine>(function);
}

// The slot of an identifier, or -1 for one that has none (outside 1 to 123, 119, 120).
constexpr int SlotOfIdentifier(int id)
{
    if (id <= 0) {
        return -1;
    }
    for (int slot = 0; slot < kRoutineSlotCount; ++slot) {
        if (kIdentifierOfSlot[slot] == id) {
            return slot;
        }
    }
    return -1;
}

struct FilterProc {
    StreamSave Save;
    CharSetId StreamCharSet;
    BufferedInput *Reader;  // owned from VwStreamOpen to VwStreamClose; null when none is open
    VwRoutine Slots[kRoutineSlotCount];
    void *User1;
    void *User2;
    FilterProc *Self;       // the address the heap gave; VwFreeProc releases through it
    // The registry's entry of the double-byte set last in force (none: 0 and null), kept so
    // that a line finds its lead bytes without a look-up.
    CharSetId LeadRuleOf;
    const CharSetEntry *LeadRule;
    // Of LeadRule's lead bytes, 1 for each that is none of the line's control bytes: those
    // whose pairs go out one after another in a run, found by one look-up a pair.
    uint8_t RunLeads[256];
};

// The full 64-bit position kept in the save block.
inline uint64_t SavedPosition(const StreamSave &save)
{
    return (static_cast<uint64_t>(save.PositionHigh) << 32) | save.Position;
}

inline void SetSavedPosition(StreamSave &save, uint64_t position)
{
    save.Position = static_cast<uint32_t>(position);
    save.PositionHigh = static_cast<uint32_t>(position >> 32);
}

// Releases the open stream's reader, if any, and clears both references to it.
void ReleaseStreamReader(FilterProc *proc);
