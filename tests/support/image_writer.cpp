// Image files of our own for tests: TGA, PCX, PNG and JPEG writers, and reference
// decoders over the bare libraries.
#include "tests/support/image_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace {

// Makes image files in memory from known pixels, and decodes PNG and JPEG through libpng and
// libjpeg so results can be checked against those libraries. Kit_TestImage supplies a repeatable
// RGBA picture that the TGA, PNG and JPEG writers accept, while the PCX writer takes palette
// indices. TGA and PCX are coded by hand, with Put16 giving the low byte first as TGA needs. The
// reference decoders return false on a library error and otherwise fill a four-channel image, rows
// from the top.
void Put16(std::string &s, int v) {
    s.push_back((char)(v & 0xff));
    s.push_back((char)((v >> 8) & 0xff));
}

}  // namespace

KitImage Kit_TestImage(int width, int height, int seed, bool with_alpha) {
    KitImage image;
    image.width = width;
    image.height = height;
    image.rgba.resize((size_t)width * height * 4);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint8_t *p = &image.rgba[((size_t)y * width + x) * 4];
            // The values wrap at 256, so with seed 0 the red at x 20 is 340 - 256 = 84. The seed
            // shifts only red and green.
            p[0] = (uint8_t)(x * 17 + seed);
            p[1] = (uint8_t)(y * 29 + seed);
            p[2] = (uint8_t)((x ^ y) * 7);
            p[3] = with_alpha ? (uint8_t)((x + y) * 13) : 255;
        }
    return image;
}

// Writes the fixed 18 bytes of a TGA header. Type, colour map type and depth are not checked, so a
// test can ask for combinations that Kit_TgaBytes does not produce.
std::string Kit_TgaHeader(int width, int height, int type, int colormap_type, int bits) {
    std::string s;
    s.push_back(0);                     // identification length
    s.push_back((char)colormap_type);
    s.push_back((char)type);
    Put16(s, 0);                        // colour map index, length, entry size
    Put16(s, 0);
    s.push_back(0);
    Put16(s, 0);                        // origin
    Put16(s, 0);
    Put16(s, width);
    Put16(s, height);
    s.push_back((char)bits);
    // Only the alpha bit count is ever set here. The bit for a top-down image stays clear, which
    // matches the bottom row first order of Kit_TgaBytes.
    s.push_back(bits == 32 ? 8 : 0);    // attributes: alpha bits
    return s;
}

std::string Kit_TgaBytes(const KitImage &image, int bits, bool rle) {
    std::string s = Kit_TgaHeader(image.width, image.height, rle ? 10 : 2, 0, bits);
    // Meant for 24 or 32 bits: a pixel gets a fourth byte only at 32, and three otherwise.
    const int bytes = bits / 8;
    // the file's pixel order: bottom row first
    std::vector<std::string> pixels;
    for (int y = image.height - 1; y >= 0; y--)
        for (int x = 0; x < image.width; x++) {
            const uint8_t *p = &image.rgba[((size_t)y * image.width + x) * 4];
            // TGA stores blue first, so red and blue trade places.
            std::string px = {(char)p[2], (char)p[1], (char)p[0]};
            if (bytes == 4) px.push_back((char)p[3]);
            pixels.push_back(px);
        }
    if (!rle) {
        for (const std::string &px : pixels) s += px;
        return s;
    }
    size_t i = 0;
    while (i < pixels.size()) {
        size_t run = 1;
        while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i]) run++;
        if (run > 1) {
            // The top bit marks a run and the low seven hold the count less one, hence the limit
            // of 128: five equal pixels give 0x84 and one pixel. Runs may cross from one row to
            // the next, as pixels is a single list.
            s.push_back((char)(0x80 | (run - 1)));
            s += pixels[i];
            i += run;
            continue;
        }
        // Starts at 1 because pixel i is known to differ from the next or to be the last. For A B
        // C C it stops at 2, writes 0x01 A B and leaves the pair to the run branch.
        size_t raw = 1;   // up to the next pair of equal pixels
        while (i + raw < pixels.size() && raw < 128 &&
               !(i + raw + 1 < pixels.size() && pixels[i + raw] == pixels[i + raw + 1]))
            raw++;
        s.push_back((char)(raw - 1));
        for (size_t k = 0; k < raw; k++) s += pixels[i + k];
        i += raw;
    }
    return s;
}

