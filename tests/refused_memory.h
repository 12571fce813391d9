// Runs a piece of a test in a forked child whose address space is limited to what it has
// mapped plus a margin, so that larger allocations are refused. Not under AddressSanitizer,
// which maps far more than any limit leaves.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

// The child's exit status (body's answer: its count of failures), or -1 when it did not
// exit normally.
template <typename Body>
int InChildWithAddressSpaceLimit(rlim_t margin, Body body)
{
    const pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        std::ifstream statm("/proc/self/statm");
        unsigned long pages = 0;
        statm >> pages;
        const rlim_t mapped = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        const rlimit limit{mapped + margin, RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &limit);
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}
