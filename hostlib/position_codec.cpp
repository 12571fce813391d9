#include "position_codec.h"

#include <cstring>

namespace {

// Offsets within the filter's save block.
constexpr size_t kBlockPositionLow = 0;
constexpr size_t kBlockStateBits = 8;
constexpr size_t kBlockReader = 16;
constexpr size_t kBlockEncoding = 24;
constexpr size_t kBlockDoubleByteSet = 28;
constexpr size_t kBlockTwoByteMode = 32;
constexpr size_t kBlockPositionHigh = 36;
constexpr uint16_t kStateEndOfInput = 8;

// Bytes of the block that carry nothing: the reader reference and the alignment space.
struct ByteRange {
    size_t Begin;
    size_t End;
};
constexpr ByteRange kBlockZeroed[] = {{6, 8}, {10, 16}, {kBlockReader, kBlockReader + 8}, {26, 28}};

// The same as a mask over the block: 0 for a byte of kBlockZeroed, 0xFF for one a position keeps.
struct BlockMask {
    uint8_t Of[kSaveBlockSize];
};
constexpr BlockMask kBlockKept = [] {
    BlockMask mask{};
    for (uint8_t &byte : mask.Of) {
        byte = 0xFF;
    }
    for (const ByteRange &range : kBlockZeroed) {
        for (size_t i = range.Begin; i < range.End; ++i) {
            mask.Of[i] = 0;
        }
    }
    return mask;
}();

// Offsets within the position.
constexpr size_t kVersionAt = kSaveBlockSize;
constexpr size_t kSurrogateAt = kVersionAt + 1;
constexpr size_t kPendingCountAt = kSurrogateAt + 2;
constexpr size_t kPendingAt = kPendingCountAt + 1;
constexpr size_t kCheckAt = kPendingAt + 4;
constexpr size_t kCheckSize = 16;
static_assert(kCheckAt + kCheckSize == sizeof(UTTextPosition::Bytes));

// The fixed key under which a reader's identity becomes its key.
constexpr PositionKey kIdentityKey{{0x7465787466696c74ull, 0x706f736974696f6eull}};

// Before a loop over the lanes: unrolled, so that each lane's words stay in registers.
#define EACH_LANE _Pragma("GCC unroll 8")

uint64_t Rotate(uint64_t x, int bits)
{
    return x << bits | x >> (64 - bits);
}

// SipHash's four words for each of Lanes messages hashed side by side under one key. Every
// step is taken for each lane in turn: a round is a chain of dependent operations, and
// independent lanes let the processor overlap their chains.
template <size_t Lanes>
struct SipState {
    uint64_t V[4][Lanes];

    explicit SipState(const PositionKey &key)
    {
        EACH_LANE
        for (size_t l = 0; l < Lanes; ++l) {
            V[0][l] = 0x736f6d6570736575ull ^ key.Half[0];
            V[1][l] = 0x646f72616e646f6dull ^ key.Half[1] ^ 0xee;
            V[2][l] = 0x6c7967656e657261ull ^ key.Half[0];
            V[3][l] = 0x7465646279746573ull ^ key.Half[1];
        }
    }

    void Round()
    {
        EACH_LANE
        for (size_t l = 0; l < Lanes; ++l) {
            uint64_t &v0 = V[0][l], &v1 = V[1][l], &v2 = V[2][l], &v3 = V[3][l];
            v0 += v1; v1 = Rotate(v1, 13); v1 ^= v0; v0 = Rotate(v0, 32);
            v2 += v3; v3 = Rotate(v3, 16); v3 ^= v2;
            v0 += v3; v3 = Rotate(v3, 21); v3 ^= v0;
            v2 += v1; v1 = Rotate(v1, 17); v1 ^= v2; v2 = Rotate(v2, 32);
        }
    }

    void Absorb(const uint64_t (&m)[Lanes])
    {
        EACH_LANE
        for (size_t l = 0; l < Lanes; ++l) {
            V[3][l] ^= m[l];
        }
        Round();
        Round();
        EACH_LANE
        for (size_t l = 0; l < Lanes; ++l) {
            V[0][l] ^= m[l];
        }
    }

    // The 128-bit output of each lane, its two halves stored little-endian at out[l].
    void Finish(uint8_t *const (&out)[Lanes]);

