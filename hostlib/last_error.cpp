/*
 * Formats failure messages into a per-thread buffer that C callers read back by pointer.
 */
#include "last_error.h"

#include <cstdarg>
#include <cstdio>

#include "textfilter/textfilter-host.h"

namespace {

// Zeroed at thread start, so it reads as empty until a first failure.
thread_local char tLastError[1024];

}  // namespace

void SetLastError(const char *format, ...) noexcept
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(tLastError, sizeof tLastError, format, arguments);
    va_end(arguments);
}

extern "C" const char *UTLastError(void)
{
    // Valid until this thread's next SetLastError overwrites it or the thread ends.
    return tLastError;
}
