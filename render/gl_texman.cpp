// Texture manager: the table of every uploaded texture with its CRC cache, resampling
// to power-of-two sizes, mip levels, filters, and the one image search of the program.
#include "render/gl_texman.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "render/png_loader.h"
#include "render/render.h"

// Turns named image files or raw pixel blocks into GL textures. A name goes through
// GL_LoadImageRGBA, which picks a reader; the reader passes the file's bytes to a decoder, which
// returns malloc'd RGBA and sets image_width and image_height. GL_LoadTexture then looks the
// identifier up in gltextures and, on a miss, takes the next number, binds it and uploads the
// pixels, resampled where the size asks for it. Uploads share static scratch buffers and act on
// the bound texture, so they must run one at a time. The filter commands walk the same table to
// change textures already uploaded.
int image_width, image_height;

// Entries 0 to numgltextures - 1 are in use. GL_LoadTexture appends at the end and leaves older
// entries as they are.
gltexture_t gltextures[MAX_GLTEXTURES];
int numgltextures;
// Starts at 1 because 0 is what the loaders return for no texture.
GLuint texture_counter = 1;
// gl_filter_max is also the minifying filter of textures with a single level, so it must not be
// one of the mipmap filters.
int gl_filter_min = GL_LINEAR_MIPMAP_LINEAR, gl_filter_max = GL_LINEAR;