    void Squeeze(uint64_t marker, uint64_t (&half)[Lanes])
    {
        EACH_LANE
        for (size_t l = 0; l < Lanes; ++l) {
            V[2][l] ^= marker;
        }
        for (int i = 0; i < 4; ++i) {
            Round();
        }
        EACH_LANE
        for (size_t l = 0; l < Lanes; ++l) {
            half[l] = V[0][l] ^ V[1][l] ^ V[2][l] ^ V[3][l];
        }
    }
};

uint64_t LoadLittle64(const uint8_t *bytes, size_t count)
{
    uint64_t value = 0;
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        if (count == 8) {
            std::memcpy(&value, bytes, 8);
            return value;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    }
    return value;
}

void StoreLittle64(uint64_t value, uint8_t *out)
{
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        std::memcpy(out, &value, 8);
        return;
    }
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

template <size_t Lanes>
void SipState<Lanes>::Finish(uint8_t *const (&out)[Lanes])
{
    uint64_t half[Lanes];
    Squeeze(0xee, half);
    EACH_LANE
    for (size_t l = 0; l < Lanes; ++l) {
        StoreLittle64(half[l], out[l]);
        V[1][l] ^= 0xdd;
    }
    Squeeze(0, half);
    EACH_LANE
    for (size_t l = 0; l < Lanes; ++l) {
        StoreLittle64(half[l], out[l] + 8);
    }
}

uint32_t Load32(const uint8_t *bytes)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

uint16_t Load16(const uint8_t *bytes)
{
    uint16_t value = 0;
    std::memcpy(&value, bytes, 2);
    return value;
}

bool AllZero(const uint8_t *bytes, size_t count)
{
    uint8_t any = 0;
    for (size_t i = 0; i < count; ++i) {
        any |= bytes[i];
    }
    return any == 0;
}

// Compares without stopping at the first difference.
bool SameBytes(const uint8_t *a, const uint8_t *b, size_t count)
{
    uint8_t difference = 0;
    for (size_t i = 0; i < count; ++i) {
        difference |= a[i] ^ b[i];
    }
    return difference == 0;
}

void Check(const PositionKey &key, const uint8_t *position, uint8_t out[kCheckSize])
{
    SipHash128(key, position, kCheckAt, out);
}

// The checks of Lanes laid-out positions, written in place: SipHash128 of each one's first
// kCheckAt bytes, whole words all (the length goes in the last word alone).
static_assert(kCheckAt % 8 == 0);
template <size_t Lanes>
void Seal(const PositionKey &key, UTTextPosition *const *positions)
{
    SipState<Lanes> state(key);
    for (size_t at = 0; at < kCheckAt; at += 8) {
        uint64_t words[Lanes];
        EACH_LANE
        for (size_t l = 0; l < Lanes; ++l) {
            words[l] = LoadLittle64(positions[l]->Bytes + at, 8);
        }
        state.Absorb(words);
    }
    uint64_t length[Lanes];
    uint8_t *out[Lanes];
    EACH_LANE
    for (size_t l = 0; l < Lanes; ++l) {
        length[l] = uint64_t{kCheckAt} << 56;
        out[l] = positions[l]->Bytes + kCheckAt;
    }
    state.Absorb(length);
    state.Finish(out);
}

}  // namespace

void SipHash128(const PositionKey &key, const uint8_t *bytes, size_t size, uint8_t out[16])
{
    SipState<1> state(key);
    size_t at = 0;
    for (; size - at >= 8; at += 8) {
        state.Absorb({LoadLittle64(bytes + at, 8)});
    }
    state.Absorb({LoadLittle64(bytes + at, size - at) | static_cast<uint64_t>(size) << 56});
    state.Finish({out});
}

void StorePositionKey(const PositionKey &key, uint8_t out[16])
{
    StoreLittle64(key.Half[0], out);
    StoreLittle64(key.Half[1], out + 8);
}

PositionKey LoadPositionKey(const uint8_t bytes[16])
{
    return PositionKey{{LoadLittle64(bytes, 8), LoadLittle64(bytes + 8, 8)}};
}

PositionKey FileIdentity(const uint8_t *start, uint32_t count)
{
    const uint32_t used = count < kIdentityBytes ? count : kIdentityBytes;
    uint8_t identity[4 + kIdentityBytes];
    std::memcpy(identity, &used, 4);
    if (used > 0) {
        std::memcpy(identity + 4, start, used);
    }
    uint8_t digest[16];
    SipHash128(kIdentityKey, identity, 4 + used, digest);
    return LoadPositionKey(digest);
}

PositionKey MakePositionKey(const PositionKey &file, FileTypeId type, CharSetId request)
{
    uint8_t identity[24] = {};
    StorePositionKey(file, identity);
    std::memcpy(identity + 16, &type, 2);
    identity[18] = kPositionVersion;
    std::memcpy(identity + 20, &request, 4);
    uint8_t digest[16];
    SipHash128(kIdentityKey, identity, sizeof identity, digest);
    return LoadPositionKey(digest);
}

