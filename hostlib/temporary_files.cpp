/*
 * Keeps a fixed table of file names that a signal handler can walk without locks or allocation.
 * RememberTemporary takes a slot from free through filling to live, and ForgetTemporary frees it
 * again. The handler unlinks only live slots, so a half-written name is passed over.
 */
#include "temporary_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace {

enum : int { kFree = 0, kFilling = 1, kLive = 2 };

struct Slot {
    std::atomic<int> State{kFree};
    int Directory = 0;  // read only while the slot is live (zero: the table takes no file pages)
    char Name[256] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the states");

Slot gSlots[kTemporarySlots];

void OnSignal(int number)
{
    for (Slot &slot : gSlots) {
        if (slot.State.load() == kLive) {
            unlinkat(slot.Directory, slot.Name, 0);
        }
    }
    // SA_RESETHAND restored the default action; the signal is blocked until the handler
    // returns, and then takes effect.
    raise(number);
}

}  // namespace

void RemoveTemporariesOnSignals()
{
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
        struct sigaction current {};
        if (sigaction(number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = OnSignal;
        action.sa_flags = SA_RESETHAND;
        // Blocks the other handled signals in this thread while the handler walks the table.
        sigfillset(&action.sa_mask);
        sigaction(number, &action, nullptr);
    }
}

int RememberTemporary(int directory, const char *name)
{
    // The terminator needs a byte too: 255 characters fit, 256 give -1.
    if (std::strlen(name) >= sizeof gSlots[0].Name) {
        return -1;
    }
    for (size_t i = 0; i < kTemporarySlots; ++i) {
        // Set anew for each slot, since a failed exchange overwrites it with the state found.
        int expected = kFree;
        if (gSlots[i].State.compare_exchange_strong(expected, kFilling)) {
            gSlots[i].Directory = directory;
            std::strcpy(gSlots[i].Name, name);
            // Stored last, so whoever reads kLive finds the directory and name complete.
            gSlots[i].State.store(kLive);
            return static_cast<int>(i);
        }
    }
    return -1;
}

void ForgetTemporary(int slot)
{
    if (slot >= 0 && static_cast<size_t>(slot) < kTemporarySlots) {
        // The old name stays in place until the slot is claimed again.
        gSlots[slot].State.store(kFree);
    }
}