std::string Kit_PcxBytes(int width, int height, const std::vector<uint8_t> &indices,
                         const std::array<uint8_t, 768> &palette) {
    std::string s(128, '\0');
    s[0] = 10;
    s[1] = 5;
    s[2] = 1;
    s[3] = 8;
    auto put = [&](size_t at, int v) {
        s[at] = (char)(v & 0xff);
        s[at + 1] = (char)((v >> 8) & 0xff);
    };
    // PCX stores the last column and row, not the size, so a width of 16 is written as 15.
    put(8, width - 1);
    put(10, height - 1);
    put(12, 72);
    put(14, 72);
    s[65] = 1;          // planes
    put(66, width);     // bytes per line
    put(68, 1);
    for (int y = 0; y < height; y++) {
        int x = 0;
        while (x < width) {
            uint8_t v = indices[(size_t)y * width + x];
            int run = 1;
            while (x + run < width && run < 63 && indices[(size_t)y * width + x + run] == v) run++;
            // A byte with both top bits set is a count, which leaves six bits and a limit of 63. A
            // lone value of 0xC0 or above therefore needs a count of 1: 0xC5 becomes C1 C5, while
            // a lone 0x07 stays one byte. Runs end with their row.
            if (run > 1 || (v & 0xC0) == 0xC0) s.push_back((char)(0xC0 | run));
            s.push_back((char)v);
            x += run;
        }
    }
    // Marker and palette are the last 769 bytes, so a reader can find them from the end of the
    // file.
    s.push_back(12);    // the palette marker
    s.append((const char *)palette.data(), palette.size());
    return s;
}

namespace {

// libpng hands over the file in pieces, and each is appended to the string registered as the io
// pointer.
void PngAppend(png_structp png, png_bytep data, png_size_t length) {
    std::string *out = (std::string *)png_get_io_ptr(png);
    out->append((const char *)data, length);
}
// Must exist although it does nothing: given a null flush, libpng uses its own, which would take
// the string pointer for a FILE.
void PngFlush(png_structp) {}

}  // namespace

