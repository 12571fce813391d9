// The layered guess at the character set of unidentified text (UTGuessText), for the
// reader's open, which checks candidates with the filter it has loaded.
#pragma once

#include <cstddef>

#include "textfilter/textfilter-host.h"

// Guesses the set of sample[0, size): as UTGuessText, with filterPath (null: the default
// filter) reading candidates to check that they decode cleanly. Always fills *guess; a
// guess of nothing certain is UTF-8, unsure.
void GuessSample(const uint8_t *sample, size_t size, const char *filterPath, UTGuess *guess);
