// The output routines the filter calls: each takes the sink from user1 and hands it what
// the filter delivered.
#include "output_routines.h"

namespace {

// Valid only because InstallOutputRoutines passes a TextSink as user1; the cast checks nothing,
// and the sink must outlive the filter's calls.
TextSink *SinkOfUser(void *user1)
{
    return static_cast<TextSink *>(user1);
}

// One character routine a mapping, so that each call is a lookup and nothing else.
void OnTableChar(uint16_t value, void *user1, void *)
{
    TextSink *sink = SinkOfUser(user1);
    MapTableValue(&sink->Mapper, value, &sink->Text);
}

void OnUnicodeChar(uint16_t value, void *user1, void *)
{
    TextSink *sink = SinkOfUser(user1);
    MapUnicodeValue(&sink->Mapper, value, &sink->Text);
}

void OnStreamChar(uint16_t value, void *user1, void *)
{
    TextSink *sink = SinkOfUser(user1);
    MapStreamValue(&sink->Mapper, value, &sink->Text);
}

// The routine for the mapping the open chose.
VwOutCharFn CharRoutineFor(CharSetMapping mapping)
{
    // The default takes the table mapping and any other kind, so a routine is always returned.
    switch (mapping) {
    case kMapUnicode: return OnUnicodeChar;
    case kMapStream: return OnStreamChar;
    default: return OnTableChar;
    }
}

// Through the choice at every call: registered until the open has chosen, and when tracing.
void OnAnyChar(uint16_t value, void *user1, void *)
{
    TextSink *sink = SinkOfUser(user1);
    // Kind is read at each call, so a mapping chosen after registration applies from the next
    // character on.
    CharRoutineFor(sink->Mapper.Kind)(value, sink, nullptr);
}

// Trace is used without a null test, since this routine is registered only when it is set. The
// line is written before the mapping and shows the value as the filter delivered it.
void OnTracedChar(uint16_t value, void *user1, void *)
{
    TextSink *sink = SinkOfUser(user1);
    TraceLine(*sink->Trace, "OutChar(0x%04X)", value);
    OnAnyChar(value, sink, nullptr);
}

void OnSpecialChar(uint16_t code, void *user1, void *)
{
    TextSink *sink = SinkOfUser(user1);
    if (sink->Trace != nullptr) {
        TraceLine(*sink->Trace, "OutSpecialChar(%u)", code);
    }
    SinkSpecialChar(sink, code);
}

// The sink's answer goes back to the filter, so the trace line comes after the call to include it;
// zero is only traced.
uint16_t OnBreak(uint16_t type, uint32_t zero, void *user1, void *)
{
    TextSink *sink = SinkOfUser(user1);
    const uint16_t answer = SinkBreak(sink, type);
    if (sink->Trace != nullptr) {
        TraceLine(*sink->Trace, "OutBreak(%u, %u) = %u", type, zero, answer);
    }
    return answer;
}

// Leaves the sink's text alone: a section's begin shows only in the trace, as does OnReadBegin's
// call.
void OnSectionBegin(uint32_t a, uint32_t b, uint32_t c, void *user1, void *)
{
    TextSink *sink = SinkOfUser(user1);
    if (sink->Trace != nullptr) {
        TraceLine(*sink->Trace, "OutSectionBegin(%u, %u, %u)", a, b, c);
    }
}

void OnReadBegin(uint32_t a, uint32_t b, void *user1, void *)
{
    TextSink *sink = SinkOfUser(user1);
    if (sink->Trace != nullptr) {
        TraceLine(*sink->Trace, "OutReadBegin(%u, %u)", a, b);
    }
}

void OnProperty(uint32_t a, uint32_t b, uint32_t c, uint32_t d, void *user1, void *)
{
    TextSink *sink = SinkOfUser(user1);
    // Only the first two values reach the sink; c and d appear in the trace alone.
    SinkProperty(sink, a, b);
    if (sink->Trace != nullptr) {
        TraceLine(*sink->Trace, "OutProperty(%u, %u, %u, %u)", a, b, c, d);
    }
}

// Erases the signature so that all routines fit one table. The compiler can then no longer check
// that a routine matches the TF_OUT_ number it is registered under; a mismatch would be called
// with the wrong arguments.
template <typename Function>
VwRoutine Routine(Function *function)
{
    return reinterpret_cast<VwRoutine>(function);
}

}  // namespace

void InstallOutputRoutines(const FilterLibrary &filter, FilterProc *proc, TextSink *sink)
{
    // Trace is tested here once for characters, so it must be set before this call; the other
    // routines test it each time.
    filter.SetSoRtn(TF_OUT_CHAR, sink->Trace != nullptr ? Routine(OnTracedChar) : Routine(OnAnyChar), proc);
    filter.SetSoRtn(TF_OUT_SPECIAL_CHAR, Routine(OnSpecialChar), proc);
    filter.SetSoRtn(TF_OUT_BREAK, Routine(OnBreak), proc);
    filter.SetSoRtn(TF_OUT_SECTION_BEGIN, Routine(OnSectionBegin), proc);
    filter.SetSoRtn(TF_OUT_READ_BEGIN, Routine(OnReadBegin), proc);
    filter.SetSoRtn(TF_OUT_PROPERTY, Routine(OnProperty), proc);
    // Without this the routines would have no sink to cast; the second user value is null because
    // they ignore it.
    filter.SetUser(sink, nullptr, proc);
}

void InstallMappedCharRoutine(const FilterLibrary &filter, FilterProc *proc, const TextSink &sink)
{
    // Replaces whichever character routine was registered, and fixes Kind as it is now: a later
    // change of mapping needs another call.
    filter.SetSoRtn(TF_OUT_CHAR, Routine(CharRoutineFor(sink.Mapper.Kind)), proc);
}