namespace {

int made_up_ids;      // identifiers made for empty ones
int mismatch_ids;     // identifiers of cache mismatches

// 1024 x 1024 words are 4 MB each, too much for a stack frame. GL_ScaledSize keeps both sides
// within MAX_UPLOAD_SIDE, so a scaled image fits.
uint32_t upload_buffer[MAX_UPLOAD_SIDE * MAX_UPLOAD_SIDE];
uint32_t resample_buffer[MAX_UPLOAD_SIDE * MAX_UPLOAD_SIDE];
// Two source rows already stretched to the output width, which therefore may not exceed
// MAX_UPLOAD_SIDE.
uint32_t resample_rows[2][MAX_UPLOAD_SIDE];
// 8-bit pictures become RGBA here; it grows for pictures above 512 x 512.
std::vector<uint32_t> paletted_buffer(512 * 512);

struct texmode_t {
    const char *name;
    // The minimize values differ from row to row, so gl_filter_min alone is enough to find the
    // current mode's name.
    int minimize, maximize;
};
const texmode_t texture_modes[] = {
    {"GL_NEAREST", GL_NEAREST, GL_NEAREST},
    {"GL_LINEAR", GL_LINEAR, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_NEAREST", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_LINEAR", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
};

// Uploads one level; 3 components for solid textures, 4 with alpha.
void GL_UploadLevel(int level, const uint32_t *pixels, int width, int height, bool alpha) {
    // The source format is RGBA in both cases; the component count just tells GL whether to keep
    // the alpha. GL copies the pixels during the call, so the caller may overwrite its buffer at
    // once.
    glTexImage2D(GL_TEXTURE_2D, level, alpha ? 4 : 3, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

// The pixels at the upload size: the caller's own when no resampling is needed.
const uint32_t *GL_ScaleForUpload(const uint32_t *pixels, int width, int height, uint32_t *buffer, int *scaled_width,
                                  int *scaled_height) {
    *scaled_width = GL_ScaledSize(width);
    *scaled_height = GL_ScaledSize(height);
    // The buffer stays untouched here, so the result may be the caller's own memory and lives no
    // longer than that.
    if (*scaled_width == width && *scaled_height == height) return pixels;
    GL_ResampleImage(pixels, width, height, buffer, *scaled_width, *scaled_height);
    return buffer;
}

}  // namespace

// Doubles from 2 until the side is covered or the fixed cap is reached: 300 gives 512, 1 gives 2
// and 5000 gives 1024.
int GL_ScaledSize(int size) {
    int scaled = 2;
    while (scaled < size && scaled < MAX_UPLOAD_SIDE) scaled <<= 1;
    // a cap below 1 (typed by a user, or no GL to ask) leaves the fixed cap alone
    int cap = (int)gl_max_size.value;
    // The user's cap can only lower the size; with gl_max_size at 256, a side of 300 goes from 512
    // down to 256.
    if (cap >= 1 && scaled > cap) scaled = cap;
    if (scaled > MAX_UPLOAD_SIDE) scaled = MAX_UPLOAD_SIDE;
    return scaled;
}

// Walks the source in 16.16 fixed point and blends neighbouring texels. Stretching 2 texels to 4
// gives a step of 0x8000 and positions 0, 0.5, 1 and 1.5: the first two outputs blend texels 0 and
// 1, the last two copy texel 1. out_width must not be zero.
void GL_ResampleRow(const uint32_t *in, uint32_t *out, int in_width, int out_width) {
    // Widened to 64 bits before the shift. The division rounds down, so the last position stays
    // below in_width and in[i] is inside the row.
    const uint32_t step = (uint32_t)(((int64_t)in_width << 16) / out_width);
    uint32_t position = 0;
    for (int x = 0; x < out_width; x++, position += step) {
        int i = (int)(position >> 16);
        // The last source texel has no right neighbour to blend with and is copied as it is.
        if (i < in_width - 1) {
            const byte *a = (const byte *)&in[i], *b = (const byte *)&in[i + 1];
            byte *dest = (byte *)&out[x];
            int fraction = (int)(position & 0xFFFF);
            for (int c = 0; c < 4; c++) dest[c] = (byte)(a[c] + (((b[c] - a[c]) * fraction) >> 16));
        } else {
            out[x] = in[i];
        }
    }
}

// The same fixed-point walk down the image, blending two stretched rows for each output row. The
// rows are kept between steps, so enlarging does not stretch a source row again for every output
// row that uses it. The static row buffers make this unfit for nested or parallel calls.
void GL_ResampleImage(const uint32_t *in, int in_width, int in_height, uint32_t *out, int out_width,
                      int out_height) {
    uint32_t *first = resample_rows[0], *second = resample_rows[1];
    int first_row = -1, second_row = -1;   // the source rows the buffers hold
    const uint32_t step = (uint32_t)(((int64_t)in_height << 16) / out_height);
    uint32_t position = 0;
    for (int y = 0; y < out_height; y++, position += step) {
        int row = (int)(position >> 16);
        uint32_t *dest = out + (size_t)y * out_width;
        if (row < in_height - 1) {
            if (first_row != row) {
                // Moving down by one source row turns the old lower row into the new upper one.
                // Swapping the pointers saves a resample; second_row then still equals row, so the
                // next test refills the lower buffer.
                if (second_row == row) {
                    uint32_t *t = first;
                    first = second;
                    second = t;
                } else {
                    GL_ResampleRow(in + (size_t)row * in_width, first, in_width, out_width);
                }
                first_row = row;
            }
            if (second_row != row + 1) {
                GL_ResampleRow(in + (size_t)(row + 1) * in_width, second, in_width, out_width);
                second_row = row + 1;
            }
            int fraction = (int)(position & 0xFFFF);
            const byte *a = (const byte *)first, *b = (const byte *)second;
            byte *d = (byte *)dest;
            for (int i = 0; i < out_width * 4; i++) d[i] = (byte)(a[i] + (((b[i] - a[i]) * fraction) >> 16));
        } else {
            // On the last source row there is nothing below to blend with, so the stretched row is
            // copied whole.
            if (first_row != row) {
                GL_ResampleRow(in + (size_t)row * in_width, first, in_width, out_width);
                first_row = row;
            }
            memcpy(dest, first, (size_t)out_width * 4);
        }
    }
}

// Every output byte is the mean of its 2 x 2 block; a side already at 1 is not halved,
// so a 1-texel-wide level never reads into the next row.
void GL_HalveImage(byte *pixels, int width, int height) {
    // Halving rounds down, so an odd side loses its last column or row: 5 x 3 becomes 2 x 1.
    const int out_width = width > 1 ? width / 2 : 1, out_height = height > 1 ? height / 2 : 1;
    const size_t row = (size_t)width * 4;
    // Works in place. The output is packed from the start of the buffer and never gets ahead of
    // the block being read, so no source texel is overwritten before its use.
    byte *out = pixels;
    for (int y = 0; y < out_height; y++) {
        const byte *in = pixels + (size_t)(height > 1 ? 2 * y : y) * row;
        for (int x = 0; x < out_width; x++, out += 4) {
            const byte *p = in + (size_t)(width > 1 ? 2 * x : x) * 4;
            for (int c = 0; c < 4; c++) {
                if (width > 1 && height > 1) out[c] = (byte)((p[c] + p[c + 4] + p[row + c] + p[row + c + 4]) >> 2);
                else if (width > 1) out[c] = (byte)((p[c] + p[c + 4]) >> 1);
                else if (height > 1) out[c] = (byte)((p[c] + p[row + c]) >> 1);
                else out[c] = p[c];
            }
        }
    }
}

// Sends level 0 and then each halved copy down to 1 x 1, because GL treats a texture with a mipmap
// filter as incomplete when a level is missing. An 8 x 2 image gives 8 x 2, 4 x 1, 2 x 1 and 1 x
// 1.
void GL_UploadMipmapped(const uint32_t *pixels, int width, int height, bool alpha) {
    int scaled_width = GL_ScaledSize(width), scaled_height = GL_ScaledSize(height);
    // Even a fitting image is copied, since GL_HalveImage destroys its input and the caller's
    // pixels are const.
    if (scaled_width == width && scaled_height == height)
        memcpy(upload_buffer, pixels, (size_t)width * height * 4);
    else
        GL_ResampleImage(pixels, width, height, upload_buffer, scaled_width, scaled_height);
    GL_UploadLevel(0, upload_buffer, scaled_width, scaled_height, alpha);
    int level = 0;
    while (scaled_width > 1 || scaled_height > 1) {
        GL_HalveImage((byte *)upload_buffer, scaled_width, scaled_height);
        // Must follow the same rounding as GL_HalveImage, or the next level would be read with the
        // wrong row length.
        scaled_width = scaled_width > 1 ? scaled_width >> 1 : 1;
        scaled_height = scaled_height > 1 ? scaled_height >> 1 : 1;
        GL_UploadLevel(++level, upload_buffer, scaled_width, scaled_height, alpha);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl_filter_min);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl_filter_max);
}

void GL_UploadSingleLevel(const uint32_t *pixels, int width, int height, bool alpha) {
    int scaled_width, scaled_height;
    const uint32_t *data = GL_ScaleForUpload(pixels, width, height, resample_buffer, &scaled_width, &scaled_height);
    GL_UploadLevel(0, data, scaled_width, scaled_height, alpha);
    // The minifying filter is gl_filter_max on purpose: with one level uploaded, a mipmap filter
    // would leave the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl_filter_max);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl_filter_max);
}

// Expands palette indices through palette_rgba, so VID_BuildPalette must have filled that table
// first.
void GL_UploadPaletted(const byte *pixels, int width, int height, bool mipmap, bool alpha) {
    const size_t count = (size_t)width * height;
    // Grown before data() is taken, because resizing may move the storage. The buffer keeps its
    // largest size for later pictures.
    if (paletted_buffer.size() < count) paletted_buffer.resize(count);
    uint32_t *rgba = paletted_buffer.data();
    bool transparent = false;
    for (size_t i = 0; i < count; i++) {
        if (pixels[i] == 255) transparent = true;
        rgba[i] = palette_rgba[pixels[i]];
    }
    // Index 255 is the transparent colour. A picture without it is uploaded as solid even when the
    // caller asked for alpha.
    alpha = alpha && transparent;
    if (mipmap) GL_UploadMipmapped(rgba, width, height, alpha);
    else GL_UploadSingleLevel(rgba, width, height, alpha);
}

// Returns the existing number when identifier, CRC and size all match; nothing is uploaded then,
// so the mipmap and alpha arguments of a repeated call have no effect. Returns 0 for a bad size,
// while an unknown pixel format is fatal.
GLuint GL_LoadTexture(const char *identifier, int width, int height, const byte *pixels, bool mipmap, bool alpha,
                      int bytes_per_pixel) {
    if (bytes_per_pixel != 1 && bytes_per_pixel != 4) Sys_Fatal("GL_LoadTexture: unknown bytesperpixel\n");
    // Checked before any multiplication: 8192 x 8192 x 4 is 268435456, which still fits an int.
    if (width < 1 || height < 1 || width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE) {
        Con_Message("GL_LoadTexture: %s has a bad size (%d x %d)\n", identifier, width, height);
        return 0;
    }
    char id[MAX_TEXTURE_ID];
    if (!identifier[0]) {
        Con_Message("GL_LoadTexture: no identifier\n");
        // The counter gives each unnamed picture its own identifier, so two of them are not taken
        // for the same cache entry.
        snprintf(id, sizeof(id), "%s_%i", "argh", made_up_ids++);
    } else {
        // id has the size of the table's field, so a long name is cut before the search just as it
        // is when stored.
        Str_CopyBounded(id, identifier, sizeof(id));
    }
    const uint16_t crc = CRC16_OfBlock(pixels, width * height * bytes_per_pixel);

    for (int i = 0; i < numgltextures; i++) {
        gltexture_t *t = &gltextures[i];
        if (strcmp(t->identifier, id)) continue;
        // The CRC has 16 bits, so the size is compared as well to tell more pictures apart.
        if (t->crc == crc && t->width == width && t->height == height) return t->texnum;
        Con_DevMessage("GL_LoadTexture: cache mismatch\n");
        char renamed[MAX_TEXTURE_ID + 16];
        // Same name but other content: the old entry and its texture stay for whoever holds the
        // number, and this picture goes into a new entry under a numbered name.
        snprintf(renamed, sizeof(renamed), "%s_%i", id, mismatch_ids++);
        Str_CopyBounded(id, renamed, sizeof(id));
        break;
    }

    if (numgltextures == MAX_GLTEXTURES) Sys_Fatal("GL_LoadTexture: too many textures (%d)", MAX_GLTEXTURES);
    gltexture_t *t = &gltextures[numgltextures++];
    Str_CopyBounded(t->identifier, id, sizeof(t->identifier));
    t->texnum = texture_counter++;
    t->crc = crc;
    t->width = width;
    t->height = height;
    t->mipmap = mipmap;
    t->bytes_per_pixel = bytes_per_pixel;
    // A dedicated server has no GL. The entry is recorded and a number returned, but nothing is
    // bound or uploaded.
    if (sys_dedicated) return t->texnum;

    glBindTexture(GL_TEXTURE_2D, t->texnum);
    if (bytes_per_pixel == 1) {
        GL_UploadPaletted(pixels, width, height, mipmap, alpha);
        return t->texnum;
    }
    // texels are read as words: a caller's block that is not word-aligned is copied first
    std::vector<uint32_t> aligned;
    const uint32_t *texels = (const uint32_t *)pixels;
    if ((uintptr_t)pixels & 3) {
        aligned.resize((size_t)width * height);
        memcpy(aligned.data(), pixels, aligned.size() * 4);
        texels = aligned.data();
    }
    if (mipmap) GL_UploadMipmapped(texels, width, height, alpha);
    else GL_UploadSingleLevel(texels, width, height, alpha);
    return t->texnum;
}

// ---- the image search ----

byte *Image_DecodeStream(FILE *file, int length, const char *name, image_decoder_t decode, const char *failure) {
    // Holds the bytes just for the decode and is freed on return, so a decoder must hand back
    // memory of its own.
    std::vector<byte> data;
    // The length is checked before it sizes the buffer; a negative one would turn into a huge
    // size_t.
    bool ok = length >= 0 && length <= IMAGE_MAX_FILE;
    if (ok) {
        data.resize((size_t)length);
        ok = fread(data.data(), 1, (size_t)length, file) == (size_t)length;
    }
    // Closed on both paths before decoding, so neither the caller nor a decoder may touch the file
    // afterwards.
    fclose(file);
    if (!ok) {
        Con_Message(failure, name);
        return nullptr;
    }
    return decode(data.data(), length, name);
}

namespace {

using image_reader_t = byte *(*)(FILE *file, int length, const char *name);

// One step of the search: a place, an extension and the reader for it. The order of the table is
// the order of preference.
struct image_candidate_t {
    bool themed;        // inside the theme folder
    const char *extension;
    image_reader_t reader;
};
// The theme folder's replacements come first, then the bare name.
const image_candidate_t image_search[] = {
    {true, "tga", LoadTGA},      {true, "jpg", LoadJPGRGBA},  {true, "pcx", LoadPCXRGBA},
    {true, "png", PNG_LoadFile}, {false, "tga", LoadTGA},     {false, "pcx", LoadPCXRGBA},
    {false, "png", PNG_LoadFile}, {false, "jpg", LoadJPGRGBA},
};

const char *GL_ThemeFolder(void) {
    // Looked up by name on each call, so a changed setting counts from the next image on; a
    // variable that is not there gives "textures".
    cvar_t *v = Cvar_Lookup("gl_themefolder");
    return v && v->string ? v->string : "textures";
}

}  // namespace

// Stops at the first texel that is not opaque; a fully opaque image is read to its end.
bool GL_HasAlpha(const byte *rgba, int width, int height) {
    const size_t count = (size_t)width * height;
    for (size_t i = 0; i < count; i++)
        if (rgba[i * 4 + 3] != 255) return true;
    return false;
}

// The extension in the name does not matter, since the table supplies its own. Null means either
// that no candidate exists or that the first one found did not decode; in the second case the
// reader reports it, not the message below.
byte *GL_LoadImageRGBA(const char *name, bool complain) {
    char base[MAX_IMAGE_PATH];
    int n = 0;
    // The name ends at its first dot, and '*' becomes '#' for the file system: "*water.tga" is
    // searched as "#water".
    for (; name[n] && name[n] != '.' && n < MAX_IMAGE_PATH - 1; n++) base[n] = name[n] == '*' ? '#' : name[n];
    base[n] = 0;
    // The copy stopped for lack of room, not at the end or a dot. Searching for the cut name could
    // find another image, so the search is skipped.
    const bool too_long = name[n] && name[n] != '.';

    for (const image_candidate_t &c : image_search) {
        if (too_long) break;
        char path[MAX_IMAGE_PATH];
        int written = c.themed ? snprintf(path, sizeof(path), "%s/%s.%s", GL_ThemeFolder(), base, c.extension)
                               : snprintf(path, sizeof(path), "%s.%s", base, c.extension);
        // A path that does not fit drops just this candidate; the bare name may still fit where
        // the themed one did not.
        if (written < 0 || written >= (int)sizeof(path)) continue;
        FILE *file;
        int length = COM_FindFile(path, nullptr, &file);
        if (!file) continue;
        // the first file found decides, even when it does not decode
        return c.reader(file, length, path);
    }
    if (complain || debug_textures.value) Con_Message("Couldn't load %s.tga or .pcx\n", base);
    return nullptr;
}

// Transparency is taken from the pixels, not from the caller: one texel with alpha below 255 makes
// it a four-component texture.
GLuint GL_LoadTextureFile(const char *name, bool complain, bool mipmap) {
    if (sys_dedicated) return 0;
    byte *pixels = GL_LoadImageRGBA(name, complain);
    if (!pixels) return 0;
    GLuint texnum = GL_LoadTexture(name, image_width, image_height, pixels, mipmap,
                                   GL_HasAlpha(pixels, image_width, image_height), 4);
    // Released here because GL_LoadTexture keeps the CRC and size but not the pixels.
    free(pixels);
    return texnum;
}

// Lacks the dedicated-server exit of GL_LoadTextureFile, so there it still decodes, prints and
// records the texture without uploading.
GLuint GL_LoadTextureFileDump(const char *name, bool complain, bool mipmap) {
    byte *pixels = GL_LoadImageRGBA(name, complain);
    if (!pixels) return 0;
    Con_Message("%s\n", name);
    // at most the image's own texels
    const int count = image_width * image_height < 1024 ? image_width * image_height : 1024;
    char line[256];
    int used = 0;
    for (int i = 0; i < count; i++) {
        // Restarts the text every 32 texels. A full row needs about 130 characters, well inside
        // the buffer.
        if (i % 32 == 0) used = snprintf(line, sizeof(line), "{");
        used += snprintf(line + used, sizeof(line) - (size_t)used, i % 32 == 31 ? "%3i},\n" : "%3i,", pixels[i * 4 + 3]);
        // Prints at a full row and at the last texel. An image of 40 texels gives one row of 32
        // and one of 8, the second ended by the newline added here.
        if (i % 32 == 31 || i == count - 1) Con_Message("%s%s", line, i % 32 == 31 ? "" : "\n");
    }
    GLuint texnum = GL_LoadTexture(name, image_width, image_height, pixels, mipmap,
                                   GL_HasAlpha(pixels, image_width, image_height), 4);
    free(pixels);
    return texnum;
}

// ---- filters ----

void GL_Texturemode_f(void) {
    // Without an argument the command reports the current mode instead of setting one.
    if (Cmd_ArgCount() == 1) {
        for (const texmode_t &m : texture_modes)
            if (m.minimize == gl_filter_min) {
                Con_Message("%s\n", m.name);
                return;
            }
        Con_Message("current filter is unknown???\n");
        return;
    }
    const texmode_t *mode = nullptr;
    for (const texmode_t &m : texture_modes)
        if (!Str_CompareNoCase(m.name, Cmd_ArgAt(1))) mode = &m;
    // An unknown name returns before the globals change, so a typing error leaves the filters
    // alone.
    if (!mode) {
        Con_Message("bad filter name\n");
        return;
    }
    gl_filter_min = mode->minimize;
    gl_filter_max = mode->maximize;
    for (int i = 0; i < numgltextures; i++) {
        // Textures with one level keep the filter they were uploaded with, because the new
        // minifying filter may need mipmaps. The last texture bound by this loop stays bound.
        if (!gltextures[i].mipmap) continue;
        glBindTexture(GL_TEXTURE_2D, gltextures[i].texnum);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl_filter_min);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl_filter_max);
    }
}

