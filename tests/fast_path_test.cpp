// The decoders against their plain byte-at-a-time forms: for every family, buffer size and
// host behaviour, the same output calls with the same arguments and the same host file
// calls in the same order.
#include <gtest/gtest.h>

#include <string>

#include "decode/decoders.h"
#include "fast_path_oracle.h"
#include "test_host.h"

namespace {

TEST(FastPaths, MatchThePlainFormsCallForCall)
{
    uint32_t seed = 1;
    int compared = 0;
    for (const FastPathCase &family : FastPathFamilies()) {
        for (const uint32_t bufferKb : {1u, 2u, 64u}) {
            for (int variant = 0; variant < 24; ++variant) {
                FastPathRun run;
                run.Request = family.Request;
                run.FileType = family.FileType;
                run.BufferKb = bufferKb;
                run.File = FastPathText(family, seed, 200 + (variant % 6) * 1500);
                run.Host = HostBehaviour(variant, seed);
                seed = seed * 1664525u + 1013904223u;
                const std::string difference = CompareWithPlain(run);
                ASSERT_EQ(difference, "") << family.Name << ", " << bufferKb << " KB, variant "
                                          << variant;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 0);
}

}  // namespace
