// For every k, the k-th host file call fails, over open, a whole read, reopen, a second
// read, close and free, for a file of every family: every call returns, every read ends,
// and (under the sanitizers) nothing leaks or is touched after its release.
#include <gtest/gtest.h>

#include "fast_path_oracle.h"
#include "test_host.h"

namespace {

// The calls of one whole run; with failCall, the k-th of them fails.
int RunOnce(const FastPathCase &family, const Bytes &text, int failCall)
{
    BufferSizeOption option(1);
    Harness h(text);
    h.File.FailCall = failCall;
    EXPECT_EQ(h.Open(family.Request, family.FileType), 0);
    h.ReadAll();
    EXPECT_EQ(h.Open(family.Request, family.FileType), 0);  // closes the first stream
    h.ReadAll();
    return static_cast<int>(h.File.Log.size());
}

TEST(FailureSweep, EveryHostCallMayFailAndEveryReadStillEnds)
{
    for (const FastPathCase &family : FastPathFamilies()) {
        const Bytes text = FastPathText(family, 7, 3000);
        const int calls = RunOnce(family, text, 0);
        ASSERT_GT(calls, 10) << family.Name;
        for (int k = 1; k <= calls; ++k) {
            RunOnce(family, text, k);
            if (HasFailure()) {
                FAIL() << family.Name << ": host call " << k << " failing";
            }
        }
    }
}

}  // namespace
