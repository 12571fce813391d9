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

TEST(FastPaths, MatchThePlainFormsFromEverySavedState)
{
    // Printable bytes, lead bytes of several sets, backspace, escapes and line ends, read
    // from every pairing of a set in force with the two-byte mode, those the filter never
    // writes included.
    const std::string text = "ab \x82\xA0\x08 \xB0\xA1 0!\x1B$B0!\x1B(B \x88\x61\r\n\x8E\xB1 cd\x1B(J\r\n";
    FastPathRun run;
    run.Request = 0x14E40100;
    run.FileType = TF_FILE_WESTERN_ANSI_1252;
    run.File.assign(text.begin(), text.end());
    run.SetState = true;
    for (const CharSetId inForce : {TF_CHARSET_NONE, TF_CHARSET_SHIFT_JIS, TF_CHARSET_EUC_JP,
                                    TF_CHARSET_JIS_X0208, TF_CHARSET_DOUBLE_BYTE, 0x12345678u}) {
        for (const uint32_t mode : {0u, 1u}) {
            run.InForce = inForce;
            run.TwoByteMode = mode;
            EXPECT_EQ(CompareWithPlain(run), "") << std::hex << inForce << " mode " << mode;
        }
    }
}

}  // namespace
