// A HostFile over an open file descriptor.
#pragma once

#include "textfilter/textfilter.h"

struct PosixHostFile {
    HostFile Base;  // first, so that a HostFile * is a PosixHostFile *
    int Descriptor;
};

// Fills the operations; the descriptor stays the caller's.
void InitPosixHostFile(PosixHostFile *file, int descriptor);
