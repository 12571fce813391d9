/*
 * Turns one input into text, JSON lines, a trace or an information report, all written to one
 * sink. ConvertFile opens the input as a host file, hands it to a text reader, checks the
 * character set and the guess, and then pulls segments until the end, an error or a failed sink.
 * Plain text passes through TextOut, which can drop U+FFFD and convert to another set; JSON goes
 * to the sink directly. The helpers above ConvertFile word the reports and warnings, and the
 * warnings gather in the Message of the result.
 */
#include "convert.h"

#include "flushing_input.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "json_string.h"
#include "target_encoder.h"

namespace {

// Whatever is neither a paragraph nor the end is named "limit", including a type this switch does
// not know.
const char *BreakName(uint16_t type)
{
    switch (type) {
    case UT_BREAK_PARAGRAPH: return "paragraph";
    case UT_BREAK_END: return "end";
    default: return "limit";
    }
}

// An id that is not found still prints as eight hex digits: 42 gives 0x0000002A. A long name is
// cut to fit the buffer, not written past it.
std::string CharSetName(CharSetId id)
{
    UTCharSetInfo info{};
    char text[96];
    if (UTFindCharSetId(id, &info) == UT_OK) {
        std::snprintf(text, sizeof text, "0x%08X %s", id, info.Name);
    } else {
        std::snprintf(text, sizeof text, "0x%08X", id);
    }
    return text;
}

std::string ShortName(CharSetId id)
{
    UTCharSetInfo info{};
    if (UTFindCharSetId(id, &info) == UT_OK) {
        return info.Name;
    }
    // Room enough for "0x", eight digits and the closing zero, 11 characters in all.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", id);
    return text;
}

// What the values the filter delivers are, and how they become Unicode.
std::string ValuesWords(const UTTextInfo &info)
{
    UTCharSetInfo charset{};
    if (UTFindCharSetId(info.Reported, &charset) != UT_OK) {
        return "values of an unknown set";
    }
    // A null Converter becomes an empty string here, since a std::string cannot be built from
    // null; the cases below then leave out the parentheses.
    const std::string converter = charset.Converter != nullptr ? charset.Converter : "";
    switch (charset.Mapping) {
    case UT_MAPPING_UNICODE: return std::string("UTF-16 code units, from ") + info.Decoder;
    case UT_MAPPING_STREAM:
        return std::string("bytes of ") + charset.Name + ", from the " + info.Decoder +
               " decoder, through glibc iconv" + (converter.empty() ? "" : " (" + converter + ")");
    case UT_MAPPING_TABLE:
        return std::string("values of ") + charset.Name + ", from the " + info.Decoder +
               " decoder, one table lookup each" + (converter.empty() ? "" : " (" + converter + ")");
    default: return std::string("values of ") + charset.Name + ", which have no mapping";
    }
}

// "3 values not defined in cp949", "1 ill-formed UTF-8 sequence".
std::string ReplacementWords(const UTTextInfo &info)
{
    UTCharSetInfo charset{};
    // Both tests must hold for the "ill-formed" wording. A set that cannot be found is worded as
    // values not defined in it, under its hex id.
    const bool unicode = UTFindCharSetId(info.Reported, &charset) == UT_OK &&
                         charset.Mapping == UT_MAPPING_UNICODE;
    const bool one = info.Replacements == 1;
    if (unicode) {
        return std::to_string(info.Replacements) + " ill-formed " + info.Decoder +
               (one ? " sequence" : " sequences");
    }
    return std::to_string(info.Replacements) + (one ? " value" : " values") + " not defined in " +
           ShortName(info.Reported);
}

// The guess in words, for warnings and --info: "shift_jis, confidence 42 (uchardet)".
std::string GuessWords(const UTGuess &guess)
{
    std::string words = std::string(guess.Name) + ", confidence " + std::to_string(guess.Confidence);
    if (guess.Method != nullptr && guess.Method[0] != '\0') {
        words += std::string(" (") + guess.Method + ")";
    }
    return words;
}

std::string RunnerUpWords(const UTGuess &guess)
{
    // A zero RunnerUp means there is none, so the name is read only after this test.
    if (guess.RunnerUp == 0) {
        return "none";
    }
    return std::string(guess.RunnerUpName) + ", confidence " + std::to_string(guess.RunnerUpConfidence);
}

// Fills *type as well as returning the name, so that callers get the description from the same
// lookup. The "?" entries are set beforehand because the result of the lookup is not checked.
std::string TypeName(FileTypeId id, UTFileTypeInfo *type)
{
    *type = UTFileTypeInfo{0, "?", "", "?", 0};
    UTFindFileType(std::to_string(id).c_str(), type);
    return type->Name;
}

// Lines with nothing to say are left out: coverage when it is null or empty, and the guess and
// runner-up when guess is null. The segment and replacement counts are right only if info was
// fetched after the last segment.
std::string InfoBlock(const std::string &input, const UTTextInfo &info, const UTGuess *guess)
{
    UTFileTypeInfo type{};
    TypeName(info.FileType, &type);
    std::string block = "file: " + input + "\n";
    block += "type: " + std::to_string(info.FileType) + " " + type.Name + " (" +
             type.Description + ")\n";
    block += "requested: " + CharSetName(info.Requested);
    if (info.Guessed) {
        block += std::string(" (guessed from the content: ") +
                 (info.GuessName[0] != '\0' ? info.GuessName : "nothing seen") + ")";
    }
    block += "\nreported: " + CharSetName(info.Reported) + "\n";
    block += "values: " + ValuesWords(info) + "\n";
    block += std::string("decoder: ") + info.Decoder + "\n";
    block += std::string("detected: ") + info.Detected + "\n";
    const char *coverage = UTFileTypeCoverage(info.FileType);
    if (coverage != nullptr && coverage[0] != '\0') {
        block += std::string("coverage: ") + coverage + "\n";
    }
    if (guess != nullptr) {
        block += "guess: " + GuessWords(*guess) + (guess->Sure ? ", sure" : ", unsure") + "\n";
        block += "runner-up: " + RunnerUpWords(*guess) + "\n";
    }
    block += std::string("right-to-left: ") + (info.RightToLeft == 1 ? "yes" : "no") + "\n";
    block += "segments: " + std::to_string(info.Segments) + "\n";
    block += "replacements: " + std::to_string(info.Replacements) + "\n";
    return block;
}

std::string JsonCharSet(CharSetId id)
{
    UTCharSetInfo charset{};
    const bool known = UTFindCharSetId(id, &charset) == UT_OK;
    return "{\"id\":" + std::to_string(id) + ",\"name\":" +
           (known ? JsonString(charset.Name) : std::string("null")) + "}";
}

// Holds the same facts as InfoBlock but keeps every top-level key in place: with no guess it
// writes "guess":null, and with no coverage an empty string. The object ends with a newline, so
// several files give one object a line.
std::string InfoJson(const std::string &input, const UTTextInfo &info, const UTGuess *guess)
{
    UTFileTypeInfo type{};
    TypeName(info.FileType, &type);
    std::string line = "{\"file\":" + JsonString(input);
    line += ",\"type\":{\"id\":" + std::to_string(info.FileType) + ",\"name\":" + JsonString(type.Name) +
            ",\"description\":" + JsonString(type.Description) + "}";
    line += ",\"requested\":" + JsonCharSet(info.Requested);
    line += std::string(",\"guessed\":") + (info.Guessed ? "true" : "false");
    line += ",\"detector\":" + JsonString(info.Guessed ? info.GuessName : "");
    line += ",\"reported\":" + JsonCharSet(info.Reported);
    line += ",\"values\":" + JsonString(ValuesWords(info));
    line += ",\"decoder\":" + JsonString(info.Decoder);
    line += ",\"detected\":" + JsonString(info.Detected);
    const char *coverage = UTFileTypeCoverage(info.FileType);
    line += ",\"coverage\":" + JsonString(coverage != nullptr ? coverage : "");
    if (guess == nullptr) {
        line += ",\"guess\":null";
    } else {
        line += ",\"guess\":{\"charset\":" + JsonCharSet(guess->CharSet) + ",\"type\":" +
                std::to_string(guess->FileType) + ",\"confidence\":" + std::to_string(guess->Confidence) +
                ",\"sure\":" + (guess->Sure ? "true" : "false") + ",\"method\":" +
                JsonString(guess->Method != nullptr ? guess->Method : "") + ",\"runner_up\":" +
                (guess->RunnerUp == 0 ? std::string("null")
                                      : "{\"charset\":" + JsonCharSet(guess->RunnerUp) +
                                            ",\"confidence\":" + std::to_string(guess->RunnerUpConfidence) + "}") +
                "}";
    }
    // Only the value 1 counts as right-to-left; any other value is written as false.
    line += std::string(",\"right_to_left\":") + (info.RightToLeft == 1 ? "true" : "false");
    line += ",\"segments\":" + std::to_string(info.Segments);
    line += ",\"replacements\":" + std::to_string(info.Replacements) + "}\n";
    return line;
}

// The first note goes in bare because the caller prints the program name before Message. Later
// notes start a new line and must bring that name themselves.
void AddNote(Conversion *result, const std::string &note)
{
    result->Message += (result->Message.empty() ? "" : "\ntextfilter: ") + note;
}

// The text of one segment on its way to the sink: with -c, without U+FFFD; through the
// target's converter when the output is not UTF-8.
struct TextOut {
    OutputSink *Sink;
    TargetEncoder *Encoder;  // null for UTF-8
    bool Omit;
    // Set by a failed encoder and not cleared again; from then on Put drops its input and the loop
    // in ConvertFile stops. A failing sink does not set it: that is asked of the sink itself.
    bool Failed = false;

