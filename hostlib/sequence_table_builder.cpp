#include "sequence_table_builder.h"

#include <iconv.h>

#include "charset_probe.h"
#include "sequence_table.h"

namespace {

using charset_probe::Probe;

// The entry for one sequence decoded alone, from the initial state, as the probe of a
// converter decodes it; false where no entry says what the converter gives (two characters
// or none, one held back for what follows, one beyond the basic plane, an answer for part of
// the bytes).
bool EntryOf(charset_probe::Prober &prober, const std::vector<uint8_t> &bytes, uint16_t *entry, bool *awaits)
{
    const charset_probe::Decoded decoded = prober.Decode(bytes.data(), bytes.size());
    *awaits = false;
    switch (decoded.Result) {
    case Probe::Char:
        if (decoded.HeldBack || decoded.First > 0xFFFF) {
            return false;
        }
        *entry = static_cast<uint16_t>(decoded.First);
        return true;
    case Probe::Invalid:
        // A refusal is of the sequence from its first byte, wherever glibc leaves its input
        // (as a run reads it, value_mapper.cpp); a code point that is no character too.
        *entry = kSequenceInvalid;
        return !decoded.Partial;
    case Probe::Incomplete:
        *awaits = true;
        return !decoded.Partial;
    case Probe::Chars:
    case Probe::Empty: return false;
    }
    return false;
}

}  // namespace

bool BuildSequenceTable(const char *converter, uint16_t maxStates, std::vector<uint16_t> *table)
{
    table->clear();
    if (maxStates > kSequenceMaxStates) {
        maxStates = kSequenceMaxStates;
    }
    charset_probe::Prober prober;
    prober.Glibc = iconv_open("WCHAR_T", converter);
    if (prober.Glibc == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    // A prefix that awaits more is at most the probe's eight bytes less one.
    constexpr size_t kLongestPrefix = 7;
    std::vector<std::vector<uint8_t>> prefixes{{}};  // each state's bytes so far
    bool built = true;
    for (size_t state = 0; built && state < prefixes.size(); ++state) {
        table->resize((state + 1) * 256);
        for (unsigned b = 0; built && b < 256; ++b) {
            std::vector<uint8_t> bytes = prefixes[state];
            bytes.push_back(static_cast<uint8_t>(b));
            uint16_t entry = kSequenceInvalid;
            bool awaits = false;
            built = EntryOf(prober, bytes, &entry, &awaits);
            if (built && awaits) {
                built = prefixes.size() < maxStates && bytes.size() <= kLongestPrefix;
                entry = static_cast<uint16_t>(kSequenceNext + prefixes.size());
                prefixes.push_back(bytes);
            }
            (*table)[state * 256 + b] = entry;
        }
    }
    iconv_close(prober.Glibc);
    if (!built) {
        table->clear();
    }
    return built;
}
