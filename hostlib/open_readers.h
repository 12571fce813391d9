// The readers open now, so that a second close of one is seen without touching its memory.
#pragma once

struct UTTextReader;

// Notes reader as open; false when no memory is left for the note.
bool AddOpenReader(const UTTextReader *reader);
// True when reader was open (it is not any more); false for one closed already or never
// opened.
bool RemoveOpenReader(const UTTextReader *reader);