    void Put(const char *text, size_t length)
    {
        if (Failed) {
            return;
        }
        Failed = Encoder != nullptr && !Encoder->Write(text, length, Sink);
        if (Encoder == nullptr) {
            Sink->Write(text, length);
        }
    }

    // Without Omit the text passes through whole. With it, the runs between U+FFFD are put one by
    // one: "a", EF BF BD, "b" puts "a", skips three bytes and puts "b".
    void Write(const char *text, size_t length)
    {
        if (!Omit) {
            Put(text, length);
            return;
        }
        static constexpr char kFffd[] = "\xEF\xBF\xBD";
        const char *end = text + length;
        for (const char *at = text; at < end;) {
            const char *found = static_cast<const char *>(std::memchr(at, '\xEF', end - at));
            if (found == nullptr) {
                Put(at, end - at);
                return;
            }
            // The length test keeps memcmp inside the text.
            if (end - found >= 3 && std::memcmp(found, kFffd, 3) == 0) {
                Put(at, found - at);
                at = found + 3;
            } else {
                // EF also begins other characters, such as EF BC 81. The EF is then put with the
                // text before it and the search resumes one byte on, so the encoder can receive
                // one character in two pieces.
                Put(at, found + 1 - at);
                at = found + 1;
            }
        }
    }
};

struct TraceTarget {
    OutputSink *Sink;
};

// The line arrives as a zero-terminated string, and the newline is added here. The user pointer
// must be the TraceTarget that ConvertFile keeps on its stack while the reader is open.
void WriteTraceLine(const char *line, void *user)
{
    OutputSink *sink = static_cast<TraceTarget *>(user)->Sink;
    sink->Write(line, std::strlen(line));
    sink->Write("\n", 1);
}

}  // namespace

