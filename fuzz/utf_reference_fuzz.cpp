// Random bytes read as UTF-8 or as UTF-16 in either byte order, against ICU's decoding of
// the same bytes: UTF-8 delivers exactly the code units ICU gives with one U+FFFD for each
// maximal ill-formed subpart; UTF-16 exactly the units ICU's converter gives, where each
// unit ICU refuses (a lone surrogate) is passed on as it is, since the filter tests no
// UTF-16 unit. Line ends, tabs, separators and byte-order marks are acted on as the
// Unicode rules say.
//
// Input: a mode (1 byte: bits 0-1 UTF-8, UTF-16LE or UTF-16BE; bits 4-5 the buffer), the
// bytes a Read delivers (1); the rest is the text. The file begins with the letter 'a' (one
// unit of it for UTF-16) so that no mark or zero-byte pattern can decide another encoding;
// a zero byte of UTF-8 becomes 0x01 for the same reason, and a last odd byte of UTF-16,
// which the filter drops as incomplete, is left off.
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <cstddef>
#include <cstdint>

#include "fuzz_host.h"
#include "test_host.h"

namespace {

enum Mode { kUtf8, kUtf16Le, kUtf16Be };

// ICU's callback for a unit it refuses: the unit itself, from its bytes in the order of
// the converter (context: 1 for big-endian).
void PassUnitOn(const void *context, UConverterToUnicodeArgs *args, const char *codeUnits,
                int32_t length, UConverterCallbackReason reason, UErrorCode *status)
{
    if (reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR && reason != UCNV_UNASSIGNED) {
        return;
    }
    const bool big = context != nullptr;
    UChar units[8];
    int32_t count = 0;
    for (int32_t i = 0; i + 1 < length && count < 8; i += 2) {
        const auto first = static_cast<uint8_t>(codeUnits[i]);
        const auto second = static_cast<uint8_t>(codeUnits[i + 1]);
        units[count++] = static_cast<UChar>(big ? first << 8 | second : second << 8 | first);
    }
    *status = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, units, count, 0, status);
}

std::u16string IcuUnits(const Bytes &file, Mode mode)
{
    std::u16string text(2 * file.size() + 2, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    if (mode == kUtf8) {
        u_strFromUTF8WithSub(reinterpret_cast<UChar *>(text.data()), static_cast<int32_t>(text.size()), &length,
                             reinterpret_cast<const char *>(file.data()), static_cast<int32_t>(file.size()),
                             0xFFFD, nullptr, &status);
    } else {
        UConverter *converter = ucnv_open(mode == kUtf16Le ? "UTF-16LE" : "UTF-16BE", &status);
        static const int kBig = 1;
        ucnv_setToUCallBack(converter, PassUnitOn, mode == kUtf16Be ? &kBig : nullptr, nullptr, nullptr,
                            &status);
        length = ucnv_toUChars(converter, reinterpret_cast<UChar *>(text.data()),
                               static_cast<int32_t>(text.size()), reinterpret_cast<const char *>(file.data()),
                               static_cast<int32_t>(file.size()), &status);
        ucnv_close(converter);
    }
    if (U_FAILURE(status)) {
        FuzzFinding("ICU could not decode", u_errorName(status));
    }
    text.resize(static_cast<size_t>(length));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzBytes in{data, size};
    const uint8_t modeByte = in.Byte();
    const uint8_t mostPerRead = in.Byte();
    Bytes text = in.Rest();
    const auto mode = static_cast<Mode>((modeByte & 3) % 3);
    const uint32_t bufferKbs[] = {1, 2, 3, 64};
    BufferSizeOption option(bufferKbs[modeByte >> 4 & 3]);

    Bytes file;
    if (mode == kUtf8) {
        file.push_back('a');
        for (const uint8_t byte : text) {
            file.push_back(byte == 0 ? 1 : byte);
        }
    } else {
        file = mode == kUtf16Le ? Bytes{'a', 0} : Bytes{0, 'a'};
        file.insert(file.end(), text.begin(), text.begin() + static_cast<ptrdiff_t>(text.size() & ~size_t{1}));
    }
    const std::string expected = UnicodeEvents(IcuUnits(file, mode));

    MemoryFile host(file);
    host.MostPerRead = mostPerRead % 8 == 0 ? 0 : mostPerRead;
    FuzzOutput out;
    out.StopPattern = mostPerRead & 0x80 ? ~0u : 0;
    out.MostCallsPerRead = 16 * file.size() + 4096;
    FilterProc *proc = FuzzInstance(out);
    const CharSetId requests[] = {TF_CHARSET_UTF8, TF_CHARSET_UTF16_LE, TF_CHARSET_UTF16_BE};
    OpenCharSetInfo info{0, 0, requests[mode]};
    VwStreamOpen(host.Host(), TF_FILE_UNIDENTIFIED, nullptr, &info, proc);
    for (size_t read = 0; read <= 4 * file.size() + 16 && !out.Ended(); ++read) {
        VwStreamRead(nullptr, proc);
    }
    if (!out.Ended()) {
        FuzzFinding("no end of input");
    }
    VwStreamClose(nullptr, proc);
    VwFreeProc(proc);
    const std::string delivered = Delivered(out.Text(), true);
    if (delivered != expected) {
        size_t at = 0;
        while (at < delivered.size() && at < expected.size() && delivered[at] == expected[at]) {
            ++at;
        }
        FuzzFinding("delivered differs from ICU's decoding", "at event " + std::to_string(at / 3));
    }
    return 0;
}