void GL_ResetTextures_f(void) {
    for (int i = 0; i < numgltextures; i++) {
        glBindTexture(GL_TEXTURE_2D, gltextures[i].texnum);
        // Bound but not changed: a single-level texture must not get a mipmap filter.
        if (!gltextures[i].mipmap) continue;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl_filter_min);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl_filter_max);
    }
}

// ---- TGA: types 2 and 10 at 24 or 32 bits, rows stored from the bottom up ----

namespace {

// A decoder's last step: the whole image becomes the current one, a short one is dropped
// with the loader's own message.
byte *Image_Finish(byte *out, bool complete, int width, int height, const char *failure, const char *name) {
    if (!complete) {
        free(out);
        Con_Message(failure, name);
        return nullptr;
    }
    // Set on success alone, so a failed decode leaves the size of the previous image in place.
    image_width = width;
    image_height = height;
    return out;
}

constexpr int TGA_HEADER_SIZE = 18;
constexpr int PCX_HEADER_SIZE = 128;
constexpr int PCX_PALETTE_SIZE = 768;
// Limits the stored coordinates, not the size: a maximum of 1024 is accepted and means 1025
// pixels.
constexpr int PCX_MAX_SIDE = 1024;   // x max and y max

// The output place of the file's pixels in order: rows are stored from the bottom up.
struct tga_cursor_t {
    byte *out;
    size_t row;       // offset of the output row being filled (wraps past the top when done)
    int column;
    int width;
    // Returns the place for this pixel and then moves on. For a 2 x 2 image row starts at 8, so
    // the four pixels go to offsets 8, 12, 0 and 4. It must not be called again after the last
    // pixel, when row has wrapped.
    byte *Next(void) {
        byte *dest = out + row + (size_t)column * 4;
        if (++column == width) {
            column = 0;
            row -= (size_t)width * 4;
        }
        return dest;
    }
};

// The file stores blue first and GL wants red first, so the outer two are swapped; 24-bit pixels
// have no alpha and become opaque.
inline void TGA_StorePixel(byte *dest, const byte *p, int bytes) {
    dest[0] = p[2];
    dest[1] = p[1];
    dest[2] = p[0];
    dest[3] = bytes == 4 ? p[3] : 255;
}

}  // namespace

