/* Reads a whole bitmap file into memory: the programs below hand its parts to the libraries. */
#ifndef BITMAP_FILE_H
#define BITMAP_FILE_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct BitmapFile {
    uint8_t* bytes;
    long size;
    int32_t width, height, bitCount;
    uint32_t pixelOffset;
} BitmapFile;

static int32_t littleEndian32(const uint8_t* p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

/* Returns 0 and fills file, or -1 when the file is not an uncompressed bitmap with its rows. */
static int readBitmapFile(const char* path, BitmapFile* file) {
    FILE* f = fopen(path, "rb");
    memset(file, 0, sizeof *file);
    if (f == NULL) return -1;
    if (fseek(f, 0, SEEK_END) == 0) file->size = ftell(f);
    rewind(f);
    if (file->size >= 54) file->bytes = malloc((size_t)file->size);
    if (file->bytes == NULL || fread(file->bytes, 1, (size_t)file->size, f) != (size_t)file->size) {
        fclose(f);
        free(file->bytes);
        return -1;
    }
    fclose(f);
    file->width = littleEndian32(file->bytes + 18);
    file->height = littleEndian32(file->bytes + 22);
    file->bitCount = file->bytes[28] | file->bytes[29] << 8;
    file->pixelOffset = (uint32_t)littleEndian32(file->bytes + 10);
    const long stride = ((long)file->bitCount * file->width + 31) / 32 * 4;
    if (memcmp(file->bytes, "BM", 2) != 0 || file->width <= 0 || file->height <= 0 ||
        littleEndian32(file->bytes + 30) != 0 || file->pixelOffset > (uint32_t)file->size ||
        (file->size - (long)file->pixelOffset) / stride < file->height) {
        free(file->bytes);
        return -1;
    }
    return 0;
}

#endif
