// Turns the values that the filter delivers, in the character set it reported, into
// UTF-8: one table lookup a value, UTF-16 units joined into characters, or bytes through
// a streaming converter (or its answers, looked up in a table built from it). A value its set does not define becomes one U+FFFD.
#pragma once

#include <iconv.h>

#include <cstdint>

#include "text_buffer.h"
#include "unicode_tables.h"

inline constexpr char32_t kReplacement = 0xFFFD;

struct UConverter;

// The bytes a stream looks up in its set's sequence table before the table is packed
// (ValueMapper::PackedSequences): past a small file's, so that one never pays for the
// packing (GBK's 32,000 entries), which a large one pays back many times over.
inline constexpr uint64_t kPackSequencesAfter = 256 * 1024;

// PairFirst's mark of a byte whose character takes three UTF-8 bytes or has none: no UTF-8
// sequence begins with it.
inline constexpr uint8_t kNotAPair = 0xFF;
// The bytes of 256 that must take one or two UTF-8 bytes for runs to go through PairFirst
// and PairSecond (by Python's codecs, windows-1252 has 234, -1251 237, -1255 213, code page
// 437 194, KOI8-R 200, EBCDIC 37 all; Thai, each of whose letters takes three, 129).
inline constexpr unsigned kPairBlocksFrom = 192;

struct ValueMapper {
    CharSetMapping Kind = kMapNone;
    const ValueTable *Table = nullptr;               // kMapIcu* and kMapOwnTable: the table
    bool AsciiIdentity = false;                      // the table gives 0x00-0x7F as they are
    // The single bytes' entries of Table for runs (ByteRunEntries): built the first time a run
    // of single bytes is mapped.
    bool ByteRunsBuilt = false;
    uint32_t ByteRuns[256];
    // With ByteRuns: the bytes from 0x80 that Table reads as their own code point, one bit
    // each (bit b & 7 of byte (b - 0x80) >> 3), and whether runs go sixteen bytes at a time
    // through them (latin1_blocks.h): ASCII as it is and at least 96 of them.
    uint8_t Latin1Own[16] = {};
    bool Latin1Blocks = false;
    bool ByteRunsWhole = false;  // with ByteRuns: no entry is kUndefinedByteRun
    // With ByteRuns: each byte's first and second UTF-8 byte where its character takes one
    // or two (the second 0 for one), kNotAPair for the first where it takes three or has
    // none; and whether runs go sixty-four bytes at a time through them (byte_pair_blocks.h):
    // at least kPairBlocksFrom of the 256 take one or two.
    uint8_t PairFirst[256];
    uint8_t PairSecond[256];
    bool PairBlocks = false;
    iconv_t Stream = reinterpret_cast<iconv_t>(-1);  // kMapStream through glibc iconv, to WCHAR_T
    bool StreamTakesRuns = false;  // Stream gives a run what it gives a character at a time
    UConverter *Icu = nullptr;                       // kMapStream through ICU
    const uint16_t *Sequences = nullptr;  // kMapStream looked up (sequence_table.h), no converter
    // Sequences' entries as entries for runs (ByteRuns' form), made once the stream has
    // looked up kPackSequencesAfter bytes (a small file never pays for them); null before,
    // or where memory was refused. Released by CloseValueMapper.
    uint32_t *PackedSequences = nullptr;
    uint64_t SequenceBytes = 0;  // looked up so far, up to the packing
    bool SequencesPacked = false;  // the packing was tried
    uint64_t Replacements = 0;
    // What carries over from one segment to the next, saved with each position.
    uint16_t HighSurrogate = 0;  // a UTF-16 high surrogate waiting for its partner
    uint8_t PendingCount = 0;    // bytes waiting for the rest of their character
    uint8_t Pending[4] = {};
};

// What carries over, as it goes into a position.
struct MapperCarry {
    uint16_t HighSurrogate;
    uint8_t PendingCount;
    uint8_t Pending[4];
};

// Sets the mapper up for the reported character set, a row or a set beyond the rows
// (charset_resolver.h); UT_OK, or UT_ERR_CHARSET with a message when no mapping is known.
int32_t OpenValueMapper(ValueMapper *mapper, CharSetId reported);
void CloseValueMapper(ValueMapper *mapper);

__attribute__((noinline)) inline void Replace(ValueMapper *mapper, TextBuffer *text)
{
    ++mapper->Replacements;
    AppendCodePoint(text, kReplacement);
}

inline void MapTableValue(ValueMapper *mapper, uint16_t value, TextBuffer *text)
{
    const uint32_t packed = LookUpUtf8(*mapper->Table, value);
    if (packed == kUndefinedUtf8) {
        Replace(mapper, text);
    } else {
        AppendPackedUtf8(text, packed);
    }
}

// A UTF-16 unit that is or follows a surrogate: joined, or U+FFFD for a lone one.
void MapSurrogateValue(ValueMapper *mapper, uint16_t value, TextBuffer *text);

// A UTF-16 unit. A U+FFFD is what the filter delivers for an ill-formed UTF-8 or UTF-16
// sequence, and counts as a replacement (a U+FFFD in the source counts too: the values
// cannot tell them apart).
inline void MapUnicodeValue(ValueMapper *mapper, uint16_t value, TextBuffer *text)
{
    if (mapper->HighSurrogate != 0 || (value >= 0xD800 && value <= 0xDFFF)) {
        MapSurrogateValue(mapper, value, text);
        return;
    }
    if (value == kReplacement) {
        Replace(mapper, text);
        return;
    }
    AppendBasicCodePoint(text, value);
}
void MapStreamValue(ValueMapper *mapper, uint16_t value, TextBuffer *text);
// count bytes, each as MapStreamValue takes it: the same text, replacements and waiting
// bytes, through one conversion of the run where the converter takes runs.
void MapStreamBytes(ValueMapper *mapper, const uint8_t *bytes, size_t count, TextBuffer *text);

// What waits for a partner will not get one: it becomes U+FFFD.
void EndPending(ValueMapper *mapper, TextBuffer *text);

// Before a special character or a break: what waits for a partner will not get one, and
// becomes U+FFFD. At a segment limit (carryOver) it waits for the next segment instead.
inline void EndRun(ValueMapper *mapper, bool carryOver, TextBuffer *text)
{
    if (!carryOver && (mapper->HighSurrogate != 0 || mapper->PendingCount != 0)) {
        EndPending(mapper, text);
    }
}

// A single byte's entry for runs: its character's UTF-8 packed in the low three bytes and
// its length in the top one (every single byte's character lies in the basic plane), or
// kUndefinedByteRun where the set does not define it or its character needs four bytes.
inline constexpr uint32_t kUndefinedByteRun = 0xFFFFFFFF;
// Fills ByteRuns from Table once; the table must be open.
void BuildByteRuns(ValueMapper *mapper);

MapperCarry SaveCarry(const ValueMapper *mapper);
// Restores a carry that this mapper could have saved: waiting bytes only for a streaming
// converter and fewer than the array holds, a high surrogate only for UTF-16 units (the
// filter's, or those of ICU's streaming converter) and only a high one. Anything else is
// refused (false) and the mapper is left as it was.
bool RestoreCarry(ValueMapper *mapper, const MapperCarry &carry);