byte *Image_DecodeTGA(const byte *data, int length, const char *name) {
    // Comes before any header byte is read. The fixed offsets below rely on it.
    if (length < TGA_HEADER_SIZE) {
        Con_Message("LoadTGA: %s is truncated\n", name);
        return nullptr;
    }
    const int id_length = data[0], colormap_type = data[1], image_type = data[2];
    const int width = LE_UShort(data + 12), height = LE_UShort(data + 14), pixel_size = data[16];
    // Unsupported kinds go to Host_Error, while bad sizes and short data just print a message and
    // return null.
    if (image_type != 2 && image_type != 10)
        Host_Error("LoadTGA: %s Only type 2 and 10 targa RGB images supported\n", name);
    if (colormap_type != 0 || (pixel_size != 32 && pixel_size != 24))
        Host_Error("LoadTGA: %s Only 32 or 24 bit images supported (no colormaps)\n", name);
    if (width < 1 || height < 1 || width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE) {
        Con_Message("LoadTGA: %s has a bad size (%d x %d)\n", name, width, height);
        return nullptr;
    }
    const int bytes = pixel_size / 8;
    const size_t count = (size_t)width * height;
    // The pixels follow a free-form identification field whose length is the header's first byte.
    const size_t start = (size_t)TGA_HEADER_SIZE + id_length;
    // Zero when the identification field claims more than the file holds; a plain unsigned
    // subtraction would wrap to a huge value.
    const size_t payload = (size_t)length > start ? (size_t)length - start : 0;
    // a run packet covers at most 128 pixels with 1 + bytes bytes: no file holds more
    if ((image_type == 2 && !COM_SpanFits((int64_t)start, (int64_t)count, bytes, length)) || (image_type == 10 && count > payload * 128 / (1 + bytes))) {
        Con_Message("LoadTGA: %s is truncated\n", name);
        return nullptr;
    }
    byte *out = (byte *)malloc(count * 4);
    if (!out) {
        Con_Message("LoadTGA: %s is too large\n", name);
        return nullptr;
    }
    const byte *in = data + start, *end = data + length;
    tga_cursor_t cursor = {out, (size_t)(height - 1) * width * 4, 0, width};
    size_t k = 0;
    if (image_type == 2) {
        // Needs no end test per pixel, because the span of all the pixels was checked above.
        for (; k < count; k++, in += bytes) TGA_StorePixel(cursor.Next(), in, bytes);
    } else {
        while (k < count) {
            if (in >= end) break;
            const int header = *in++;
            // The low seven bits store the run less one: 0x00 means 1 pixel and 0x7F means 128.
            const size_t run = (size_t)(header & 0x7F) + 1;
            if (header & 0x80) {
                if (end - in < bytes) break;
                // One stored pixel fills the whole run. The test on k stops a run that is longer
                // than the rest of the image.
                for (size_t i = 0; i < run && k < count; i++, k++) TGA_StorePixel(cursor.Next(), in, bytes);
                in += bytes;
            } else {
                // packets go on across row ends and stop at the image's end
                const size_t n = run < count - k ? run : count - k;
                // Compares against the pixels still wanted, so surplus length in the last packet
                // does no harm. A break leaves k below count, and Image_Finish then drops the
                // image.
                if ((size_t)(end - in) < n * bytes) break;
                for (size_t i = 0; i < n; i++, k++, in += bytes) TGA_StorePixel(cursor.Next(), in, bytes);
            }
        }
    }
    return Image_Finish(out, k == count, width, height, "LoadTGA: %s is truncated\n", name);
}

