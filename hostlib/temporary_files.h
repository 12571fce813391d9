// Temporary files that a signal must not leave behind. Outputs (UTOutputOpen) are written
// under temporary names and renamed when complete; while one is being written its name sits
// in a fixed table, and SIGINT, SIGTERM, SIGHUP or SIGXFSZ (a write past the file size limit)
// removes every name in the table (unlinkat only: async-signal-safe) before the signal takes
// its default action.
#pragma once

#include <cstddef>

#include "textfilter/textfilter-host.h"

// Slots in the table: the most temporary files that can be open at once. The command runs
// no more jobs than this, each of which holds one temporary file at a time; past it a
// temporary file is written but not removed by a signal.
constexpr size_t kTemporarySlots = UT_OUTPUT_SIGNAL_SLOTS;

// Installs the handlers for SIGINT, SIGTERM, SIGHUP and SIGXFSZ (a signal the caller ignores, as
// under nohup, stays ignored). Call once, before any thread starts.
void RemoveTemporariesOnSignals();

// Records name in the directory open as descriptor `directory` (which must stay open until
// the name is forgotten); gives the slot, or -1 when the table is full.
int RememberTemporary(int directory, const char *name);

// Takes a slot out of the table (after the file was renamed or removed); -1 does nothing.
void ForgetTemporary(int slot);
