// The calling thread's message for its last failed call into the host utility library.
#pragma once

// printf-style; the message is cut at 1 KB. Never throws.
void SetLastError(const char *format, ...) noexcept __attribute__((format(printf, 1, 2)));