byte *LoadTGA(FILE *file, int length, const char *name) {
    return Image_DecodeStream(file, length, name, Image_DecodeTGA, "LoadTGA: couldn't read %s\n");
}

// ---- PCX: 8 bits, run-length coded, the palette in the file's last 768 bytes ----

byte *Image_DecodePCX(const byte *data, int length, const char *name) {
    // The length test stands first, so the header reads after it and the palette pointer below
    // stay inside the data.
    if (length < PCX_HEADER_SIZE + PCX_PALETTE_SIZE || data[0] != 10 || data[1] != 5 || data[2] != 1 || data[3] != 8 ||
        LE_UShort(data + 8) > PCX_MAX_SIDE || LE_UShort(data + 10) > PCX_MAX_SIDE) {
        Con_Message("%s Bad pcx file\n", name);
        return nullptr;
    }
    // The header gives the last column and row, so the size is one more: 319 and 199 mean 320 x
    // 200.
    const int width = LE_UShort(data + 8) + 1, height = LE_UShort(data + 10) + 1;
    const byte *palette = data + length - PCX_PALETTE_SIZE;
    // The pixel data ends where the palette begins, so a short image cannot take palette bytes for
    // pixels.
    const byte *in = data + PCX_HEADER_SIZE, *end = palette;
    const size_t count = (size_t)width * height;
    byte *out = (byte *)malloc(count * 4);
    if (!out) {
        Con_Message("%s Bad pcx file\n", name);
        return nullptr;
    }
    size_t k = 0;
    while (k < count && in < end) {
        int value = *in++, run = 1;
        // Two high bits set mark a run with its length in the low six: 0xC3 0x07 gives three
        // texels of index 7. An index of 0xC0 or above therefore has to be stored as a run, even
        // for one texel.
        if ((value & 0xC0) == 0xC0) {
            if (in >= end) break;
            run = value & 0x3F;
            value = *in++;
        }
        // a run never writes past the image's last texel
        for (; run > 0 && k < count; run--, k++) {
            byte *dest = out + k * 4;
            dest[0] = palette[value * 3];
            dest[1] = palette[value * 3 + 1];
            dest[2] = palette[value * 3 + 2];
            dest[3] = 255;
        }
    }
    return Image_Finish(out, k == count, width, height, "%s Bad pcx file\n", name);
}

