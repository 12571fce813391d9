#include "charset/charset_registry.h"

namespace {

constexpr uint16_t kUtf16Be = kTraitUtf16 | kTraitBigEndian;
constexpr uint16_t kRtl = kTraitRightToLeft;

constexpr CharSetEntry kCharSets[] = {
    // entries 1-16
    {TF_CHARSET_UTF8, kTraitUtf8, 0, {}},
    {TF_CHARSET_UTF16, kUtf16Be, 0, {}},
    {TF_CHARSET_UTF16_BE, kUtf16Be, 0, {}},
    {TF_CHARSET_UTF16_LE, kTraitUtf16, 0, {}},
    {TF_CHARSET_SHIFT_JIS, kTraitDoubleByte, 2, {{0x81, 0x9F}, {0xE0, 0xFC}}},
    {TF_CHARSET_GB, kTraitDoubleByte, 2, {{0xA1, 0xA9}, {0xB0, 0xF7}}},
    {TF_CHARSET_KOREAN, kTraitDoubleByte, 3, {{0xA1, 0xAC}, {0xB0, 0xC8}, {0xCA, 0xFD}}},
    {TF_CHARSET_BIG5, kTraitDoubleByte, 2, {{0xA1, 0xC6}, {0xC9, 0xF9}}},
    {TF_CHARSET_EUC_JP, kTraitDoubleByte, 1, {{0xA1, 0xFE}}},
    {TF_CHARSET_JIS_X0208, 0, 1, {{0x00, 0xFF}}},  // in force only through escape sequences
    {TF_CHARSET_DOUBLE_BYTE, kTraitDoubleByte, 0, {}},
    {TF_CHARSET_EBCDIC_37, kTraitEbcdic, 0, {}},
    {TF_CHARSET_EBCDIC_273, kTraitEbcdic, 0, {}},
    {TF_CHARSET_EBCDIC_277, kTraitEbcdic, 0, {}},
    {TF_CHARSET_EBCDIC_278, kTraitEbcdic, 0, {}},
    {TF_CHARSET_EBCDIC_280, kTraitEbcdic, 0, {}},
    // entries 17-32
    {TF_CHARSET_EBCDIC_284, kTraitEbcdic, 0, {}},
    {TF_CHARSET_EBCDIC_285, kTraitEbcdic, 0, {}},
    {TF_CHARSET_EBCDIC_297, kTraitEbcdic, 0, {}},
    {TF_CHARSET_EBCDIC_500, kTraitEbcdic, 0, {}},
    {TF_CHARSET_EBCDIC_870, kTraitEbcdic, 0, {}},
    {TF_CHARSET_EBCDIC_871, kTraitEbcdic, 0, {}},
    {TF_CHARSET_EBCDIC_1026, kTraitEbcdic, 0, {}},
    {TF_CHARSET_SEVEN_BIT, kTraitSevenBit, 0, {}},
    {TF_CHARSET_SEVEN_BIT_RTL, kTraitSevenBit | kRtl, 0, {}},
    {TF_CHARSET_RTL_SINGLE_2, kRtl, 0, {}},
    {TF_CHARSET_RTL_SINGLE_3, kRtl, 0, {}},
    {TF_CHARSET_RTL_SINGLE_A, kRtl, 0, {}},
    {TF_CHARSET_ISO_8859_6, kRtl, 0, {}},
    {TF_CHARSET_ISO_8859_8, kRtl, 0, {}},
    {TF_CHARSET_CP708, kRtl, 0, {}},
    {TF_CHARSET_CP710, kRtl, 0, {}},
    // entries 33-36
    {TF_CHARSET_CP720, kRtl, 0, {}},
    {TF_CHARSET_CP862, kRtl, 0, {}},
    {TF_CHARSET_CP1255, kRtl, 0, {}},
    {TF_CHARSET_CP1256, kRtl, 0, {}},
};

}  // namespace

const CharSetEntry *FindCharSet(CharSetId id)
{
    for (const CharSetEntry &entry : kCharSets) {
        if (entry.Id == id) {
            return &entry;
        }
    }
    return nullptr;
}