std::string Kit_PngBytes(const KitPng &spec) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so a spec it refuses yields an empty string.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(png, &out, PngAppend, PngFlush);
    png_set_IHDR(png, info, (png_uint_32)spec.width, (png_uint_32)spec.height, spec.bit_depth, spec.color_type,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The palette and transparency have to be set before png_write_info, which writes them ahead
    // of the image data.
    if (!spec.palette.empty())
        png_set_PLTE(png, info, (png_const_colorp)spec.palette.data(), (int)spec.palette.size() / 3);
    if (!spec.trns.empty()) png_set_tRNS(png, info, spec.trns.data(), (int)spec.trns.size(), nullptr);
    png_write_info(png, info);
    // The row length comes from the data, so samples must hold whole rows and height must be above
    // 0: 24 bytes over 2 rows give 12 each. The row pointers lead into spec.samples without a
    // copy.
    const size_t row = spec.samples.size() / (size_t)spec.height;
    std::vector<png_bytep> rows((size_t)spec.height);
    for (int y = 0; y < spec.height; y++) rows[(size_t)y] = (png_bytep)spec.samples.data() + (size_t)y * row;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string Kit_PngFromImage(const KitImage &image, bool with_alpha) {
    KitPng spec;
    spec.width = image.width;
    spec.height = image.height;
    spec.color_type = with_alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
    for (size_t i = 0; i < image.rgba.size(); i += 4)
        for (size_t c = 0; c < (with_alpha ? 4u : 3u); c++) spec.samples.push_back(image.rgba[i + c]);
    return Kit_PngBytes(spec);
}

std::string Kit_JpegBytes(const KitImage &image, int quality, bool grey) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // The standard handler ends the process on a fatal error, so there is no failure result to
    // test for.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = (JDIMENSION)image.width;
    info.image_height = (JDIMENSION)image.height;
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row((size_t)image.width * 3);
    while (info.next_scanline < info.image_height) {
        const uint8_t *p = &image.rgba[(size_t)info.next_scanline * image.width * 4];
        // Grey takes the red channel alone, without weighing the three colours, and uses only the
        // first width bytes of row.
        for (int x = 0; x < image.width; x++)
            for (int c = 0; c < (grey ? 1 : 3); c++) row[(size_t)x * (grey ? 1 : 3) + c] = p[x * 4 + c];
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Buffer and size are final only after this call. The library allocated the buffer with
    // malloc, so it is copied into the string and then freed.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out((const char *)buffer, size);
    free(buffer);
    return out;
}

bool Kit_DecodePngReference(const std::string &bytes, KitImage *out) {
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    struct source_t {
        const std::string *bytes;
        size_t at;
    } source = {&bytes, 0};
    png_set_read_fn(png, &source, [](png_structp p, png_bytep dest, png_size_t n) {
        source_t *s = (source_t *)png_get_io_ptr(p);
        // at never passes the size, so the subtraction cannot wrap. png_error jumps away and does
        // not return, so the copy runs only when enough bytes are left.
        if (n > s->bytes->size() - s->at) png_error(p, "past the end");
        memcpy(dest, s->bytes->data() + s->at, n);
        s->at += n;
    });
    // These transforms turn palette, grey and low-depth images into 8-bit RGB, with alpha when the
    // file has transparency. They leave 16-bit samples as they are, which the depth check below
    // refuses.
    png_read_png(png, info, PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_GRAY_TO_RGB, nullptr);
    if (png_get_bit_depth(png, info) != 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const int channels = png_get_channels(png, info);
    out->width = (int)png_get_image_width(png, info);
    out->height = (int)png_get_image_height(png, info);
    // Alpha starts at 255, so a three-channel image comes out opaque. The rows belong to libpng
    // and must be copied before the destroy call.
    out->rgba.assign((size_t)out->width * out->height * 4, 255);
    png_bytepp rows = png_get_rows(png, info);
    for (int y = 0; y < out->height; y++)
        for (int x = 0; x < out->width; x++)
            for (int c = 0; c < channels; c++)
                out->rgba[((size_t)y * out->width + x) * 4 + c] = rows[y][(size_t)x * channels + c];
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

namespace {

// The manager has to stay the first member: libjpeg knows only its address, and error_exit casts
// that back to reach jump.
struct ref_jpeg_error_t {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

}  // namespace

bool Kit_DecodeJpegReference(const std::string &bytes, KitImage *out, int *components) {
    jpeg_decompress_struct info;
    ref_jpeg_error_t error;
    info.err = jpeg_std_error(&error.manager);
    // libjpeg does not expect error_exit to return, so it jumps to the setjmp below, which frees
    // the decoder and gives false.
    error.manager.error_exit = [](j_common_ptr i) { longjmp(((ref_jpeg_error_t *)i->err)->jump, 1); };
    error.manager.output_message = [](j_common_ptr) {};
    jpeg_create_decompress(&info);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_mem_src(&info, (const unsigned char *)bytes.data(), (unsigned long)bytes.size());
    jpeg_read_header(&info, TRUE);
    // Reports the count stored in the file, so a grey JPEG gives 1 although the pixels are asked
    // for as RGB. The pointer may be null.
    if (components) *components = info.num_components;
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out->width = (int)info.output_width;
    out->height = (int)info.output_height;
    out->rgba.assign((size_t)out->width * out->height * 4, 255);
    std::vector<uint8_t> row((size_t)out->width * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        // Taken before the read, because jpeg_read_scanlines moves output_scanline on.
        const size_t y = info.output_scanline;
        jpeg_read_scanlines(&info, rows, 1);
        for (int x = 0; x < out->width; x++)
            for (int c = 0; c < 3; c++) out->rgba[(y * out->width + x) * 4 + c] = row[(size_t)x * 3 + c];
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}
