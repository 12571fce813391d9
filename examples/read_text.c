/*
 * read_text: a reader host to copy from. It links the host utility library alone, which
 * holds the filter, and prints a file's text as UTF-8 through the text reader.
 *
 *   read_text FILE [TYPE [CHARSET]]   TYPE, CHARSET: a number or a name (default: guessed)
 *
 * Build: cc read_text.c $(pkg-config --cflags --libs textfilter-host)
 */
#include <stdio.h>

#include <textfilter/textfilter-host.h>

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 4) {
        fprintf(stderr, "usage: read_text FILE [TYPE [CHARSET]]\n");
        return 2;
    }
    UTFileTypeInfo type = {0};
    type.Id = TF_FILE_UNIDENTIFIED;
    if (argc > 2 && UTFindFileType(argv[2], &type) != UT_OK) {
        fprintf(stderr, "read_text: %s\n", UTLastError());
        return 2;
    }
    UTCharSetInfo charset = {0};
    if (argc > 3 && UTFindCharSet(argv[3], &charset) != UT_OK) {
        fprintf(stderr, "read_text: %s\n", UTLastError());
        return 2;
    }
    UTTextReader *reader = NULL;
    if (UTTextOpenPath(argv[1], type.Id, charset.Id, NULL, &reader) != UT_OK) {
        fprintf(stderr, "read_text: %s: %s\n", argv[1], UTLastError());
        return 1;
    }
    char buffer[65536];
    size_t length = 0;
    int32_t status;
    while ((status = UTTextReadText(reader, buffer, sizeof buffer, &length)) == 1) {
        fwrite(buffer, 1, length, stdout);
    }
    if (status < 0) {
        fprintf(stderr, "read_text: %s: %s\n", argv[1], UTLastError());
    }
    UTTextClose(reader);
    return status < 0 || fflush(stdout) != 0 ? 1 : 0;
}
