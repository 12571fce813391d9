// JSON strings that are valid whatever the bytes they hold.
#pragma once

#include <cstddef>
#include <string>

// Appends bytes as a quoted JSON string. Well-formed UTF-8 is copied as it is (with '"',
// '\\' and the controls escaped); each byte that is not part of a well-formed UTF-8
// character becomes the lone surrogate \udcXX, XX being the byte (0x80 to 0xFF): the
// escape Python's "surrogateescape" uses, so that os.fsencode(json.loads(text)) gives the
// original bytes back. The result is always valid UTF-8 and valid JSON.
void AppendJsonString(std::string *out, const char *bytes, size_t length);
inline void AppendJsonString(std::string *out, const std::string &bytes)
{
    AppendJsonString(out, bytes.data(), bytes.size());
}
std::string JsonString(const std::string &bytes);
