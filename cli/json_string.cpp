#include "json_string.h"

#include <cstdint>
#include <cstdio>

namespace {

// What a byte may start: 0 a byte that starts nothing (a continuation byte, C0, C1,
// F5-FF), 1 ASCII, 2 to 4 the length of the character it leads.
constexpr uint8_t LeadClass(unsigned byte)
{
    return byte < 0x80   ? 1
           : byte < 0xC2 ? 0
           : byte < 0xE0 ? 2
           : byte < 0xF0 ? 3
           : byte < 0xF5 ? 4
                         : 0;
}

struct LeadTable {
    uint8_t Length[256];
    constexpr LeadTable() : Length()
    {
        for (unsigned b = 0; b < 256; ++b) {
            Length[b] = LeadClass(b);
        }
    }
};

constexpr LeadTable kLead;

// The range the second byte of a character must fall in, by its lead byte; the later
// continuation bytes are 0x80 to 0xBF. This keeps out overlong forms, surrogates and
// values past U+10FFFF.
void SecondByteRange(unsigned lead, unsigned *low, unsigned *high)
{
    *low = 0x80;
    *high = 0xBF;
    switch (lead) {
    case 0xE0: *low = 0xA0; break;
    case 0xED: *high = 0x9F; break;
    case 0xF0: *low = 0x90; break;
    case 0xF4: *high = 0x8F; break;
    default: break;
    }
}

// The length of the well-formed character at bytes, 0 when none starts there.
size_t CharacterLength(const unsigned char *bytes, size_t left)
{
    const size_t length = kLead.Length[bytes[0]];
    if (length <= 1 || length > left) {
        return length == 1 ? 1 : 0;
    }
    unsigned low, high;
    SecondByteRange(bytes[0], &low, &high);
    if (bytes[1] < low || bytes[1] > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (bytes[i] < 0x80 || bytes[i] > 0xBF) {
            return 0;
        }
    }
    return length;
}

}  // namespace

void AppendJsonString(std::string *out, const char *text, size_t length)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    out->push_back('"');
    for (size_t i = 0; i < length;) {
        const unsigned char c = bytes[i];
        const size_t size = CharacterLength(bytes + i, length - i);
        char escape[8];
        if (size == 0) {
            std::snprintf(escape, sizeof escape, "\\udc%02x", c);
            out->append(escape);
            ++i;
            continue;
        }
        if (size > 1) {
            out->append(text + i, size);
            i += size;
            continue;
        }
        switch (c) {
        case '"': out->append("\\\""); break;
        case '\\': out->append("\\\\"); break;
        case '\n': out->append("\\n"); break;
        case '\t': out->append("\\t"); break;
        case '\f': out->append("\\f"); break;
        case '\r': out->append("\\r"); break;
        default:
            if (c < 0x20) {
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out->append(escape);
            } else {
                out->push_back(static_cast<char>(c));
            }
        }
        ++i;
    }
    out->push_back('"');
}

std::string JsonString(const std::string &bytes)
{
    std::string out;
    AppendJsonString(&out, bytes);
    return out;
}
