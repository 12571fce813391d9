// Builds a multi-byte set's sequence table (sequence_table.h) from glibc iconv's converter,
// at build time: every byte after every prefix that awaits more is decoded alone, from the
// converter's initial state.
#pragma once

#include <cstdint>
#include <vector>

// The table of states (256 entries each, state 0 first) of the converter, or false where
// the converter cannot be opened, gives for some sequence what an entry cannot say, or
// needs more than maxStates states.
bool BuildSequenceTable(const char *converter, uint16_t maxStates, std::vector<uint16_t> *table);
