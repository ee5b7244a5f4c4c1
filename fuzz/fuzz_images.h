// Shared piece of the image reader fuzz targets: a started core where fatal and host
// errors come back as exceptions, and one decode of the input through a reader.
#pragma once

#include <cstdlib>

#include "fuzz/fuzz_common.h"
#include "render/gl_texman.h"
#include "render/png_loader.h"
#include "render/render.h"
#include "tests/support/image_writer.h"

inline void Fuzz_StartImages(void) {
    Fuzz_StartCore({}, 16 << 20);
    sys_dedicated = 1;   // a host error is fatal there, and the hook turns it into an exception
}

inline void Fuzz_DecodeImage(byte *(*decode)(const byte *, int, const char *), const uint8_t *data, size_t size) {
    if (size > (size_t)IMAGE_MAX_FILE) return;
    try {
        byte *pixels = decode(data, (int)size, "fuzz");
        // every pixel the reader claims is readable
        if (pixels) {
            volatile uint32_t sum = 0;
            const size_t bytes = (size_t)image_width * image_height * 4;
            for (size_t i = 0; i < bytes; i += 61) sum = sum + pixels[i];
            sum = sum + pixels[bytes - 1];
        }
        free(pixels);
    } catch (const test_fatal_t &) {
    } catch (const host_abort_t &) {
    }
}
