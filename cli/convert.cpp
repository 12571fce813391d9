#include "convert.h"

#include "flushing_input.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

const char *BreakName(uint16_t type)
{
    switch (type) {
    case UT_BREAK_PARAGRAPH: return "paragraph";
    case UT_BREAK_END: return "end";
    default: return "limit";
    }
}

void AppendJsonString(std::string *out, const char *text, size_t length)
{
    out->push_back('"');
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out->append("\\\""); break;
        case '\\': out->append("\\\\"); break;
        case '\n': out->append("\\n"); break;
        case '\t': out->append("\\t"); break;
        case '\f': out->append("\\f"); break;
        case '\r': out->append("\\r"); break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out->append(escape);
            } else {
                out->push_back(static_cast<char>(c));
            }
        }
    }
    out->push_back('"');
}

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

std::string InfoBlock(const std::string &input, const UTTextInfo &info)
{
    UTFileTypeInfo type{0, "?", "", "?", 0};
    UTFindFileType(std::to_string(info.FileType).c_str(), &type);
    std::string block = "file: " + input + "\n";
    block += "type: " + std::to_string(info.FileType) + " " + type.Name + " (" +
             type.Description + ")\n";
    block += "requested: " + CharSetName(info.Requested);
    if (info.Guessed) {
        block += std::string(" (guessed from the content: ") +
                 (info.GuessName[0] != '\0' ? info.GuessName : "nothing seen") + ")";
    }
    block += "\nreported: " + CharSetName(info.Reported) + "\n";
    block += std::string("decoder: ") + info.Decoder + "\n";
    block += std::string("detected: ") + info.Detected + "\n";
    block += std::string("right-to-left: ") + (info.RightToLeft == 1 ? "yes" : "no") + "\n";
    block += "segments: " + std::to_string(info.Segments) + "\n";
    block += "replacements: " + std::to_string(info.Replacements) + "\n";
    return block;
}

struct TraceTarget {
    OutputSink *Sink;
};

void WriteTraceLine(const char *line, void *user)
{
    OutputSink *sink = static_cast<TraceTarget *>(user)->Sink;
    sink->Write(line, std::strlen(line));
    sink->Write("\n", 1);
}

}  // namespace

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
    if (sink->Live()) {
        file = FlushBeforeEachRead(file, sink);
    }
    TraceTarget trace{sink};
    UTTextOptions readerOptions{};
    readerOptions.Flags = UT_TEXT_OWN_FILE;
    if (options.OutputFormat == Format::Text && !sink->Live()) {
        readerOptions.Flags |= UT_TEXT_BATCH;
    }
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
    int32_t status = 0;
    if (!options.Info && options.OutputFormat == Format::Text) {
        // Straight from the reader's text into the sink's buffer (UTTextReadText would copy
        // each byte once more on the way).
        UTTextSegment segment{};
        while (!sink->Failed() && (status = UTTextNext(reader, &segment)) == 1) {
            sink->Write(segment.Text, segment.Length);
            if (segment.Break == UT_BREAK_PARAGRAPH) {
                sink->Write("\n", 1);
            }
        }
    } else if (!options.Info && options.OutputFormat == Format::Json) {
        std::string line;
        UTTextSegment segment{};
        while (!sink->Failed() && (status = UTTextNext(reader, &segment)) == 1) {
            line = "{\"file\":";
            AppendJsonString(&line, input.data(), input.size());
            line += ",\"position\":" + std::to_string(segment.Offset) + ",\"break\":\"" +
                    BreakName(segment.Break) + "\",\"text\":";
            AppendJsonString(&line, segment.Text, segment.Length);
            if (segment.Break == UT_BREAK_END) {
                UTTextInfo info{};
                UTTextGetInfo(reader, &info);
                line += ",\"replacements\":" + std::to_string(info.Replacements);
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
    UTTextInfo info{};
    UTTextGetInfo(reader, &info);
    if (status < 0) {
        result.Message = input + ": " + UTLastError();
        UTTextClose(reader);
        return result;
    }
    if (options.Info) {
        sink->Write(InfoBlock(input, info));
    }
    UTTextClose(reader);
    result.Replacements = info.Replacements;
    if (info.Replacements > 0) {
        UTCharSetInfo charset{};
        const std::string name =
            UTFindCharSetId(info.Reported, &charset) == UT_OK ? charset.Name : CharSetName(info.Reported);
        result.Message = input + ": " + std::to_string(info.Replacements) +
                         (info.Replacements == 1 ? " value" : " values") + " not defined in " +
                         name + " became U+FFFD";
        if (options.Strict) {
            return result;
        }
    }
    result.Converted = true;
    return result;
}
