// The 64 bytes of a text reader's position, and the check that makes them unforgeable by
// accident or by hand.
//
// Layout (offsets in bytes):
//    0  40  the filter's save block (VwGetData), with its reader reference (16-23) and its
//           alignment space (6-7, 10-15, 26-27) zeroed: nothing of one reader's memory
//           leaks into a position, and two readers of one file give the same bytes
//   40   1  the format's version (kPositionVersion)
//   41   2  the value mapper's waiting UTF-16 high surrogate, little-endian; 0 for none
//   43   1  the value mapper's count of waiting bytes
//   44   4  the waiting bytes; those past the count are 0
//   48  16  the check: SipHash-2-4 with 128-bit output over bytes 0-47, keyed by the
//           reader's identity (PositionKey)
//
// The key is derived from what identifies the file to any reader of it, so that a
// position restores into another reader of the same file, type and request (a position
// stored, or pickled and restored in another process): the file type, the request given to
// the filter (as the filter took it), and the first bytes of the file (up to
// kIdentityBytes, and their count). The
// file's size is not part of it: a pipe read in a window has none until its end. Two files
// that begin with the same kIdentityBytes bytes, opened with the same type and request, take
// each other's positions; every field is then still range-checked, so such a position reads
// some place of the file and never restores a state the reader could not have reached. The
// first bytes are those of the open's first Reads (asked again only until sixteen have
// come, so that a pipe is not held back): a host whose first Read of a file delivers fewer
// than kIdentityBytes gives a key that only hosts splitting it the same way share.
//
// The check protects against corruption and forgery by someone who does not compute it; it
// is not a secret. Whoever knows this layout can make a position that passes it, which is
// why every field is range-checked as well.
#pragma once

#include <cstdint>

#include "filter_library.h"
#include "textfilter/textfilter-host.h"
#include "value_mapper.h"

inline constexpr uint8_t kPositionVersion = 2;
inline constexpr uint32_t kIdentityBytes = 4096;

// The key a reader's positions are checked with.
struct PositionKey {
    uint64_t Half[2];
};

// What a position holds, once decoded.
struct PositionFields {
    uint8_t Block[kSaveBlockSize];
    MapperCarry Carry;
};

// A key as 16 bytes (its halves little-endian, the first first), and back.
void StorePositionKey(const PositionKey &key, uint8_t out[16]);
PositionKey LoadPositionKey(const uint8_t bytes[16]);

// SipHash-2-4 with 128-bit output: out receives 16 bytes.
void SipHash128(const PositionKey &key, const uint8_t *bytes, size_t size, uint8_t out[16]);

// What identifies a file to any reader of it: a digest of its first count bytes (only the
// first kIdentityBytes of them count) and of their count.
PositionKey FileIdentity(const uint8_t *start, uint32_t count);

// A file's first bytes as the open read them (at most kIdentityBytes), kept so that its
// identity is digested only when a position is first made or checked.
struct FileStart {
    uint8_t Bytes[kIdentityBytes];  // the first Count are the file's
    uint32_t Count = 0;
};

// The key of a reader of the file whose identity is file, of type, whose filter was given
// request (after its own replacement).
PositionKey MakePositionKey(const PositionKey &file, FileTypeId type, CharSetId request);

// Writes all 64 bytes of a position: the block as the filter saved it (its reader
// reference and alignment space are zeroed), the carry (bytes past its count zeroed), the
// version and the check. The same as LayOutPosition and then SealPositions of that one.
void EncodePosition(const PositionKey &key, const uint8_t *block, const MapperCarry &carry,
                    UTTextPosition *position);

// Writes the bytes of a position before its check (EncodePosition's first 48); the check
// is left to SealPositions.
void LayOutPosition(const uint8_t *block, const MapperCarry &carry, UTTextPosition *position);

// Writes the check of each of count laid-out positions, as EncodePosition writes it. Two
// at a time are hashed side by side, their rounds overlapping: the way for a caller that
// hands out many positions at once.
void SealPositions(const PositionKey &key, UTTextPosition *const *positions, size_t count);

// True, with *fields, when position carries this key's check and this version, and its
// zeroed bytes are zero; false for anything else. Says nothing yet of the fields' ranges.
bool DecodePosition(const PositionKey &key, const UTTextPosition &position,
                    PositionFields *fields);

// True when a decoded block is one the reader whose block right after the open was
// openBlock could have saved: the same encoding, a double-byte set that is the open's, none
// or JIS X 0208, a two-byte mode of 0 or 1, no state bit but the end of input, and an offset
// that a 64-bit seek can reach.
bool BlockFits(const uint8_t *block, const uint8_t *openBlock);

// The file offset a save block records.
uint64_t BlockOffset(const uint8_t *block);
