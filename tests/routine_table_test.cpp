// The filter's fixed information.
#include <cstring>
#include <gtest/gtest.h>

#include "test_host.h"

namespace {

// The buffer is filled with 0xCC first, so an expected zero passes only if it was really written,
// and a 2-byte answer that spills into the bytes behind it is noticed.
TEST(FilterInformation, FixedNumbersHaveTheirWidths)
{
    struct Case {
        uint16_t code;
        uint32_t value;
        size_t width;
    };
    const Case cases[] = {
        {TF_INFO_SAVE_SIZE, 40, 2},       {TF_INFO_FIXED_2, 56, 2},  {TF_INFO_FIXED_3, 136, 2},
        {TF_INFO_FIXED_4, 400, 2},        {TF_INFO_FIXED_5, 440, 2}, {TF_INFO_FILE_TYPE_COUNT, 73, 2},
        {TF_INFO_FIXED_10, 0, 2},         {TF_INFO_FIXED_11, 0, 2},  {TF_INFO_FIXED_12, 0x12345678, 4},
        {TF_INFO_FIXED_13, 0, 4},
    };
    for (const Case &c : cases) {
        unsigned char buffer[8];
        std::memset(buffer, 0xCC, sizeof buffer);
        ASSERT_EQ(VwGetInfo(buffer, c.code), 1) << c.code;
        uint32_t value = 0;
        // Copying only the answer's width into a zeroed value relies on little-endian order: the
        // bytes 28 00 read as 40.
        std::memcpy(&value, buffer, c.width);
        EXPECT_EQ(value, c.value) << c.code;
        for (size_t i = c.width; i < sizeof buffer; ++i) {
            EXPECT_EQ(buffer[i], 0xCC) << "code " << c.code << " wrote byte " << i;
        }
    }
}

TEST(FilterInformation, UnknownCodesWriteNothing)
{
    // The buffer could hold the whole file type list, so an unknown code answered with that list
    // would show too.
    for (uint16_t code : {0, 14, 99, 65535}) {
        unsigned char buffer[160];
        std::memset(buffer, 0xCC, sizeof buffer);
        EXPECT_EQ(VwGetInfo(buffer, code), 0);
        for (unsigned char byte : buffer) {
            ASSERT_EQ(byte, 0xCC);
        }
    }
}

TEST(FilterInformation, FileTypeListIs73ValuesInTableOrder)
{
    unsigned char buffer[160];
    std::memset(buffer, 0xCC, sizeof buffer);
    ASSERT_EQ(VwGetInfo(buffer, TF_INFO_FILE_TYPES), 1);
    // The 73 two-byte values fill bytes 0 to 145, so byte 146 must still hold the filler.
    uint16_t types[73];
    std::memcpy(types, buffer, sizeof types);
    EXPECT_EQ(types[0], 4000);
    EXPECT_EQ(types[6], TF_FILE_UNICODE);
    EXPECT_EQ(types[13], 1118);
    EXPECT_EQ(types[22], TF_FILE_EBCDIC_TEXT);
    EXPECT_EQ(types[72], 1170);
    EXPECT_EQ(buffer[146], 0xCC);
    std::set<uint16_t> distinct(std::begin(types), std::end(types));
    EXPECT_EQ(distinct.size(), 73u);
}

// The forms are those of __DATE__ and __TIME__: 11 characters (Mmm dd yyyy) and 8 (hh:mm:ss), each
// with a closing zero. The X after it shows that nothing more was written. The day, at 4 and 5, is
// not checked; below ten it begins with a space.
TEST(FilterInformation, BuildStampHasItsFixedForms)
{
    char date[16];
    char time[16];
    std::memset(date, 'X', sizeof date);
    std::memset(time, 'X', sizeof time);
    ASSERT_EQ(VwGetInfo(date, TF_INFO_BUILD_DATE), 1);
    ASSERT_EQ(VwGetInfo(time, TF_INFO_BUILD_TIME), 1);
    EXPECT_EQ(date[11], '\0');
    EXPECT_EQ(date[12], 'X');
    EXPECT_EQ(time[8], '\0');
    EXPECT_EQ(time[9], 'X');
    const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    EXPECT_NE(months.find(std::string(date, 3)), std::string::npos) << date;
    EXPECT_EQ(date[3], ' ');
    EXPECT_EQ(date[6], ' ');
    for (int i : {7, 8, 9, 10}) {
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(date[i]))) << date;
    }
    for (int i : {0, 1, 3, 4, 6, 7}) {
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(time[i]))) << time;
    }
    EXPECT_EQ(time[2], ':');
    EXPECT_EQ(time[5], ':');
}

// Nothing is asserted: the test passes when every call returns, with no filter opened first. The
// last call hands over a null pointer and the address 1, so reading through either would crash.
TEST(FilterInformation, DoNothingEntryPointsCanBeCalledAnyTime)
{
    VwStreamReadRecord();
    VwDoSpecial();
    VwGetSectionDataFunc();
    VwSetSectionDataFunc();
    using WithArguments = void (*)(void *, void *);
    reinterpret_cast<WithArguments>(&VwDoSpecial)(nullptr, reinterpret_cast<void *>(1));
}

}  // namespace
