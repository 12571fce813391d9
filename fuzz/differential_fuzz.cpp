// Against a plain decoding: valid UTF-8 and UTF-16 deliver exactly the code units ICU
// decodes from the same bytes, with the line ends, tabs, separators and byte-order marks
// acted on as the Unicode rules say; single-byte text delivers every byte other than NUL,
// CR and LF once, in order (tabs and form feeds as their special characters).
//
// Input: a mode (1 byte: bits 0-1 UTF-8, UTF-16LE, UTF-16BE or single-byte; bit 2 a
// byte-order mark before UTF-8; bit 3 the source is read as UTF-16 units rather than UTF-8;
// bits 4-5 the buffer), the bytes a Read delivers (1); the rest is the source of the text.
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cstddef>
#include <cstdint>

#include "fuzz_host.h"
#include "test_host.h"

namespace {

enum Mode { kUtf8, kUtf16Le, kUtf16Be, kSingleByte };

// Valid UTF-16 from the source: as UTF-8 or as units, anything ill-formed becoming U+FFFD.
std::u16string Characters(const Bytes &source, bool asUnits)
{
    std::u16string text;
    if (asUnits) {
        for (size_t i = 0; i + 1 < source.size(); i += 2) {
            text += static_cast<char16_t>(source[i] | source[i + 1] << 8);
        }
        for (size_t i = 0; i < text.size(); ++i) {
            const bool high = (text[i] & 0xFC00) == 0xD800;
            const bool low = (text[i] & 0xFC00) == 0xDC00;
            if (high && i + 1 < text.size() && (text[i + 1] & 0xFC00) == 0xDC00) {
                ++i;
            } else if (high || low) {
                text[i] = 0xFFFD;
            }
        }
        return text;
    }
    text.resize(source.size() + 1);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(text.data(), static_cast<int32_t>(text.size()), &length,
                         reinterpret_cast<const char *>(source.data()), static_cast<int32_t>(source.size()),
                         0xFFFD, nullptr, &status);
    text.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    return text;
}

Bytes Encode(const std::u16string &text, Mode mode, bool mark)
{
    Bytes bytes;
    if (mode == kUtf8) {
        if (mark) {
            bytes = {0xEF, 0xBB, 0xBF};
        }
        std::string utf8(4 * text.size() + 1, '\0');
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &length, reinterpret_cast<const UChar *>(text.data()),
                    static_cast<int32_t>(text.size()), &status);
        bytes.insert(bytes.end(), utf8.begin(), utf8.begin() + (U_SUCCESS(status) ? length : 0));
        return bytes;
    }
    const bool big = mode == kUtf16Be;
    for (const char16_t unit : u"\uFEFF" + text) {  // UTF-16 always with its mark
        bytes.push_back(static_cast<uint8_t>(big ? unit >> 8 : unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(big ? unit & 0xFF : unit >> 8));
    }
    return bytes;
}

// What ICU decodes from the file's bytes.
std::u16string Decoded(const Bytes &file, Mode mode)
{
    const char *names[] = {"UTF-8", "UTF-16LE", "UTF-16BE"};
    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open(names[mode], &status);
    std::u16string text(file.size() + 1, u'\0');
    const int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar *>(text.data()),
                                         static_cast<int32_t>(text.size()), reinterpret_cast<const char *>(file.data()),
                                         static_cast<int32_t>(file.size()), &status);
    ucnv_close(converter);
    if (U_FAILURE(status)) {
        FuzzFinding("ICU refused valid text");
    }
    text.resize(static_cast<size_t>(length));
    return text;
}

std::string SingleByteEvents(const Bytes &file)
{
    std::string events;
    for (const uint8_t byte : file) {
        if (byte == '\t') {
            FuzzOutput::Append(events, 's', TF_SPECIAL_TAB);
        } else if (byte == '\f') {
            FuzzOutput::Append(events, 's', TF_SPECIAL_PAGE_BREAK);
        } else if (byte != 0 && byte != '\r' && byte != '\n') {
            FuzzOutput::Append(events, 'c', byte);
        }
    }
    return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzBytes in{data, size};
    const uint8_t modeByte = in.Byte();
    const uint8_t mostPerRead = in.Byte();
    Bytes source = in.Rest();
    const auto mode = static_cast<Mode>(modeByte & 3);
    const bool mark = (modeByte & 4) != 0;
    const uint32_t bufferKbs[] = {1, 2, 3, 64};
    BufferSizeOption option(bufferKbs[modeByte >> 4 & 3]);

    Bytes file;
    std::string expected;
    if (mode == kSingleByte) {
        // An escape may switch to ISO-2022-JP's two-byte part in any 8-bit text: not here.
        for (uint8_t &byte : source) {
            byte = byte == 0x1B ? 0x1A : byte;
        }
        file = source;
        expected = SingleByteEvents(file);
    } else {
        std::u16string text = Characters(source, (modeByte & 8) != 0);
        if (mode == kUtf8 && !mark) {
            // Without a mark, zero bytes would read as UTF-16's pattern.
            for (char16_t &unit : text) {
                unit = unit == 0 ? 0xFFFD : unit;
            }
        }
        file = Encode(text, mode, mark);
        expected = UnicodeEvents(Decoded(file, mode));
    }

    MemoryFile host(file);
    host.MostPerRead = mostPerRead % 8 == 0 ? 0 : mostPerRead;
    FuzzOutput out;
    out.StopPattern = mostPerRead & 0x80 ? ~0u : 0;
    out.MostCallsPerRead = 16 * file.size() + 4096;
    FilterProc *proc = FuzzInstance(out);
    const CharSetId requests[] = {TF_CHARSET_UTF8, TF_CHARSET_UTF16_LE, TF_CHARSET_UTF16_BE};
    const uint16_t types[] = {TF_FILE_UTF8, TF_FILE_UNICODE, TF_FILE_UNICODE};
    if (mode == kSingleByte) {
        // Without a record nothing is detected: the bytes are read as single-byte text.
        VwStreamOpen(host.Host(), TF_FILE_WESTERN_ANSI_1252, nullptr, nullptr, proc);
    } else {
        OpenCharSetInfo info{0, 0, requests[mode]};
        VwStreamOpen(host.Host(), types[mode], nullptr, &info, proc);
    }
    for (size_t read = 0; read <= 4 * file.size() + 16 && !out.Ended(); ++read) {
        VwStreamRead(nullptr, proc);
    }
    if (!out.Ended()) {
        FuzzFinding("no end of input");
    }
    VwStreamClose(nullptr, proc);
    VwFreeProc(proc);
    const std::string delivered = Delivered(out.Text(), mode != kSingleByte);
    if (delivered != expected) {
        size_t at = 0;
        while (at < delivered.size() && at < expected.size() && delivered[at] == expected[at]) {
            ++at;
        }
        FuzzFinding("delivered differs from the plain decoding", "at event " + std::to_string(at / 3));
    }
    return 0;
}
