// --detect: the guess for each file, one line a file, as uchardet and file -i print theirs.
#pragma once

#include "options.h"

// Guesses each input from its first 64 KB (the sample the reader guesses from) and writes
// "NAME: CHARSET; type=TYPE; confidence=N" (with "; unsure" when the guess is not sure),
// or a JSON object a line with --format=json. Gives the exit status: 1 when a file could
// not be read, or, with --strict, when a guess was unsure; else 0.
int DetectFiles(const Options &options);
