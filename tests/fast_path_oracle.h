// The oracle of the fast decoders: one file read twice, once by the decoders VwStreamRead
// runs and once by their plain forms, each through its own in-memory host behaving the
// same way; the two call logs must be the same. Shared by the tests and the fuzzer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_host.h"

// How the host behaves: short reads, a failing read, the answers to breaks, and positions
// saved and restored between reads.
struct FastPathHost {
    uint32_t MostPerRead = 0;     // 0: all that is asked
    int FailRead = 0;             // the number of a Read that fails, 0 for none
    uint32_t StopAnswers = ~0u;   // bit k: stop at the k-th break (cycling); ~0 stops at each
    bool Use64 = true;            // GetInfo code 24 answers 0
    int RestoreEvery = 0;         // restore the position of the read before, every n reads
};

FastPathHost HostBehaviour(int variant, uint32_t seed);

struct FastPathRun {
    // When set, the double-byte set in force and the two-byte mode the stream is put in right
    // after the open, through its save block, whether or not the filter would get there.
    bool SetState = false;
    CharSetId InForce = 0;
    uint32_t TwoByteMode = 0;
    CharSetId Request = 0;
    uint16_t FileType = TF_FILE_ASCII_8BIT;
    uint32_t BufferKb = 2;
    Bytes File;
    FastPathHost Host;
};

// "" when the two reads made the same calls; otherwise where they first differ.
std::string CompareWithPlain(const FastPathRun &run);

// A family of text, and the bytes its text is made of.
struct FastPathCase {
    const char *Name;
    CharSetId Request;
    uint16_t FileType;
    std::vector<std::string> Pieces;  // what the text is cut from: words, line ends, escapes
};

const std::vector<FastPathCase> &FastPathFamilies();

// About size bytes of a family's text, cut from its pieces by a generator.
Bytes FastPathText(const FastPathCase &family, uint32_t seed, size_t size);
