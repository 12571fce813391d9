// Failure sweeps over open, a whole read, reopen, a second read, close and free, for a file
// of every family: for every k, the k-th host file call fails, or the k-th heap block is
// refused. Every call returns, every read ends, and nothing leaks (counted here, and under
// the sanitizers nothing is touched after its release).
#include <gtest/gtest.h>

#include <cstdlib>

#include "fast_path_oracle.h"
#include "filter/heap.h"
#include "test_host.h"

namespace {

// The filter's heap, as this test stands in for it: while armed, it counts the blocks
// taken and not given back, and refuses the FailAt-th block asked for.
struct HeapSeam {
    bool Armed = false;
    int FailAt = 0;
    int Asked = 0;
    int Live = 0;
};

HeapSeam gHeap;

}  // namespace

void *HeapAllocate(size_t size, bool zeroed)
{
    if (gHeap.Armed && ++gHeap.Asked == gHeap.FailAt) {
        return nullptr;
    }
    void *block = zeroed ? std::calloc(1, size) : std::malloc(size);
    gHeap.Live += gHeap.Armed && block != nullptr ? 1 : 0;
    return block;
}

void HeapRelease(void *block)
{
    gHeap.Live -= gHeap.Armed && block != nullptr ? 1 : 0;
    std::free(block);
}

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

// Opens and reads to the end, or, when the open is refused, sees that nothing is open.
void OpenAndRead(Harness &h, const FastPathCase &family)
{
    if (h.Open(family.Request, family.FileType) == 0) {
        h.ReadAll();
    } else {
        EXPECT_EQ(VwStreamRead(nullptr, h.Proc), TF_STATUS_FAILED);
        EXPECT_EQ(VwStreamTell(nullptr, h.Proc), TF_STATUS_FAILED);
    }
}

TEST(FailureSweep, EveryBlockMayBeRefusedAndNothingLeaks)
{
    for (const FastPathCase &family : FastPathFamilies()) {
        const Bytes text = FastPathText(family, 7, 3000);
        // A run takes five blocks: the instance, and a reader and its buffer for each open.
        for (int k = 1; k <= 6; ++k) {
            gHeap = HeapSeam{true, k, 0, 0};
            {
                BufferSizeOption option(1);
                if (k == 1) {
                    EXPECT_EQ(VwAllocProc(), nullptr) << family.Name;
                } else {
                    Harness h(text);
                    OpenAndRead(h, family);
                    OpenAndRead(h, family);
                }
            }
            EXPECT_EQ(gHeap.Live, 0) << family.Name << ", block " << k << " refused";
            if (k == 6) {
                EXPECT_EQ(gHeap.Asked, 5) << family.Name;  // nothing refused: five blocks
            }
            gHeap = HeapSeam{};
        }
    }
}

}  // namespace