byte *LoadPCXRGBA(FILE *file, int length, const char *name) {
    return Image_DecodeStream(file, length, name, Image_DecodePCX, "%s Bad pcx file\n");
}

// ---- JPEG through the IJG library: three components only ----

namespace {

// The library's errors come back here instead of ending the program.
struct jpg_error_t {
    // Must stay the first member: JPG_ErrorExit gets a pointer to it and casts that back to the
    // whole struct.
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// Kept on the heap, so its contents are still well defined after a longjmp back into JPG_Decode.
struct jpg_state_t {
    jpeg_decompress_struct info;
    jpg_error_t error;
    jpeg_source_mgr source;
    const char *name;
    byte *pixels;       // owned until the decode succeeds
};

// The library requires that this does not return. The text is printed first, then the jump makes
// JPG_Decode return false.
void JPG_ErrorExit(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    Con_DevMessage("LoadJPGRGBA: %s\n", text);
    longjmp(((jpg_error_t *)info->err)->jump, 1);
}

// Silences the library's warnings, which would otherwise go to stderr.
void JPG_OutputMessage(j_common_ptr) {}

void JPG_InitSource(j_decompress_ptr) {}
void JPG_TermSource(j_decompress_ptr) {}

// Every byte of the file is in the buffer from the start: asking for more is a truncated file.
boolean JPG_FillInput(j_decompress_ptr info) {
    // ERREXIT ends in JPG_ErrorExit and its jump, so the return below is there to satisfy the
    // signature.
    ERREXIT(info, JERR_INPUT_EOF);
    return FALSE;
}

void JPG_SkipInput(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    jpeg_source_mgr *source = info->src;
    // A marker that claims more bytes than are left is an error; subtracting it would wrap
    // bytes_in_buffer.
    if ((size_t)count > source->bytes_in_buffer) ERREXIT(info, JERR_INPUT_EOF);
    source->next_input_byte += count;
    source->bytes_in_buffer -= (size_t)count;
}

void JPG_StoreRow(jpg_state_t *s, const JSAMPLE *row) {
    const size_t width = s->info.output_width;
    // The library has already advanced output_scanline past the row just read, hence the minus 1.
    byte *dest = s->pixels + (size_t)(s->info.output_scanline - 1) * width * 4;
    for (size_t x = 0; x < width; x++, dest += 4, row += 3) {
        dest[0] = row[0];
        dest[1] = row[1];
        dest[2] = row[2];
        dest[3] = 255;
    }
}

// The library returns here through the jump on any error, so nothing on this frame
// may need cleaning up: the state lives in *s.
bool JPG_Decode(jpg_state_t *s) {
    // The second return, through JPG_ErrorExit, lands here with a nonzero value. s is not changed
    // after this call, so it is still valid then.
    if (setjmp(s->error.jump)) return false;
    jpeg_read_header(&s->info, TRUE);
    if (s->info.num_components != 3) {
        Con_DevMessage("Invalid JPEG Format file %s\n", s->name);
        return false;
    }
    // Checked on the header alone, before the decompressor starts and before the pixels are
    // allocated.
    if (s->info.image_width > (JDIMENSION)IMAGE_MAX_SIDE || s->info.image_height > (JDIMENSION)IMAGE_MAX_SIDE) {
        Con_Message("LoadJPGRGBA: %s is too large\n", s->name);
        return false;
    }
    // Must be set between reading the header and starting, because the start fixes the output
    // format.
    s->info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&s->info);
    if (s->info.output_components != 3) {
        Con_DevMessage("Invalid JPEG Format file %s\n", s->name);
        return false;
    }
    s->pixels = (byte *)malloc((size_t)s->info.output_width * s->info.output_height * 4);
    if (!s->pixels) return false;
    // A row from the library's image pool, released with the decompressor, so an error jump does
    // not leak it.
    JSAMPARRAY row = (*s->info.mem->alloc_sarray)((j_common_ptr)&s->info, JPOOL_IMAGE,
                                                  s->info.output_width * 3, 1);
    while (s->info.output_scanline < s->info.output_height) {
        if (jpeg_read_scanlines(&s->info, row, 1) != 1) return false;
        JPG_StoreRow(s, row[0]);
    }
    jpeg_finish_decompress(&s->info);
    return true;
}

}  // namespace

