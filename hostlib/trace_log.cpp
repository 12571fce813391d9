// A reader's trace lines, formatted on the stack.
#include "trace_log.h"

#include <cstdarg>
#include <cstdio>

void TraceLine(const TraceLog &log, const char *format, ...)
{
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    log.Fn(line, log.User);
}
