// The oracle of the sequence tables: bytes mapped through a set's table and through the
// converter it was built from, each handed the bytes in runs of its own random lengths; the
// text, the replacements and the bytes left waiting must be the same. Shared by the tests
// and the fuzzer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SequenceTableSet {
    const char *Converter;  // glibc iconv's
    const uint16_t *Table;
};

// Every set with a table in the registry compiled in, the sets beyond the rows and the
// rows'; none where that registry was built on another kind of machine (its tables are
// then never used, and the converters here may answer otherwise).
const std::vector<SequenceTableSet> &SequenceTableSets();

// "" when the two mappings agree; otherwise what differs first. runSeed picks the runs.
std::string CompareSequenceTable(const SequenceTableSet &set, const std::string &bytes, uint32_t runSeed);
