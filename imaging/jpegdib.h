/* The imaging library KESTRA binds at start-up ("orv32v3c"): JPEG pictures read into bare
 * 24-bit device-independent bitmaps (the 40-byte information header, no colour table, rows
 * bottom-up, each padded to 4 bytes). Two entries:
 *
 *   int rdjpgfiledib(const char* file, int bits, int a, int b, void** handle, int c, int d, int e);
 *   int rdjpgstreamdib(const void* data, long size, int bits, int a, int b, void** handle,
 *                      int c, int d, int e);
 *
 * Both answer 1 with *handle set to a block the caller owns and frees with free(), else 0 with
 * *handle null: a file that cannot be read, data that is no JPEG or is broken, a picture past
 * 64 MB as a bitmap, or bits other than 24. The file name is a path, opened as given. The
 * arguments a to e are kept for the callers' sake and not used. */
#ifndef JPEGDIB_H
#define JPEGDIB_H

#ifdef __cplusplus
extern "C" {
#endif

int rdjpgfiledib(const char* file, int bits, int a, int b, void** handle, int c, int d, int e);
int rdjpgstreamdib(const void* data, long size, int bits, int a, int b, void** handle, int c, int d, int e);

#ifdef __cplusplus
}
#endif

#endif
