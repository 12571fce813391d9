// Opening a stream: the file to read, the reader, detection and the character set.
#include "charset/charset_registry.h"
#include "charset/encoding_detection.h"
#include "filter/filter_proc.h"
#include "input/buffered_input.h"

namespace {

// The object the stream reads: the one the host hands out through GetInfo codes 4 and
// 10, or else the one it passed. A host that answers 0 to code 10 without handing out an
// object has handed out none: the stream reads the one it passed.
HostFile *StreamObject(HostFile *file)
{
    HostFile *other = nullptr;
    if (file->GetInfo(file, TF_FILE_INFO_HAS_STREAM_OBJECT, nullptr) == 0 &&
        file->GetInfo(file, TF_FILE_INFO_STREAM_OBJECT, &other) == 0 && other != nullptr) {
        return other;
    }
    return file;
}

// The request that stands for the file type.
CharSetId SettleRequest(uint16_t fileType, OpenCharSetInfo *info)
{
    switch (fileType) {
    case TF_FILE_EBCDIC_TEXT:
    case TF_FILE_UNICODE:
    case TF_FILE_UTF8:
        info->Requested = UTCharSetFromFileID(fileType);
        break;
    case TF_FILE_UNIDENTIFIED:
        if (info->Requested == TF_CHARSET_NONE) {
            info->Requested = info->Reported;
        }
        break;
    default:
        break;
    }
    return info->Requested;
}

// Fixes the stream character set, the flags and the double-byte set in force from the
// request R, and reports the character set of what will be delivered.
void SelectCharSet(CharSetId request, OpenCharSetInfo *info, FilterProc *proc)
{
    const uint16_t traits = CharSetTraits(request);
    StreamSave &save = proc->Save;
    if (traits & kTraitUtf8) {
        proc->StreamCharSet = TF_CHARSET_UTF8;
        info->Reported = TF_CHARSET_UTF16;
    } else if (traits & kTraitUtf16) {
        proc->StreamCharSet = TF_CHARSET_UTF16;
        info->Reported = TF_CHARSET_UTF16;
        save.EncodingFlags = TF_ENCODING_TWO_BYTE_UNICODE;
        if (traits & kTraitBigEndian) {
            save.EncodingFlags |= TF_ENCODING_BIG_ENDIAN;
        }
    } else {
        proc->StreamCharSet = request;
        info->Reported = request;
        if (traits & kTraitDoubleByte) {
            save.DoubleByteCharSet = request;
        }
        if (traits & kTraitEbcdic) {
            save.EncodingFlags = TF_ENCODING_EBCDIC;
        }
    }
}

}  // namespace

extern "C" uint16_t VwStreamOpen(HostFile *file, uint16_t fileType, void *, OpenCharSetInfo *info,
                                 FilterProc *proc)
{
    StreamSave &save = proc->Save;
    save.EncodingFlags = 0;
    save.TwoByteMode = 0;
    ReleaseStreamReader(proc);

    BufferedInput *reader = CreateBufferedInput(StreamObject(file));
    if (reader == nullptr) {
        return TF_STATUS_FAILED;
    }
    proc->Reader = reader;
    save.Input.Reader = reader;
    SeekBufferedInput(reader, 0);
    save.DoubleByteCharSet = TF_CHARSET_NONE;

    if (info != nullptr) {
        if (DetectEncoding(info, proc) == 1) {
            proc->StreamCharSet = (save.EncodingFlags & TF_ENCODING_TWO_BYTE_UNICODE)
                                      ? TF_CHARSET_UTF16
                                      : TF_CHARSET_UTF8;
            info->Reported = TF_CHARSET_UTF16;
        } else {
            SelectCharSet(SettleRequest(fileType, info), info, proc);
        }
    }

    SetSavedPosition(save, ReaderPosition(reader));
    save.PreviousCodeUnit = 0;
    save.Input.StateBits = 0;
    return 0;
}
