/*
 * print_text: a small document host to copy from. It opens a file through the host
 * library's file object, reads it with the filter's entry points in their calling order,
 * and prints its text as UTF-8, mapping each value through the character set the filter
 * reported.
 *
 *   print_text FILE [TYPE]        TYPE: a file type number or name (default: utf8-text)
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <textfilter/textfilter-host.h>

struct Output {
    CharSetId charset; /* what the filter reported */
    uint16_t high;     /* a UTF-16 high surrogate waiting for its partner */
};

static void put_code_point(uint32_t c)
{
    if (c < 0x80) {
        putchar((int)c);
    } else if (c < 0x800) {
        putchar((int)(0xC0 | c >> 6));
        putchar((int)(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        putchar((int)(0xE0 | c >> 12));
        putchar((int)(0x80 | (c >> 6 & 0x3F)));
        putchar((int)(0x80 | (c & 0x3F)));
    } else {
        putchar((int)(0xF0 | c >> 18));
        putchar((int)(0x80 | (c >> 12 & 0x3F)));
        putchar((int)(0x80 | (c >> 6 & 0x3F)));
        putchar((int)(0x80 | (c & 0x3F)));
    }
}

static void on_char(uint16_t value, void *user1, void *user2)
{
    struct Output *out = user1;
    uint32_t c = 0xFFFD;
    (void)user2;
    if (out->charset != TF_CHARSET_UTF16) {
        UTMapValue(out->charset, value, &c);
    } else if (value >= 0xD800 && value <= 0xDBFF) {
        out->high = value;
        return;
    } else if (value >= 0xDC00 && value <= 0xDFFF && out->high != 0) {
        c = 0x10000 + ((uint32_t)(out->high - 0xD800) << 10) + (value - 0xDC00);
    } else if (value < 0xD800 || value > 0xDFFF) {
        c = value;
    }
    out->high = 0;
    put_code_point(c);
}

static void on_special_char(uint16_t code, void *user1, void *user2)
{
    (void)user1;
    (void)user2;
    putchar(code == TF_SPECIAL_TAB ? '\t' : code == TF_SPECIAL_PAGE_BREAK ? '\f' : '\n');
}

static uint16_t on_break(uint16_t type, uint32_t zero, void *user1, void *user2)
{
    (void)zero;
    (void)user1;
    (void)user2;
    if (type == TF_BREAK_PARAGRAPH) {
        putchar('\n');
    }
    /* Stop at the end; go on through paragraph ends and segment limits. */
    return type == TF_BREAK_END_OF_INPUT ? TF_BREAK_ANSWER_STOP : 0;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: print_text FILE [TYPE]\n");
        return 2;
    }
    UTFileTypeInfo type;
    if (UTFindFileType(argc > 2 ? argv[2] : "utf8-text", &type) != UT_OK) {
        fprintf(stderr, "print_text: %s\n", UTLastError());
        return 2;
    }
    int32_t error = 0;
    HostFile *file = UTOpenFileHost(argv[1], &error);
    if (file == NULL) {
        fprintf(stderr, "print_text: %s: %s\n", argv[1], strerror(error));
        return 1;
    }

    FilterProc *proc = VwAllocProc();
    FilterProc *address = NULL;
    VwLocalUp(proc, &address, proc);
    struct Output out = {0, 0};
    VwSetSoRtn(TF_OUT_CHAR, (VwRoutine)on_char, proc);
    VwSetSoRtn(TF_OUT_SPECIAL_CHAR, (VwRoutine)on_special_char, proc);
    VwSetSoRtn(TF_OUT_BREAK, (VwRoutine)on_break, proc);
    VwSetUser(&out, NULL, proc);

    OpenCharSetInfo info = {0, 0, UTCharSetFromFileID(type.Id)};
    if (VwStreamOpen(file, type.Id, NULL, &info, proc) != 0) {
        fprintf(stderr, "print_text: out of memory\n");
        return 1;
    }
    out.charset = info.Reported;
    VwStreamSection(NULL, proc);
    VwStreamRead(NULL, proc); /* one read: this host goes on until the end */
    VwStreamClose(NULL, proc);
    VwFreeProc(proc);
    file->Close(file);
    return fflush(stdout) == 0 ? 0 : 1;
}