void LayOutPosition(const uint8_t *block, const MapperCarry &carry, UTTextPosition *position)
{
    // Every byte is written, once: the block as its mask keeps it, the carry, and the check
    // left zero. No call: each positioned segment is laid out as it is handed out.
    uint8_t *bytes = position->Bytes;
    static_assert(kSaveBlockSize % 8 == 0);
    for (size_t at = 0; at < kSaveBlockSize; at += 8) {
        uint64_t word;
        uint64_t kept;
        std::memcpy(&word, block + at, 8);
        std::memcpy(&kept, kBlockKept.Of + at, 8);
        word &= kept;
        std::memcpy(bytes + at, &word, 8);
    }
    // The version, the surrogate, the count and the pending bytes it counts: one word.
    static_assert(kSurrogateAt == kVersionAt + 1 && kPendingCountAt == kVersionAt + 3 &&
                  kPendingAt == kVersionAt + 4 && kCheckAt == kVersionAt + 8 && sizeof carry.Pending == 4);
    static constexpr uint8_t kPendingKept[5][4] = {
        {0, 0, 0, 0}, {0xFF, 0, 0, 0}, {0xFF, 0xFF, 0, 0}, {0xFF, 0xFF, 0xFF, 0}, {0xFF, 0xFF, 0xFF, 0xFF}};
    uint32_t pending;
    uint32_t kept;
    std::memcpy(&pending, carry.Pending, 4);
    std::memcpy(&kept, kPendingKept[carry.PendingCount < 4 ? carry.PendingCount : 4], 4);
    pending &= kept;
    uint8_t carried[8] = {kPositionVersion, 0, 0, carry.PendingCount};
    std::memcpy(carried + 1, &carry.HighSurrogate, 2);
    std::memcpy(carried + 4, &pending, 4);
    std::memcpy(bytes + kVersionAt, carried, 8);
    std::memset(bytes + kCheckAt, 0, kCheckSize);
}

void SealPositions(const PositionKey &key, UTTextPosition *const *positions, size_t count)
{
    // Two lanes: their eight words and the temporaries fit the registers (four spill).
    constexpr size_t kLanes = 2;
    size_t i = 0;
    for (; count - i >= kLanes; i += kLanes) {
        Seal<kLanes>(key, positions + i);
    }
    for (; i < count; ++i) {
        Seal<1>(key, positions + i);
    }
}

void EncodePosition(const PositionKey &key, const uint8_t *block, const MapperCarry &carry,
                    UTTextPosition *position)
{
    LayOutPosition(block, carry, position);
    SealPositions(key, &position, 1);
}

bool DecodePosition(const PositionKey &key, const UTTextPosition &position,
                    PositionFields *fields)
{
    const uint8_t *bytes = position.Bytes;
    uint8_t expected[kCheckSize];
    Check(key, bytes, expected);
    if (!SameBytes(expected, bytes + kCheckAt, kCheckSize) || bytes[kVersionAt] != kPositionVersion) {
        return false;
    }
    for (const ByteRange &range : kBlockZeroed) {
        if (!AllZero(bytes + range.Begin, range.End - range.Begin)) {
            return false;
        }
    }
    const uint8_t count = bytes[kPendingCountAt];
    const size_t past = count < 4 ? count : 4;
    if (!AllZero(bytes + kPendingAt + past, 4 - past)) {
        return false;
    }
    std::memcpy(fields->Block, bytes, kSaveBlockSize);
    fields->Carry.HighSurrogate = Load16(bytes + kSurrogateAt);
    fields->Carry.PendingCount = count;
    std::memcpy(fields->Carry.Pending, bytes + kPendingAt, 4);
    return true;
}

bool BlockFits(const uint8_t *block, const uint8_t *openBlock)
{
    const uint16_t stateBits = Load16(block + kBlockStateBits);
    const uint32_t doubleByteSet = Load32(block + kBlockDoubleByteSet);
    return Load16(block + kBlockEncoding) == Load16(openBlock + kBlockEncoding) &&
           (doubleByteSet == Load32(openBlock + kBlockDoubleByteSet) ||
            doubleByteSet == TF_CHARSET_NONE || doubleByteSet == TF_CHARSET_JIS_X0208) &&
           Load32(block + kBlockTwoByteMode) <= 1 && (stateBits & ~kStateEndOfInput) == 0 &&
           BlockOffset(block) <= static_cast<uint64_t>(INT64_MAX);
}

uint64_t BlockOffset(const uint8_t *block)
{
    return static_cast<uint64_t>(Load32(block + kBlockPositionHigh)) << 32 |
           Load32(block + kBlockPositionLow);
}
