// PNG reader: the file's bytes feed libpng through a read callback; palette, grey and
// transparency are expanded to 8-bit RGBA, and only 8-bit images are taken.
#include "render/png_loader.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "core/console.h"
#include "render/gl_texman.h"
#include "render/render.h"

namespace {

// The image being read: its file bytes, the read position and what the header says.
struct pngimage_t {
    const byte *data;
    size_t length;
    size_t position;
    const char *name;
    png_bytep *rows;
    byte *pixels;       // owned until the decode succeeds
    png_uint_32 width, height;
    int bit_depth, color_type, interlace, compression, filter;
};

void PNG_Error(png_structp png, png_const_charp message) {
    pngimage_t *image = (pngimage_t *)png_get_error_ptr(png);
    Con_DevMessage("PNG_LoadFile: %s: %s\n", image->name, message);
    png_longjmp(png, 1);
}

void PNG_Warning(png_structp, png_const_charp) {}

// A request beyond the file's end fails the decode.
void PNG_Read(png_structp png, png_bytep dest, png_size_t count) {
    pngimage_t *image = (pngimage_t *)png_get_io_ptr(png);
    if (count > image->length - image->position) png_error(png, "read past the end of the file");
    memcpy(dest, image->data + image->position, count);
    image->position += count;
}

enum class png_result_e { ok, failed, bad_depth };

constexpr size_t PNG_SIGNATURE_SIZE = 8;
constexpr size_t PNG_CHUNK_FRAME = 12;   // length, type and check around the data

// Every chunk up to the end chunk lies within the file: the library sizes a chunk's buffer
// by what the chunk claims before it finds the file too short.
bool PNG_ChunksFit(const byte *data, size_t length) {
    size_t at = PNG_SIGNATURE_SIZE;
    while (length - at >= PNG_CHUNK_FRAME) {
        const byte *p = data + at;
        const size_t size = (size_t)p[0] << 24 | (size_t)p[1] << 16 | (size_t)p[2] << 8 | p[3];
        if (size > length - at - PNG_CHUNK_FRAME) return false;
        if (!memcmp(p + 4, "IEND", 4)) return true;
        at += PNG_CHUNK_FRAME + size;
    }
    return false;
}

// The library jumps back here on any error, so nothing on this frame may need cleaning
// up: what the decode owns hangs on *image.
png_result_e PNG_Run(png_structp png, png_infop info, pngimage_t *image) {
    if (setjmp(png_jmpbuf(png))) return png_result_e::failed;
    png_set_user_limits(png, IMAGE_MAX_SIDE, IMAGE_MAX_SIDE);
    png_set_sig_bytes(png, 0);
    png_set_read_fn(png, image, PNG_Read);
    png_read_info(png, info);
    png_get_IHDR(png, info, &image->width, &image->height, &image->bit_depth, &image->color_type, &image->interlace,
                 &image->compression, &image->filter);
    // other depths are refused whatever their content: no need to decode them
    if (image->bit_depth != 8) return png_result_e::bad_depth;

    if (image->color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (!(image->color_type & PNG_COLOR_MASK_ALPHA)) png_set_filler(png, 255, PNG_FILLER_AFTER);
    if (image->color_type == PNG_COLOR_TYPE_GRAY || image->color_type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (image->interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const size_t row_bytes = png_get_rowbytes(png, info);
    if (row_bytes != (size_t)image->width * 4 || png_get_channels(png, info) != 4) return png_result_e::failed;
    image->pixels = (byte *)malloc(row_bytes * image->height);
    image->rows = (png_bytep *)malloc(sizeof(png_bytep) * image->height);
    if (!image->pixels || !image->rows) return png_result_e::failed;
    for (png_uint_32 i = 0; i < image->height; i++) image->rows[i] = image->pixels + i * row_bytes;
    png_read_image(png, image->rows);
    png_read_end(png, nullptr);
    return png_result_e::ok;
}

}  // namespace

byte *PNG_Decode(const byte *data, int length, const char *name) {
    static const byte signature[4] = {0x89, 'P', 'N', 'G'};
    if (length < 8 || memcmp(data, signature, 4)) return nullptr;

    pngimage_t image = {};
    image.data = data;
    image.length = (size_t)length;
    image.name = name;
    image.color_type = PNG_COLOR_TYPE_RGB;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &image, PNG_Error, PNG_Warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        if (png) png_destroy_read_struct(&png, nullptr, nullptr);
        Con_Message("Bad png file %s\n", name);
        return nullptr;
    }
    png_result_e result = png_result_e::failed;
    if (PNG_ChunksFit(data, image.length))
        result = PNG_Run(png, info, &image);
    else
        Con_DevMessage("PNG_LoadFile: %s: a chunk runs past the end of the file\n", name);
    png_destroy_read_struct(&png, &info, nullptr);
    free(image.rows);
    if (result == png_result_e::bad_depth) Con_Message("Bad png color depth: %s\n", name);
    if (result != png_result_e::ok) {
        free(image.pixels);
        return nullptr;
    }
    image_width = (int)image.width;
    image_height = (int)image.height;
    return image.pixels;
}

byte *PNG_LoadFile(FILE *file, int length, const char *name) {
    return Image_DecodeStream(file, length, name, PNG_Decode, "Bad png file %s\n");
}