// Converted starts false and is set just before the last return, so each early return reports a
// failure. Once the reader is open, every path must close it before returning.
Conversion ConvertFile(const std::string &input, const Options &options,
                       const std::string &filterPath, OutputSink *sink)
{
    Conversion result;
    int32_t error = 0;
    HostFile *file = input == "-" ? UTOpenStandardInputHost(&error)
                                  : UTOpenFileHost(input.c_str(), &error);
    if (file == nullptr) {
        result.Message = input + ": " + std::strerror(error);
        return result;
    }
    // On a live sink, output already produced must show before a read that may wait for more
    // input, so the file is wrapped to flush first.
    if (sink->Live()) {
        file = FlushBeforeEachRead(file, sink);
    }
    TraceTarget trace{sink};
    UTTextOptions readerOptions{};
    // Nothing below closes the file itself; with this flag that is left to the reader.
    readerOptions.Flags = UT_TEXT_OWN_FILE;
    if (!sink->Live()) {
        // Nothing waits for a segment: text in batches, a segment an object read ahead.
        readerOptions.Flags |= options.OutputFormat == Format::Text ? UT_TEXT_BATCH : UT_TEXT_READ_AHEAD;
    }
    // Borrows the characters of filterPath, which outlives the reader because the caller holds it.
    readerOptions.FilterPath = filterPath.empty() ? nullptr : filterPath.c_str();
    if (options.OutputFormat == Format::Trace) {
        readerOptions.Trace = WriteTraceLine;
        readerOptions.TraceUser = &trace;
    }
    UTTextReader *reader = nullptr;
    if (UTTextOpen(file, options.Type, options.CharSet, &readerOptions, &reader) != UT_OK) {
        result.Message = input + ": " + UTLastError();
        return result;
    }
    UTTextInfo info{};
    UTTextGetInfo(reader, &info);
    // Zero means no set was asked for. Otherwise a different Requested shows that the file type
    // overrode the choice, and stopping here is better than text decoded with a set the user did
    // not name.
    if (options.CharSet != 0 && info.Requested != options.CharSet) {
        UTFileTypeInfo type{};
        result.Message = input + ": type " + TypeName(info.FileType, &type) + " reads its own set, " +
                         ShortName(info.Requested) + "; the request for " + ShortName(options.CharSet) +
                         " cannot apply (leave out -f, or give another -T)";
        UTTextClose(reader);
        return result;
    }
    UTGuess guess{};
    const bool guessed = UTTextGetGuess(reader, &guess) == UT_OK;
    // An unsure guess is normally just a note and the conversion goes on. With Strict it ends
    // here, before the first segment is pulled.
    if (guessed && !guess.Sure) {
        AddNote(&result, input + ": unsure guess: " + GuessWords(guess) +
                             (guess.RunnerUp != 0 ? "; runner-up " + RunnerUpWords(guess) : "") +
                             (options.Strict ? "" : "; name the set with -f to be sure"));
        if (options.Strict) {
            UTTextClose(reader);
            return result;
        }
    }
    TargetEncoder encoder;
    // Opened only when a target is named. With an empty ToCode, TextOut gets a null encoder and
    // the UTF-8 goes to the sink as it is.
    if (!options.ToCode.empty() && !encoder.Open(options.ToCode, options.Omit)) {
        AddNote(&result, input + ": conversion to '" + options.ToCode + "' is not supported");
        UTTextClose(reader);
        return result;
    }
    TextOut out{sink, options.ToCode.empty() ? nullptr : &encoder, options.Omit};
    // The reader's last answer: 1 for a segment, 0 for the end, negative for an error. It stays 1
    // when a loop stops because the output failed.
    int32_t status = 0;
    if (!options.Info && options.OutputFormat == Format::Text) {
        // Straight from the reader's text, lines ended, into the sink's buffer: a batch of
        // segments a call (UTTextReadText would copy each byte once more on the way).
        const char *text = nullptr;
        size_t length = 0;
        // The failure tests come first, so that no further text is fetched once the output has
        // failed.
        while (!out.Failed && !sink->Failed() && (status = UTTextNextText(reader, &text, &length)) == 1) {
            out.Write(text, length);
        }
        // The encoder is finished only after a clean end of input. Finishing can fail too, and
        // that is reported through the same flag as a failed write.
        if (!out.Failed && status == 0) {
            out.Failed = out.Encoder != nullptr && !encoder.Finish(sink);
        }
    } else if (!options.Info && options.OutputFormat == Format::Json) {
        // Both strings live outside the loop so that their storage is reused from segment to
        // segment.
        std::string line;
        std::string text;
        UTTextSegment segment{};
        while (!sink->Failed() && (status = UTTextNext(reader, &segment)) == 1) {
            line = "{\"file\":";
            AppendJsonString(&line, input);
            line += ",\"position\":" + std::to_string(segment.Offset) + ",\"break\":\"" +
                    BreakName(segment.Break) + "\",\"text\":";
            // JSON does not pass through TextOut, so U+FFFD is dropped here, before quoting. Five
            // bytes "x", EF BF BD, "y" become "xy".
            if (options.Omit) {
                text.clear();
                for (size_t at = 0; at < segment.Length;) {
                    if (segment.Length - at >= 3 && std::memcmp(segment.Text + at, "\xEF\xBF\xBD", 3) == 0) {
                        at += 3;
                    } else {
                        text.push_back(segment.Text[at++]);
                    }
                }
                AppendJsonString(&line, text);
            } else {
                AppendJsonString(&line, segment.Text, segment.Length);
            }
            // Only the last segment carries the count, because replacements can still be added
            // until then; it is fetched afresh, as info dates from before the reading.
            if (segment.Break == UT_BREAK_END) {
                UTTextInfo last{};
                UTTextGetInfo(reader, &last);
                line += ",\"replacements\":" + std::to_string(last.Replacements);
            }
            line += "}\n";
            sink->Write(line);
        }
    } else {
        // --info and the trace read everything and write no text.
        UTTextSegment segment{};
        while (!sink->Failed() && (status = UTTextNext(reader, &segment)) == 1) {
        }
    }
    // Refreshes the copy taken after opening, so that the report and the notes below use the final
    // counts. The reader must still be open.
    UTTextGetInfo(reader, &info);
    // Tested before status, which is not negative when it was the encoder that stopped the loop.
    if (out.Failed) {
        AddNote(&result, input + ": " + encoder.Failure() +
                             " (-c, //TRANSLIT or //IGNORE go on without it)");
        UTTextClose(reader);
        return result;
    }
    if (status < 0) {
        AddNote(&result, input + ": " + UTLastError());
        UTTextClose(reader);
        return result;
    }
    // The report is written only now because it includes counts that need the whole input read. A
    // null guess tells both writers that the reader had none.
    if (options.Info) {
        sink->Write(options.OutputFormat == Format::Json ? InfoJson(input, info, guessed ? &guess : nullptr)
                                                        : InfoBlock(input, info, guessed ? &guess : nullptr));
    }
    UTTextClose(reader);
    result.Replacements = info.Replacements;
    if (info.Replacements > 0) {
        AddNote(&result, input + ": " + ReplacementWords(info) + (options.Omit ? " omitted" : " became U+FFFD"));
        // With Strict a single replacement fails the file: Converted stays false although all the
        // text has already been written to the sink.
        if (options.Strict) {
            return result;
        }
    }
    // The name is cut at the first "//", so "latin1//TRANSLIT" is reported as "latin1"; a name
    // without a suffix is kept whole.
    if (encoder.Omitted() > 0) {
        AddNote(&result, input + ": " + std::to_string(encoder.Omitted()) +
                             (encoder.Omitted() == 1 ? " character" : " characters") + " not in " +
                             options.ToCode.substr(0, options.ToCode.find("//")) + " omitted");
    }
    result.Converted = true;
    return result;
}