byte *Image_DecodeJPG(const byte *data, int length, const char *name) {
    // Zeroed memory leaves pixels null, so the free on the failure path does no harm when nothing
    // was allocated.
    jpg_state_t *s = (jpg_state_t *)calloc(1, sizeof(jpg_state_t));
    if (!s) return nullptr;
    s->name = name;
    // The error manager has to be in place before the decompressor is created, because creation
    // reports its errors through it. The source is attached afterwards, since creation clears the
    // struct.
    s->info.err = jpeg_std_error(&s->error.manager);
    s->error.manager.error_exit = JPG_ErrorExit;
    s->error.manager.output_message = JPG_OutputMessage;
    jpeg_create_decompress(&s->info);
    s->source.next_input_byte = data;
    s->source.bytes_in_buffer = (size_t)length;
    s->source.init_source = JPG_InitSource;
    s->source.fill_input_buffer = JPG_FillInput;
    s->source.skip_input_data = JPG_SkipInput;
    s->source.resync_to_restart = jpeg_resync_to_restart;
    s->source.term_source = JPG_TermSource;
    s->info.src = &s->source;

    byte *pixels = nullptr;
    if (JPG_Decode(s)) {
        // Ownership passes to the caller here. The size is read before the decompressor is
        // destroyed.
        pixels = s->pixels;
        image_width = (int)s->info.output_width;
        image_height = (int)s->info.output_height;
    } else {
        free(s->pixels);
    }
    // Runs for success and failure alike, and before s is freed, because the decompressor lives
    // inside it.
    jpeg_destroy_decompress(&s->info);
    free(s);
    return pixels;
}

byte *LoadJPGRGBA(FILE *file, int length, const char *name) {
    return Image_DecodeStream(file, length, name, Image_DecodeJPG, "LoadJPGRGBA: couldn't read %s\n");
}
