// A guess at the character set of unidentified text, from its content (uchardet).
#include <uchardet/uchardet.h>

#include <cstring>

#include "textfilter/textfilter-host.h"

extern "C" int32_t UTGuessCharSet(const void *bytes, size_t size, CharSetId *guess,
                                  const char **detected)
{
    // The detector's name dies with the detector: keep a copy for the calling thread.
    static thread_local char name[64];
    name[0] = '\0';
    if (detected != nullptr) {
        *detected = name;
    }
    if (guess == nullptr) {
        return 0;
    }
    *guess = TF_CHARSET_UTF8;
    uchardet_t detector = uchardet_new();
    if (detector == nullptr) {
        return 0;
    }
    int32_t confident = 0;
    if (size == 0 || uchardet_handle_data(detector, static_cast<const char *>(bytes), size) == 0) {
        uchardet_data_end(detector);
        const char *seen = uchardet_get_charset(detector);
        std::strncat(name, seen != nullptr ? seen : "", sizeof name - 1);
        UTCharSetInfo info{};
        if (name[0] != '\0' && UTFindCharSet(name, &info) == UT_OK) {
            // Plain ASCII is read as UTF-8: the same text, control bytes kept.
            *guess = info.Id == TF_CHARSET_SEVEN_BIT ? TF_CHARSET_UTF8 : info.Id;
            confident = 1;
        }
    }
    uchardet_delete(detector);
    return confident;
}

extern "C" int32_t UTGuessText(const void *bytes, size_t size, UTGuess *guess)
{
    if (guess == nullptr || (bytes == nullptr && size > 0)) {
        return UT_ERR_ARGUMENT;
    }
    CharSetId id = TF_CHARSET_UTF8;
    const char *detected = "";
    const int32_t confident = UTGuessCharSet(bytes, size, &id, &detected);
    UTCharSetInfo info{};
    UTFindCharSetId(id, &info);
    *guess = UTGuess{id, TF_FILE_UNIDENTIFIED, confident ? 90 : 10, confident, info.Name != nullptr ? info.Name : "", "uchardet", 0, 0, ""};
    return UT_OK;
}
