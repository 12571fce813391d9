// A stateless multi-byte set's decoding as a table, built at build time from the set's own
// converter (sequence_table_builder.cpp) and compiled in with the registry of names, so that
// a run decodes the set without loading the converter: the converter's answers, looked up.
//
// The table is a trie of states of 256 entries, one a byte; every character begins in
// state 0. An entry says what the bytes so far are, as the converter answers for them
// alone, from its initial state:
//   a character (below 0xD800, or 0xE000 and up: the basic plane, never a surrogate)
//       the bytes so far are that character's, whole;
//   kSequenceNext + s (s below kSequenceMaxStates)
//       the bytes so far begin a character; its next byte is looked up in state s;
//   kSequenceInvalid
//       the converter refuses the bytes so far.
// A set whose converter gives anything else for some sequence (two characters, none, one
// beyond the basic plane, an answer that takes more than the bytes so far) has no table and
// is decoded through its converter.
#pragma once

#include <cstdint>

inline constexpr uint16_t kSequenceNext = 0xD800;
inline constexpr uint16_t kSequenceMaxStates = 0x400;  // kSequenceNext up to the low surrogates
inline constexpr uint16_t kSequenceInvalid = 0xDFFF;

inline constexpr bool IsSequenceCharacter(uint16_t entry)
{
    return entry < kSequenceNext || entry >= 0xE000;
}

inline constexpr bool IsSequenceNext(uint16_t entry)
{
    return entry >= kSequenceNext && entry < kSequenceNext + kSequenceMaxStates;
}
