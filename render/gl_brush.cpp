// Brush model loader: BSP version 29 and 30 maps into the world record and its submodels,
// with every lump, index and range checked against the file before it is used.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "client/client.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "core/wad.h"
#include "render/gl_sky.h"
#include "render/gl_scripts.h"
#include "render/gl_texman.h"
#include "render/gl_warp.h"
#include "render/model.h"
#include "render/render.h"

// Set from the version of each accepted file before a lump is read. The readers use it to pick the
// hull boxes and to decide whether face light offsets count bytes or grey samples.
int mod_isbsp30;
// Taken and cleared by Mod_LoadBrushModel, so one nonzero value marks one load as the world. Code
// that wants a later map treated as the world has to set it again first.
int mod_next_brush_is_world = 1;

namespace {

// A 4-byte version followed by 15 pairs of offset and size, 124 bytes in all.
constexpr int BSP_HEADER_SIZE = 4 + 8 * 15;
// Name of 16 bytes, width, height and four mip offsets of 4 bytes each.
constexpr int MIPTEX_SIZE = 40;
// The limit also keeps width * height within an int: 8192 * 8192 is 67108864.
constexpr int MAX_TEXTURE_SIDE = 8192;     // larger textures are refused
// Extents are multiples of 16, so the largest one accepted is 4080, which gives 4080 / 16 + 1 =
// 256 light samples along a side.
constexpr int MAX_SURFACE_EXTENT = 4095;   // lit surfaces
// Units of animation time that one frame lasts; Mod_LinkSequence scales its ranges by it.
constexpr int ANIM_CYCLE = 2;
constexpr int MAX_TREE_DEPTH = 1024;        // recursive walks of nodes and clip nodes
// A trace meets each record of the tree a shared subtree stands for once at most: this
// bounds that tree, and so the work of one trace, where clip nodes are shared.
constexpr int64_t MAX_UNSHARED_RECORDS = 1 << 20;

// The order is that of the header's offset and size pairs, because the loader fills the table by
// position. Reordering these names would make readers take the wrong lump.
enum {
    LUMP_ENTITIES, LUMP_PLANES, LUMP_TEXTURES, LUMP_VERTEXES, LUMP_VISIBILITY, LUMP_NODES, LUMP_TEXINFO,
    LUMP_FACES, LUMP_LIGHTING, LUMP_CLIPNODES, LUMP_LEAFS, LUMP_MARKSURFACES, LUMP_EDGES, LUMP_SURFEDGES,
    LUMP_MODELS, NUM_LUMPS
};

// Hull boxes of the clipping hulls 1-3 by version.
const float HULL_BOXES[2][4][2][3] = {
    {{{0, 0, 0}, {0, 0, 0}}, {{-16, -16, -24}, {16, 16, 32}}, {{-32, -32, -24}, {32, 32, 64}}, {{-16, -16, -24}, {16, 16, 32}}},
    {{{0, 0, 0}, {0, 0, 0}}, {{-16, -16, -36}, {16, 16, 36}}, {{-32, -32, -32}, {32, 32, 32}}, {{-16, -16, -18}, {16, 16, 18}}},
};

// The file being loaded.
struct bspfile_t {
    // Borrowed from the caller of Mod_LoadBrushModel; the readers copy what the model keeps into
    // hunk memory.
    const byte *base;
    int length;
    // Offsets and sizes are checked against the file length before the first reader runs, so
    // Mod_Lump can use them as they are.
    int32_t offset[NUM_LUMPS];
    int32_t size[NUM_LUMPS];
};
// One shared record, overwritten by each load, so two loads must not overlap.
bspfile_t bsp;

// Does not return, so callers go on to use the value they have just tested. It names loadmodel,
// which therefore has to point at the model being loaded.
MV_NORETURN MV_PRINTF(1, 2) void Mod_Fault(const char *format, ...) {
    char text[512];
    COM_FORMAT_ARGS(text, format);
    Sys_Fatal("%s in %s", text, loadmodel->name);
}

// The records of a lump: their count, checked against the record size.
const byte *Mod_Lump(int lump, int record, int *count) {
    // A record size of 1 means plain bytes and skips the remainder test. A 60-byte plane lump with
    // 20-byte records gives a count of 3; 61 bytes would be fatal.
    int32_t size = bsp.size[lump];
    if (record > 1 && size % record) Sys_Fatal("MOD_LoadBmodel: funny lump size in %s", loadmodel->name);
    *count = size / record;
    // Nothing checks the alignment of a lump offset, so the readers fetch fields with the LE_
    // helpers instead of casting this pointer to a struct.
    return bsp.base + bsp.offset[lump];
}

// Zeroed hunk memory for count records; none for an empty lump.
template <typename T>
T *Mod_Alloc(int64_t count, const char *name = nullptr) {
    // Readers store this null along with a zero count, so code using the arrays must go by the
    // count or test the pointer, as Mod_ReadTexinfo does with textures.
    if (count <= 0) return nullptr;
    // The product is taken in 64 bits, and the cap below it guarantees that the cast to int for
    // the hunk loses nothing.
    int64_t bytes = count * (int64_t)sizeof(T);
    if (bytes > 0x40000000) Mod_Fault("Mod_LoadBrushModel: %lld bytes is too large", (long long)bytes);
    return (T *)Hunk_AllocName((int)bytes, name ? name : mod_loadname);
}

// Used here for the debug messages; the result belongs to the cvar or is a literal, so callers
// must not free it.
const char *Mod_ThemeFolder(void) {
    cvar_t *v = Cvar_Lookup("gl_themefolder");
    return v && v->string ? v->string : "textures";
}

// Case matters. Texture names were lowercased by Mod_NewTexture, so the lowercase prefixes used
// below match however the map spelled them.
bool Mod_NameStarts(const char *name, const char *prefix) { return !strncmp(name, prefix, strlen(prefix)); }

// Images from the texture manager and the wad reader are malloc'd; errors may unwind past them.
struct free_deleter_t {
    void operator()(byte *p) const { free(p); }
};
using image_t = std::unique_ptr<byte, free_deleter_t>;

// ---- lumps read first: entities, vertexes, edges, surfedges ----

void Mod_ReadEntities(bool world) {
    int length;
    const byte *in = Mod_Lump(LUMP_ENTITIES, 1, &length);
    // An empty lump leaves the worldspawn keys unparsed, even for the world.
    if (!length) {
        loadmodel->entities = nullptr;
        return;
    }
    // One byte more than the lump, since the file's text need not end in a zero.
    char *text = Mod_Alloc<char>((int64_t)length + 1);
    memcpy(text, in, (size_t)length);
    text[length] = 0;
    loadmodel->entities = text;
    CL_ParseWorldspawnKeys(text, world);
}

// Coordinates are taken unchecked; a NaN among them shows up later, when Mod_ComputeSurfaceExtents
// finds no valid range for a face.
void Mod_ReadVertexes(void) {
    int count;
    const byte *in = Mod_Lump(LUMP_VERTEXES, 12, &count);
    vertex_t *out = Mod_Alloc<vertex_t>(count);
    loadmodel->vertexes = out;
    loadmodel->numvertexes = count;
    for (int i = 0; i < count; i++, in += 12)
        for (int j = 0; j < 3; j++) out[i].position[j] = LE_Float(in + 4 * j);
}

void Mod_ReadEdges(void) {
    int count;
    const byte *in = Mod_Lump(LUMP_EDGES, 4, &count);
    // The extra record stays zeroed, and it makes the array non-null even for an empty lump.
    edge_t *out = Mod_Alloc<edge_t>((int64_t)count + 1);
    loadmodel->edges = out;
    loadmodel->numedges = count;
    for (int i = 0; i < count; i++, in += 4) {
        // Vertex numbers are unsigned 16-bit values, so an upper bound is the whole check. It
        // needs the vertex count, hence the vertexes are read first.
        out[i].v[0] = LE_UShort(in);
        out[i].v[1] = LE_UShort(in + 2);
        if (out[i].v[0] >= loadmodel->numvertexes || out[i].v[1] >= loadmodel->numvertexes)
            Mod_Fault("Mod_ReadEdges: bad vertex number");
    }
}

void Mod_ReadSurfedges(void) {
    int count;
    const byte *in = Mod_Lump(LUMP_SURFEDGES, 4, &count);
    int32_t *out = Mod_Alloc<int32_t>(count);
    loadmodel->surfedges = out;
    loadmodel->numsurfedges = count;
    for (int i = 0; i < count; i++, in += 4) {
        int32_t e = LE_Long(in);
        // INT32_MIN is tested first because its absolute value does not fit an int. The sign gives
        // the direction: e uses edge e from v[0], -e uses the same edge from v[1].
        if (e == INT32_MIN || std::abs(e) >= loadmodel->numedges) Mod_Fault("Mod_ReadSurfedges: bad edge number");
        out[i] = e;
    }
}

// ---- textures ----

struct miptex_view_t {
    const byte *start;   // the miptex header
    int available;       // bytes from the header to the lump's end
    char name[16];
    uint32_t width, height;
    // Measured from the miptex header, not from the lump. A zero first offset means the map
    // carries only the name and size.
    uint32_t offsets[4];
};

// The map's own pixels of the first mip level, or null when the map has none.
const byte *Mod_MiptexPixels(const miptex_view_t &mt) {
    // Mod_ReadTextureLump has already checked the four mip levels against the lump, so a non-null
    // result has width * height readable bytes.
    if (!mt.offsets[0]) return nullptr;
    return mt.start + mt.offsets[0];
}

texture_t *Mod_NewTexture(const miptex_view_t &mt) {
    texture_t *tx = Mod_Alloc<texture_t>(1);
    // Stopping at 15 characters leaves the last byte of the zeroed name as its terminator.
    for (int i = 0; i < 15 && mt.name[i]; i++) {
        char c = mt.name[i];
        tx->name[i] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
    }
    tx->width = (int32_t)mt.width;
    tx->height = (int32_t)mt.height;
    // The script lookup gets the name as the map spells it, not the lowercased copy.
    tx->rscript = Rscript_FindByName(mt.name);
    // -1 stands for no fullbright texture; the zero from the allocation would look like a texture
    // number.
    tx->fullbright_texturenum = -1;
    return tx;
}

// Last resort when no pixels were found. The placeholder's size replaces the map's, and its pixels
// are found by an offset from its own header. Without a placeholder the size becomes 16 by 16 and
// gl_texturenum stays 0.
void Mod_UseNoTexture(texture_t *tx) {
    if (r_notexture) {
        tx->width = r_notexture->width;
        tx->height = r_notexture->height;
        tx->gl_texturenum = GL_LoadTexture("notexture", r_notexture->width, r_notexture->height,
                                           (const byte *)r_notexture + r_notexture->offsets[0], true, false, 1);
    } else {
        tx->width = tx->height = 16;
    }
}

// Sets one flag at most, and is called just for skies that were handed to Sky_InitLayers.
void Mod_SetWeatherFlags(texture_t *tx) {
    if (Mod_NameStarts(tx->name, "skyrain")) tx->skyrain = 1;
    else if (Mod_NameStarts(tx->name, "skylight")) tx->skylight = 1;
    else if (Mod_NameStarts(tx->name, "skysnow")) tx->skysnow = 1;
}

// Tries sources in order: an external image, then the map's own pixels, then the placeholder. An
// external image that is not a sky leaves width and height at the map's values, so a larger
// replacement does not change the size recorded for the texture.
void Mod_TextureBsp29(texture_t *tx, const miptex_view_t &mt) {
    if (debug_textures.value) Con_Message("Loading %s for Z1\n", COM_TempFormat("%s/%s", Mod_ThemeFolder(), tx->name));
    const byte *pixels = Mod_MiptexPixels(mt);
    image_t image(GL_LoadImageRGBA(tx->name, false));
    if (image) {
        // Only a 256 by 128 image is split into sky layers; a sky image of another size is loaded
        // like a normal texture.
        if (Mod_NameStarts(tx->name, "sky") && image_width == 256 && image_height == 128) {
            tx->width = 256;
            tx->height = 128;
            if (!sys_dedicated) Sky_InitLayers(image.get(), 4);
            tx->in_map = 1;
            Mod_SetWeatherFlags(tx);
        } else {
            tx->has_alpha = GL_HasAlpha(image.get(), image_width, image_height);
            tx->gl_texturenum = GL_LoadTexture(tx->name, image_width, image_height, image.get(), true, tx->has_alpha, 4);
        }
        return;
    }
    if (Mod_NameStarts(tx->name, "sky") && mt.width == 256 && mt.height == 128 && pixels) {
        // The last argument is the bytes per pixel: 1 for the map's palette indices here, 4 for
        // the RGBA image above.
        if (!sys_dedicated) Sky_InitLayers(pixels, 1);
        tx->in_map = 1;
        Mod_SetWeatherFlags(tx);
        return;
    }
    if (!pixels) {
        Mod_UseNoTexture(tx);
        return;
    }
    tx->in_map = 1;
    // These flags are set only on the path that uses the map's own pixels, since an external image
    // has returned by now.
    if (Mod_NameStarts(tx->name, "*lava_fx")) tx->lava_fx = 1;
    else if (Mod_NameStarts(tx->name, "*tele_fx")) tx->tele_fx = 1;
    else if (Mod_NameStarts(tx->name, "*waterfx")) tx->waterfx = 1;
    else if (Mod_NameStarts(tx->name, "*no_draw")) tx->no_draw = 1;

    // a private copy: the file's bytes are never changed in place
    int count = (int)(mt.width * mt.height);
    std::vector<byte> copy(pixels, pixels + count);
    // For one particular 32 by 32 picture the last row, at 31 * 32, is copied over the first. The
    // checksum over all 1024 texels leaves other pictures of the same name alone.
    if (!strcmp(tx->name, "shot1sid") && mt.width == 32 && mt.height == 32 && CRC16_OfBlock(copy.data(), 1024) == 65393)
        memcpy(copy.data(), copy.data() + 31 * 32, 32);
    // Names starting with "nofb" opt out of the fullbright pass.
    bool fullbright = strncmp(tx->name, "nofb", 4) && Mod_HasFullbrightTexels(copy.data(), count);
    // The base texture must be loaded before the mask is made, because the loop below overwrites
    // the darker texels of the same copy.
    tx->gl_texturenum = GL_LoadTexture(tx->name, (int)mt.width, (int)mt.height, copy.data(), true, false, 1);
    if (fullbright) {
        // Indices 224 to 255 stay and the rest become 255, so the second texture carries just the
        // fullbright texels.
        for (byte &b : copy)
            if (b < 224) b = 255;
        tx->fullbright_texturenum =
            GL_LoadTexture(COM_TempFormat("fbrm_%s", tx->name), (int)mt.width, (int)mt.height, copy.data(), true, true, 1);
    }

    if (tx->lava_fx || tx->tele_fx || tx->waterfx || tx->no_draw) {
        size_t len = strlen(tx->name);
        // The effect prefixes are 8 characters long, so the digits sit at 8 to 10, and a length
        // above 10 ensures all three exist. "*lava_fx123" gives the colour 25, 50, 75; a 9 gives
        // 225.
        if (len > 10 && tx->name[8] >= '0' && tx->name[8] <= '9') {
            for (int i = 0; i < 3; i++) tx->fx_color[i] = (tx->name[8 + i] - '0') * 25;
            if (debug_textures.value)
                Con_Message("debug: wfx Color: %d , %d, %d\n", tx->fx_color[0], tx->fx_color[1], tx->fx_color[2]);
        } else if (debug_textures.value) {
            Con_Message("debug: wfx mp color found without colorized\n");
        }
    }
    // Textures named "snow..." are drawn without the mask, even if one was just loaded.
    if (Mod_NameStarts(tx->name, "snow")) tx->fullbright_texturenum = -1;
}

// Tries an external image, then pixels embedded in the map, then the wads, then the placeholder. A
// step that yields nothing falls through to the next.
void Mod_TextureBsp30(texture_t *tx, const miptex_view_t &mt) {
    if (debug_textures.value) Con_Message("%s\n", COM_TempFormat("%s/%s", Mod_ThemeFolder(), tx->name));
    image_t image(GL_LoadImageRGBA(tx->name, false));
    if (image) {
        tx->has_alpha = GL_HasAlpha(image.get(), image_width, image_height);
        tx->gl_texturenum = GL_LoadTexture(tx->name, image_width, image_height, image.get(), true, tx->has_alpha, 4);
        return;
    }
    // Set before both loads below, which pass it on. An external image had its alpha judged from
    // its pixels instead.
    if (tx->name[0] == '{') tx->has_alpha = 1;
    if (Mod_MiptexPixels(mt)) {
        // The bytes left in the lump go along because the earlier check covered just the four mip
        // levels, not what may follow them.
        image.reset(W_ExpandWad3Texture(mt.start, mt.available));
        if (image) {
            tx->in_map = 1;
            tx->gl_texturenum = GL_LoadTexture(tx->name, (int)mt.width, (int)mt.height, image.get(), true, tx->has_alpha, 4);
            return;
        }
    }
    // The wad is searched with the map's spelling of the name. Its picture also replaces the map's
    // width and height, unlike an external image.
    image.reset(W_GetTexture(mt.name));
    if (image && image_width > 0 && image_height > 0) {
        tx->width = image_width;
        tx->height = image_height;
        tx->gl_texturenum = GL_LoadTexture(tx->name, image_width, image_height, image.get(), true, tx->has_alpha, 4);
        return;
    }
    Mod_UseNoTexture(tx);
}

// Links the frames of one sequence in a ring, each pointing to the other sequence's first.
void Mod_LinkSequence(texture_t *const *frames, int count, texture_t *other, const char *first_name) {
    for (int j = 0; j < count; j++) {
        texture_t *t = frames[j];
        // A gap in the numbering is fatal: frames 0 and 2 without 1 stop the load here.
        if (!t) Sys_Fatal("Missing frame %i of %s", j, first_name);
        // With four frames the total is 8 and frame 3 covers 6 to 8.
        t->anim_total = count * ANIM_CYCLE;
        t->anim_min = j * ANIM_CYCLE;
        t->anim_max = (j + 1) * ANIM_CYCLE;
        // The last frame wraps to the first, and a lone frame points to itself. So anim_next is
        // non-null for each linked texture, which Mod_LinkAnimations relies on to skip finished
        // ones.
        t->anim_next = frames[(j + 1) % count];
        if (other) t->alternate_anims = other;
    }
}

// Groups textures whose names start with '+' and agree from the third character on. The second
// character is the frame: 0 to 9 in the main sequence, a to j in the alternate one, so "+0lamp",
// "+1lamp" and "+alamp" form one group.
void Mod_LinkAnimations(void) {
    texture_t **textures = loadmodel->textures;
    int count = loadmodel->numtextures;
    for (int i = 0; i < count; i++) {
        texture_t *tx = textures[i];
        if (!tx || tx->name[0] != '+' || tx->anim_next) continue;
        texture_t *anims[10] = {}, *altanims[10] = {};
        int max = 0, altmax = 0;
        // Starting at i is enough, because an earlier member of the group would already have
        // linked this texture.
        for (int j = i; j < count; j++) {
            texture_t *tx2 = textures[j];
            if (!tx2 || tx2->name[0] != '+') continue;
            if (strcmp(tx2->name + 2, tx->name + 2)) continue;
            int num = tx2->name[1];
            // Mod_NewTexture lowercased the name, so letters are raised again for the A to J test.
            if (num >= 'a' && num <= 'z') num -= 'a' - 'A';
            if (num >= '0' && num <= '9') {
                num -= '0';
                // If two textures claim the same frame, the later one takes the place in the ring.
                anims[num] = tx2;
                if (num + 1 > max) max = num + 1;
            } else if (num >= 'A' && num <= 'J') {
                num -= 'A';
                altanims[num] = tx2;
                if (num + 1 > altmax) altmax = num + 1;
            } else {
                Sys_Fatal("Bad animating texture %s", tx->name);
            }
        }
        // altanims[0] can be null here when the alternate sequence lacks its first frame; the next
        // call then stops the load.
        Mod_LinkSequence(anims, max, altmax ? altanims[0] : nullptr, tx->name);
        Mod_LinkSequence(altanims, altmax, max ? anims[0] : nullptr, tx->name);
    }
}

void Mod_ReadTextureLump(bool bsp30) {
    int length;
    const byte *lump = Mod_Lump(LUMP_TEXTURES, 1, &length);
    // Null textures tell Mod_ReadTexinfo to give every record the placeholder.
    loadmodel->textures = nullptr;
    loadmodel->numtextures = 0;
    if (!length) return;
    if (length < 4) Mod_Fault("Mod_ReadTextureLump: bad texture lump");
    int32_t count = LE_Long(lump);
    if (!COM_SpanFits(4, count, 4, length)) Mod_Fault("Mod_ReadTextureLump: bad texture count");
    loadmodel->numtextures = count;
    loadmodel->textures = Mod_Alloc<texture_t *>(count);
    for (int i = 0; i < count; i++) {
        int32_t offset = LE_Long(lump + 4 + 4 * i);
        // -1 marks a texture left out of the map. Its slot stays null, and Mod_ReadTexinfo
        // substitutes the placeholder.
        if (offset == -1) continue;
        // This covers just the 40 header bytes; the pixels are checked once the size is known.
        if (!COM_SpanFits(offset, 1, MIPTEX_SIZE, length)) Mod_Fault("Mod_ReadTextureLump: bad miptex offset");
        miptex_view_t mt;
        mt.start = lump + offset;
        mt.available = length - offset;
        memcpy(mt.name, mt.start, 16);
        // A name filling all 16 bytes has no terminator of its own.
        mt.name[15] = 0;
        mt.width = (uint32_t)LE_Long(mt.start + 16);
        mt.height = (uint32_t)LE_Long(mt.start + 20);
        for (int j = 0; j < 4; j++) mt.offsets[j] = (uint32_t)LE_Long(mt.start + 24 + 4 * j);
        // Multiples of 16 keep the halved sizes of all four mip levels whole. Zero passes this
        // test, so the next one has to refuse it.
        if ((mt.width & 15) || (mt.height & 15)) Host_Error("Texture %s is not 16 aligned", mt.name);
        if (mt.width == 0 || mt.height == 0 || mt.width > MAX_TEXTURE_SIDE || mt.height > MAX_TEXTURE_SIDE)
            Host_Error("Mod_ReadTextureLump: texture %s has a bad size", mt.name);
        // Each level is height rows of width bytes, so a 64 by 32 texture needs 2048, 512, 128 and
        // 32 bytes at its four offsets.
        if (mt.offsets[0]) {
            // every mip level of the map's own pixels lies inside the lump
            for (int k = 0; k < 4; k++) {
                if (!COM_SpanFits(mt.offsets[k], mt.height >> k, mt.width >> k, mt.available))
                    Host_Error("Mod_ReadTextureLump: texture %s is outside the lump", mt.name);
            }
        }
        texture_t *tx = Mod_NewTexture(mt);
        loadmodel->textures[i] = tx;
        if (bsp30) Mod_TextureBsp30(tx, mt);
        else Mod_TextureBsp29(tx, mt);
    }
    // Linking waits until all textures exist, since the frames of a sequence may stand in any
    // order in the lump.
    Mod_LinkAnimations();
}

// ---- light ----

void Mod_ReadLightingBsp29(void) {
    // Prefers a coloured light file beside the map and otherwise spreads the grey lump to RGB.
    // Either way the data ends up with three bytes per sample, which is why Mod_ReadFaces
    // multiplies version 29 light offsets by 3.
    int length;
    const byte *in = Mod_Lump(LUMP_LIGHTING, 1, &length);
    loadmodel->lightdata = nullptr;
    loadmodel->light_size = 0;

    char litname[300];
    // The bound leaves room for ".lit". The name is cut at its first dot, so "maps/start.bsp"
    // becomes "maps/start.lit".
    Str_CopyBounded(litname, loadmodel->name, sizeof(litname) - 4);
    char *dot = strchr(litname, '.');
    if (dot) *dot = 0;
    Str_Append(litname, ".lit");
    // Remembered so that a refused light file can be given back to the hunk.
    int mark = Hunk_LowUsed();
    int lit_length;
    // a light file the hunk has no room for is only a missing colour, not a fatal error
    byte *lit = COM_LoadIntoHunkUpTo(litname, Hunk_LowRoom() - 1, &lit_length);
    if (!lit && lit_length >= 0) Con_Message("%s is too large (%i bytes), ignoring\n", litname, lit_length);
    if (lit) {
        int size = com_filesize;
        // The size is tested first so that the tag and version are read only from a file that
        // holds them.
        if (size >= 8 && !memcmp(lit, "ZLIT", 4)) {
            int32_t version = LE_Long(lit + 4);
            // Beyond its 8 header bytes the file must have three bytes for each byte of the map's
            // lump: a lump of 1000 bytes needs a file of at least 3008.
            if (version == 1 && (int64_t)size - 8 >= 3 * (int64_t)length) {
                Con_DevMessage("%s loaded", litname);
                // The model points into the loaded file just past its header, so this path must
                // not free back to the mark.
                loadmodel->lightdata = lit + 8;
                loadmodel->light_size = size - 8;
                return;
            }
            if (version != 1) Con_Message("Unknown .lit file version (%d)\n", version);
            else Con_Message("Corrupt .lit file (old version?), ignoring\n");
        } else {
            Con_Message("Corrupt .lit file (old version?), ignoring\n");
        }
        // Freed before the grey data is allocated; doing it later would release that data too.
        Hunk_FreeToLowMark(mark);
    }
    if (!length) return;
    byte *rgb = Mod_Alloc<byte>(3 * (int64_t)length, litname);
    for (int i = 0; i < length; i++) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = in[i];
    loadmodel->lightdata = rgb;
    // Fits an int, because Mod_Alloc has already refused anything above its cap.
    loadmodel->light_size = 3 * length;
}

// This version stores RGB already, so the lump is copied unchanged and face offsets count bytes.
void Mod_ReadLightingBsp30(void) {
    int length;
    const byte *in = Mod_Lump(LUMP_LIGHTING, 1, &length);
    loadmodel->lightdata = nullptr;
    loadmodel->light_size = 0;
    if (!length) return;
    byte *out = Mod_Alloc<byte>(length, COM_TempFormat("%s lightmaps", mod_loadname));
    memcpy(out, in, (size_t)length);
    loadmodel->lightdata = out;
    loadmodel->light_size = length;
}

// ---- planes, texinfo, faces ----

void Mod_ReadPlanes(void) {
    int count;
    const byte *in = Mod_Lump(LUMP_PLANES, 20, &count);
    // Room for twice the planes; the second half stays zeroed and numplanes counts just the first.
    plane_t *out = Mod_Alloc<plane_t>(2 * (int64_t)count);
    loadmodel->planes = out;
    loadmodel->numplanes = count;
    for (int i = 0; i < count; i++, in += 20) {
        int bits = 0;
        for (int j = 0; j < 3; j++) {
            out[i].normal[j] = LE_Float(in + 4 * j);
            // Bit j is set when component j is negative: (-0.6, 0, 0.8) gives 1 and (0, -0.6,
            // -0.8) gives 6.
            if (out[i].normal[j] < 0) bits |= 1 << j;
        }
        out[i].dist = LE_Float(in + 12);
        out[i].type = (byte)(LE_Long(in + 16) & 0xff);
        out[i].signbits = (byte)bits;
    }
}

void Mod_ReadTexinfo(void) {
    int count;
    const byte *in = Mod_Lump(LUMP_TEXINFO, 40, &count);
    texinfo_t *out = Mod_Alloc<texinfo_t>(count);
    loadmodel->texinfo = out;
    loadmodel->numtexinfo = count;
    for (int i = 0; i < count; i++, in += 40) {
        for (int j = 0; j < 8; j++) out[i].vecs[j / 4][j % 4] = LE_Float(in + 4 * j);
        float len1 = std::sqrt(out[i].vecs[0][0] * out[i].vecs[0][0] + out[i].vecs[0][1] * out[i].vecs[0][1] +
                               out[i].vecs[0][2] * out[i].vecs[0][2]);
        float len2 = std::sqrt(out[i].vecs[1][0] * out[i].vecs[1][0] + out[i].vecs[1][1] * out[i].vecs[1][1] +
                               out[i].vecs[1][2] * out[i].vecs[1][2]);
        float mean = (len1 + len2) / 2;
        // The mean length of the two texture axes picks the step: 0.25 gives 4, 0.4 gives 3, 0.5
        // gives 2 and 1 gives 1.
        out[i].mipadjust = mean < 0.32f ? 4 : mean < 0.49f ? 3 : mean < 0.99f ? 2 : 1;
        int32_t miptex = LE_Long(in + 32);
        out[i].flags = LE_Long(in + 36);
        if (!loadmodel->textures) {
            out[i].texture = r_notexture;
            // Clearing the flags drops TEX_SPECIAL too, so faces on the placeholder must meet the
            // extent limit.
            out[i].flags = 0;
            continue;
        }
        if (miptex < 0 || miptex >= loadmodel->numtextures) Sys_Fatal("miptex >= loadmodel->numtextures");
        out[i].texture = loadmodel->textures[miptex];
        if (!out[i].texture) {
            out[i].texture = r_notexture;
            out[i].flags = 0;
        }
    }
}

// The clamp comes before the conversion because casting an out-of-range double to a 16-bit integer
// is undefined. 40000 gives 32767.
int16_t Mod_ClampShort(double v) {
    if (!(v > -32768)) return -32768;   // NaN too
    if (v > 32767) return 32767;
    return (int16_t)v;
}

// Projects the face's vertices on both texture axes and widens the range to multiples of 16. If s
// runs from 5 to 70, the floor of 5 / 16 is 0 and the ceiling of 70 / 16 is 5, so texturemins is 0
// and the extent 80. Needs the vertexes, edges, surfedges and texinfo in place.
void Mod_ComputeSurfaceExtents(surface_t *s) {
    double mins[2] = {999999, 999999}, maxs[2] = {-999999, -999999};
    const texinfo_t *tex = s->texinfo;
    for (int i = 0; i < s->numedges; i++) {
        // A negative number walks the edge backwards, so the face's corner is the edge's second
        // vertex.
        int e = loadmodel->surfedges[s->firstedge + i];
        const vertex_t *v = e >= 0 ? &loadmodel->vertexes[loadmodel->edges[e].v[0]]
                                   : &loadmodel->vertexes[loadmodel->edges[-e].v[1]];
        for (int j = 0; j < 2; j++) {
            double val = (double)v->position[0] * tex->vecs[j][0] + (double)v->position[1] * tex->vecs[j][1] +
                         (double)v->position[2] * tex->vecs[j][2] + tex->vecs[j][3];
            if (val < mins[j]) mins[j] = val;
            if (val > maxs[j]) maxs[j] = val;
        }
    }
    for (int j = 0; j < 2; j++) {
        double bmin = std::floor(mins[j] / 16), bmax = std::ceil(maxs[j] / 16);
        s->texturemins[j] = Mod_ClampShort(bmin * 16);
        double extent = (bmax - bmin) * 16;
        s->extents[j] = Mod_ClampShort(extent);
        // a vertex off every number line (NaN) gives a negative extent
        if (!(tex->flags & TEX_SPECIAL) && !(extent >= 0 && extent <= MAX_SURFACE_EXTENT))
            Host_Error("Bad surface extents");
    }
}

// Reads each face, then its light, then its texture's special handling. The light has to come
// before the texture step, which overwrites the extents of liquid faces.
void Mod_ReadFaces(void) {
    int count;
    const byte *in = Mod_Lump(LUMP_FACES, 20, &count);
    surface_t *out = Mod_Alloc<surface_t>(count);
    loadmodel->surfaces = out;
    loadmodel->numsurfaces = count;
    for (int i = 0; i < count; i++, in += 20) {
        surface_t *s = &out[i];
        // These 16-bit indices are signed, so values from 32768 up arrive negative and are refused
        // with the rest.
        int planenum = LE_Short(in);
        int side = LE_Short(in + 2);
        int32_t firstedge = LE_Long(in + 4);
        int numedges = LE_Short(in + 8);
        int texinfo = LE_Short(in + 10);
        int32_t lightofs = LE_Long(in + 16);
        if (planenum < 0 || planenum >= loadmodel->numplanes) Mod_Fault("Mod_ReadFaces: bad plane number");
        if (texinfo < 0 || texinfo >= loadmodel->numtexinfo) Mod_Fault("Mod_ReadFaces: bad texinfo number");
        // Fewer than three edges make no polygon.
        if (numedges < 3 || !COM_SpanFits(firstedge, numedges, 1, loadmodel->numsurfedges))
            Mod_Fault("Mod_ReadFaces: bad surfedge range");
        s->plane = &loadmodel->planes[planenum];
        if (side) s->flags |= SURF_PLANEBACK;
        s->firstedge = firstedge;
        s->numedges = numedges;
        s->texinfo = &loadmodel->texinfo[texinfo];
        for (int j = 0; j < MAXLIGHTMAPS; j++) s->styles[j] = in[12 + j];
        Mod_ComputeSurfaceExtents(s);

        // samples: the whole block for every style must lie inside the light data
        s->samples = nullptr;
        if (lightofs != -1 && loadmodel->lightdata) {
            // Version 29 offsets count grey samples, now three bytes each. The product is taken in
            // 64 bits so that a huge offset cannot wrap into range.
            int64_t start = mod_isbsp30 ? (int64_t)lightofs : 3 * (int64_t)lightofs;
            int styles = 0;
            while (styles < MAXLIGHTMAPS && s->styles[styles] != 255) styles++;
            // Samples lie 16 units apart with one at both ends, so an extent of 80 has 6.
            int64_t smax = (s->extents[0] >> 4) + 1, tmax = (s->extents[1] >> 4) + 1;
            // One RGB block per style, and at least one. Extents of 80 by 32 with two styles need
            // 3 * 6 * 3 * 2 = 108 bytes.
            int64_t need = 3 * smax * tmax * (styles ? styles : 1);
            // Special surfaces skip the extent limit and may carry a clamped negative extent,
            // hence the sign tests. Light outside the data is not fatal: samples stays null and
            // the face still loads.
            if (smax > 0 && tmax > 0 && COM_SpanFits(start, need, 1, loadmodel->light_size))
                s->samples = loadmodel->lightdata + start;
            else
                Con_DevMessage("Mod_ReadFaces: face %i of %s has its light outside the lump\n", i, loadmodel->name);
        }

        const texture_t *tx = s->texinfo->texture;
        // Null when the placeholder itself was not there; the face then gets no flags from a name.
        if (!tx) continue;
        if (!strncmp(tx->name, "sky", 3)) {
            s->flags |= SURF_DRAWSKY | SURF_DRAWTILED;
            Warp_SubdivideSurface(s);
            // Skies are done here and keep their computed extents, unlike the liquids below.
            continue;
        }
        if (!strncmp(tx->name, "window02_1", 10)) s->flags |= SURF_MIRROR;
        else if (!strncmp(tx->name, "grx_", 4)) s->flags |= SURF_GRX;
        if (tx->name[0] == '*' || tx->name[0] == '!') {
            s->flags |= SURF_DRAWTURB | SURF_DRAWTILED;
            for (int j = 0; j < 2; j++) {
                // Liquid faces get a fixed range of -8192 to 8192 in place of the computed one.
                s->extents[j] = 16384;
                s->texturemins[j] = -8192;
            }
            Warp_SubdivideSurface(s);
        }
    }
}

// ---- marksurfaces, visibility, leafs, nodes ----

void Mod_ParseMarksurfaces(void) {
    int count;
    const byte *in = Mod_Lump(LUMP_MARKSURFACES, 2, &count);
    surface_t **out = Mod_Alloc<surface_t *>(count);
    loadmodel->marksurfaces = out;
    loadmodel->nummarksurfaces = count;
    for (int i = 0; i < count; i++, in += 2) {
        int j = LE_Short(in);
        // Surface numbers are signed 16-bit values here, so the faces must be read before and
        // those past 32767 cannot be named.
        if (j < 0 || j >= loadmodel->numsurfaces) Sys_Fatal("Mod_ParseMarksurfaces: bad surface number");
        out[i] = &loadmodel->surfaces[j];
    }
}

void Mod_ReadVisibility(void) {
    int length;
    const byte *in = Mod_Lump(LUMP_VISIBILITY, 1, &length);
    loadmodel->visdata = nullptr;
    loadmodel->vis_size = 0;
    if (!length) return;
    loadmodel->visdata = Mod_Alloc<byte>(length);
    memcpy(loadmodel->visdata, in, (size_t)length);
    loadmodel->vis_size = length;
}

void Mod_ReadLeafs(void) {
    int count;
    const byte *in = Mod_Lump(LUMP_LEAFS, 28, &count);
    leaf_t *out = Mod_Alloc<leaf_t>(count);
    loadmodel->leafs = out;
    loadmodel->numleafs = count;
    // Kept apart from numleafs, which Mod_LoadBrushModel later replaces with each submodel's
    // visible leaf count.
    loadmodel->numleaf_records = count;
    for (int i = 0; i < count; i++, in += 28) {
        leaf_t *leaf = &out[i];
        int32_t contents = LE_Long(in);
        // a leaf's contents are negative and fit a clip node's child
        if (contents >= 0 || contents < -32768) Mod_Fault("Mod_ReadLeafs: bad contents %d", (int)contents);
        leaf->contents = contents;
        for (int j = 0; j < 3; j++) {
            leaf->minmaxs[j] = LE_Short(in + 8 + 2 * j);
            leaf->minmaxs[3 + j] = LE_Short(in + 14 + 2 * j);
        }
        int first = LE_Short(in + 20);
        int num = LE_Short(in + 22);
        if (!COM_SpanFits(first, num, 1, loadmodel->nummarksurfaces))
            Mod_Fault("Mod_ReadLeafs: bad marksurface range");
        // With an empty marksurface lump the range check lets through only an empty range, and the
        // pointer stays null instead of being offset from null.
        leaf->firstmarksurface = loadmodel->marksurfaces ? loadmodel->marksurfaces + first : nullptr;
        leaf->nummarksurfaces = num;
        int32_t visofs = LE_Long(in + 4);
        // -1 means the leaf has no visibility data of its own.
        if (visofs == -1) leaf->compressed_vis = nullptr;
        else if (visofs < 0 || visofs >= loadmodel->vis_size) Mod_Fault("Mod_ReadLeafs: bad visibility offset");
        else leaf->compressed_vis = loadmodel->visdata + visofs;
        leaf->efrags = nullptr;
        for (int j = 0; j < 4; j++) leaf->ambient_sound_level[j] = in[24 + j];
        // Any contents but empty count, so a face listed by both an empty and a non-empty leaf is
        // flagged. The flag goes on the shared surface record, which is why faces come first.
        if (leaf->contents != CONTENTS_EMPTY)
            for (int j = 0; j < num; j++) leaf->firstmarksurface[j]->flags |= SURF_UNDERWATER;
    }
}

// Sets every node's and leaf's parent below node 0. Each node has one parent at most
// and the nodes hold no cycle (checked before), so the walk ends.
void Mod_LinkNodeParents(node_t *top) {
    // Each node is pushed once at most, so the node count bounds the stack, and no recursion is
    // needed.
    int stack_size = loadmodel->numnodes + 1;
    std::vector<nodebase_t *> stack((size_t)stack_size);
    int depth = 0;
    top->parent = nullptr;
    stack[depth++] = top;
    while (depth) {
        nodebase_t *n = stack[--depth];
        // Contents of 0 mean a node and negative contents a leaf; the cast below depends on it.
        if (n->contents != 0) continue;
        node_t *node = static_cast<node_t *>(n);
        for (nodebase_t *child : node->children) {
            // Leaves get a parent but are not pushed. One leaf may be the child of several nodes,
            // and then the last node visited is kept.
            child->parent = node;
            if (child->contents == 0 && depth < stack_size) stack[depth++] = child;
        }
    }
}

// Refuses a child graph with a cycle, a path longer than the recursive walks allow, or
// shared subtrees that stand for too large a tree; unless `shared_ok`, also one where a
// record has two parents (the drawing nodes keep a parent link each, while compilers may
// share identical clip-node subtrees). children(i, k) gives child k of record i, or -1.
template <typename Children>
void Mod_CheckTree(int count, Children children, bool shared_ok, const char *what) {
    if (count <= 0) return;
    if (!shared_ok) {
        std::vector<byte> parents((size_t)count);
        for (int i = 0; i < count; i++)
            for (int k = 0; k < 2; k++) {
                int c = children(i, k);
                // The first repeat ends the load, so the byte counter cannot wrap.
                if (c >= 0 && parents[c]++) Mod_Fault("Mod_LoadBrushModel: the %s do not form a tree", what);
            }
    }
    // depth-first, each record once: its height is the longest path below it
    std::vector<byte> state((size_t)count), next((size_t)count);   // state: 0 new, 1 on the path, 2 done
    std::vector<int> height((size_t)count), stack((size_t)count);
    std::vector<int64_t> unshared((size_t)count);   // records of the tree below, itself included
    // Starts from each record in turn, so those that record 0 does not reach are checked too;
    // submodels may use them as heads.
    for (int i = 0; i < count; i++) {
        if (state[i]) continue;
        int depth = 0;
        stack[depth++] = i;
        state[i] = 1;
        while (depth) {
            int n = stack[depth - 1];
            // A record stays on the stack until both children have been looked at; next counts how
            // many have.
            if (next[n] < 2) {
                int c = children(n, next[n]++);
                if (c < 0) continue;
                // A child still on the path leads back to itself. One in state 2 is merely shared,
                // and its results are reused below.
                if (state[c] == 1)
                    Mod_Fault(shared_ok ? "Mod_LoadBrushModel: the %s hold a cycle"
                                        : "Mod_LoadBrushModel: the %s do not form a tree",
                              what);
                if (state[c] == 0) {
                    state[c] = 1;
                    stack[depth++] = c;   // a path holds each record once, so it fits
                }
                continue;
            }
            // Both children are finished here, so their heights and counts are final.
            int h = 1;
            int64_t records = 1;
            for (int k = 0; k < 2; k++) {
                int c = children(n, k);
                if (c < 0) continue;
                if (height[c] + 1 > h) h = height[c] + 1;
                // A shared child counts once per link. When both children of each record are the
                // next record, 20 levels stand for 1048575 records and pass, while 21 levels stand
                // for 2097151 and are refused.
                records += unshared[c];
            }
            if (h > MAX_TREE_DEPTH) Mod_Fault("Mod_LoadBrushModel: the %s are too deep", what);
            // Refusing here, before the sum is stored, also keeps the sums of later records small.
            if (records > MAX_UNSHARED_RECORDS) Mod_Fault("Mod_LoadBrushModel: the %s share too much", what);
            height[n] = h;
            unshared[n] = records;
            state[n] = 2;
            depth--;
        }
    }
}

void Mod_ReadNodes(void) {
    int count;
    const byte *in = Mod_Lump(LUMP_NODES, 24, &count);
    node_t *out = Mod_Alloc<node_t>(count);
    loadmodel->nodes = out;
    loadmodel->numnodes = count;
    // The raw child numbers are kept for Mod_CheckTree, which works on indices where the nodes
    // hold pointers.
    std::vector<int16_t> kids(2 * (size_t)count);
    for (int i = 0; i < count; i++, in += 24) {
        node_t *node = &out[i];
        int32_t planenum = LE_Long(in);
        if (planenum < 0 || planenum >= loadmodel->numplanes) Mod_Fault("Mod_ReadNodes: bad plane number");
        node->plane = &loadmodel->planes[planenum];
        // Marks the record as a node; leaves were required to have negative contents.
        node->contents = 0;
        for (int j = 0; j < 3; j++) {
            node->minmaxs[j] = LE_Short(in + 8 + 2 * j);
            node->minmaxs[3 + j] = LE_Short(in + 14 + 2 * j);
        }
        node->firstsurface = LE_UShort(in + 20);
        node->numsurfaces = LE_UShort(in + 22);
        if (!COM_SpanFits(node->firstsurface, node->numsurfaces, 1, loadmodel->numsurfaces))
            Mod_Fault("Mod_ReadNodes: bad surface range");
        for (int j = 0; j < 2; j++) {
            int c = LE_Short(in + 4 + 2 * j);
            kids[2 * i + j] = (int16_t)c;
            if (c >= 0) {
                if (c >= count) Mod_Fault("Mod_ReadNodes: bad child %d", c);
                // The child may not have been read yet, but its place in the array is already
                // fixed.
                node->children[j] = &out[c];
            } else {
                // Negative numbers name leaves from -1 down: -1 is leaf 0 and -5 is leaf 4.
                int leaf = -1 - c;
                if (leaf >= loadmodel->numleaf_records) Mod_Fault("Mod_ReadNodes: bad leaf %d", leaf);
                node->children[j] = &loadmodel->leafs[leaf];
            }
        }
    }
    // Must pass before the parents are linked, since that walk counts on the nodes holding no
    // cycle.
    Mod_CheckTree(count, [&](int i, int k) { return (int)kids[2 * i + k]; }, false, "nodes");
    if (count) Mod_LinkNodeParents(&out[0]);
}

// clip_size is filled for version 30 alone: hull 1 there gets 32, 32, 72. For version 29 it stays
// 0.
void Mod_SetHullBoxes(hull_t *hull, int h) {
    const float(*box)[3] = HULL_BOXES[mod_isbsp30 ? 1 : 0][h];
    for (int j = 0; j < 3; j++) {
        hull->clip_mins[j] = box[0][j];
        hull->clip_maxs[j] = box[1][j];
        hull->clip_size[j] = mod_isbsp30 ? box[1][j] - box[0][j] : 0;
    }
}

void Mod_ReadClipnodes(void) {
    int count;
    const byte *in = Mod_Lump(LUMP_CLIPNODES, 8, &count);
    clipnode_t *out = Mod_Alloc<clipnode_t>(count);
    loadmodel->clipnodes = out;
    loadmodel->numclipnodes = count;
    // The clipping hulls share one array and differ in their boxes and start records. The starts
    // set here are provisional; Mod_LoadBrushModel sets them for each submodel.
    for (int h = 1; h < MAX_MAP_HULLS; h++) {
        hull_t *hull = &loadmodel->hulls[h];
        hull->clipnodes = out;
        hull->firstclipnode = 0;
        hull->lastclipnode = count - 1;
        hull->planes = loadmodel->planes;
        Mod_SetHullBoxes(hull, h);
    }
    for (int i = 0; i < count; i++, in += 8) {
        out[i].planenum = LE_Long(in);
        if (out[i].planenum < 0 || out[i].planenum >= loadmodel->numplanes) Mod_Fault("Mod_ReadClipnodes: bad plane number");
        for (int j = 0; j < 2; j++) {
            out[i].children[j] = LE_Short(in + 4 + 2 * j);
            // Only the upper bound is tested, because a negative child is the contents of the
            // space and not an index.
            if (out[i].children[j] >= count) Mod_Fault("Mod_ReadClipnodes: bad child %d", (int)out[i].children[j]);
        }
    }
    Mod_CheckTree(count, [&](int i, int k) { return (int)out[i].children[k]; }, true, "clip nodes");
}

// Both versions store clip nodes alike; the hull boxes are what differs, and mod_isbsp30 selects
// those.
void Mod_ReadClipnodesBsp29(void) { Mod_ReadClipnodes(); }
void Mod_ReadClipnodesBsp30(void) { Mod_ReadClipnodes(); }

void Mod_ReadSubmodels(void) {
    int count;
    const byte *in = Mod_Lump(LUMP_MODELS, 64, &count);
    if (count < 1) Mod_Fault("Mod_ReadSubmodels: no models");
    submodel_t *out = Mod_Alloc<submodel_t>(count);
    loadmodel->submodels = out;
    loadmodel->numsubmodels = count;
    // Leaf record 0 is not counted among the visible ones. With no leaf records the limit is -1,
    // so every submodel is refused.
    int max_visleafs = loadmodel->numleaf_records - 1 < MAX_MAP_LEAFS_VIS ? loadmodel->numleaf_records - 1 : MAX_MAP_LEAFS_VIS;
    for (int i = 0; i < count; i++, in += 64) {
        submodel_t *m = &out[i];
        for (int j = 0; j < 3; j++) {
            // The box grows by one unit on each side: -64 to 64 becomes -65 to 65.
            m->mins[j] = LE_Float(in + 4 * j) - 1;
            m->maxs[j] = LE_Float(in + 12 + 4 * j) + 1;
            m->origin[j] = LE_Float(in + 24 + 4 * j);
        }
        for (int j = 0; j < MAX_MAP_HULLS; j++) m->headnode[j] = LE_Long(in + 36 + 4 * j);
        m->visleafs = LE_Long(in + 52);
        m->firstface = LE_Long(in + 56);
        m->numfaces = LE_Long(in + 60);
        // hull 0's head is walked by point lookups and the renderer; the clipping
        // hulls' heads are checked against their range by every trace
        if (m->headnode[0] < 0 || m->headnode[0] >= loadmodel->numnodes) Mod_Fault("Mod_ReadSubmodels: bad head node");
        if (m->visleafs < 0 || m->visleafs > max_visleafs) Mod_Fault("Mod_ReadSubmodels: bad visible leaf count");
        if (!COM_SpanFits(m->firstface, m->numfaces, 1, loadmodel->numsurfaces))
            Mod_Fault("Mod_ReadSubmodels: bad face range");
    }
}

}   // namespace

// Rewrites the drawing nodes as clip nodes, so that hull 0 has the same form as the others, with a
// box of no size. Needs the nodes, leaves and planes linked.
void Mod_BuildDrawHull(void) {
    hull_t *hull = &loadmodel->hulls[0];
    int count = loadmodel->numnodes;
    clipnode_t *out = Mod_Alloc<clipnode_t>(count);
    hull->clipnodes = out;
    hull->firstclipnode = 0;
    hull->lastclipnode = count - 1;
    hull->planes = loadmodel->planes;
    for (int j = 0; j < 3; j++) hull->clip_mins[j] = hull->clip_maxs[j] = hull->clip_size[j] = 0;
    for (int i = 0; i < count; i++) {
        const node_t *node = &loadmodel->nodes[i];
        out[i].planenum = (int32_t)(node->plane - loadmodel->planes);
        for (int j = 0; j < 2; j++) {
            const nodebase_t *child = node->children[j];
            // Both cases fit 16 bits: Mod_ReadLeafs refuses contents below -32768, and node
            // children came from signed 16-bit numbers.
            out[i].children[j] = child->contents < 0 ? (int16_t)child->contents
                                                     : (int16_t)(static_cast<const node_t *>(child) - loadmodel->nodes);
        }
    }
}

// Takes the larger magnitude on each axis, so the sphere around the origin holds the whole box.
// Mins (-16, -16, -24) and maxs (16, 16, 32) give the corner (16, 16, 32) and a radius of about
// 39.2.
float Mod_BoundsRadius(const vec3_t mins, const vec3_t maxs) {
    vec3_t corner;
    for (int i = 0; i < 3; i++) corner[i] = std::fabs(mins[i]) > std::fabs(maxs[i]) ? std::fabs(mins[i]) : std::fabs(maxs[i]);
    return Vec_Length(corner);
}

// The readers fill loadmodel while this function also writes through mod, so loadmodel must equal
// mod on entry. It ends up pointing at the last submodel, so a caller needing the whole map must
// keep its own pointer.
void Mod_LoadBrushModel(model_t *mod, const byte *data, int length) {
    mod->type = mod_brush;
    if (length < 4) Sys_Fatal("Mod_LoadBrushModel: %s is too short", mod->name);
    int version = LE_Long(data);
    // A wrong version is reported but not fatal; callers can tell it by numvertexes being -1.
    if (version != 29 && version != 30) {
        Con_Message("Mod_LoadBrushModel: %s has wrong version number (%i should be %i (Z1) or %i (HL))", mod->name,
                    version, 29, 30);
        // an earlier load of the name left pointers into level memory that is gone
        model_t blank{};
        memcpy(blank.name, mod->name, sizeof(blank.name));
        // The name and the cache field survive the reset; the rest goes back to its defaults.
        blank.cache = mod->cache;
        *mod = blank;
        mod->numvertexes = -1;
        return;
    }
    if (length < BSP_HEADER_SIZE) Sys_Fatal("Mod_LoadBrushModel: %s is too short", mod->name);
    mod_isbsp30 = version == 30;
    mod->is_bsp30 = mod_isbsp30;
    bsp.base = data;
    bsp.length = length;
    for (int i = 0; i < NUM_LUMPS; i++) {
        bsp.offset[i] = LE_Long(data + 4 + 8 * i);
        bsp.size[i] = LE_Long(data + 8 + 8 * i);
        if (!COM_SpanFits(bsp.offset[i], bsp.size[i], 1, length))
            Sys_Fatal("Mod_LoadBrushModel: lump %i of %s is outside the file", i, mod->name);
    }

    // Read and cleared before the lumps, so the mark is used up by this file alone.
    bool world = mod_next_brush_is_world != 0;
    mod_next_brush_is_world = 0;
    // The order matters, as each reader checks its indices against earlier ones: vertexes before
    // edges before surfedges, textures before texinfo, light and planes before faces, marksurfaces
    // and visibility before leafs, leafs before nodes.
    Mod_ReadEntities(world);
    Mod_ReadVertexes();
    Mod_ReadEdges();
    Mod_ReadSurfedges();
    Mod_ReadTextureLump(mod_isbsp30 != 0);
    if (mod_isbsp30) Mod_ReadLightingBsp30();
    else Mod_ReadLightingBsp29();
    Mod_ReadPlanes();
    Mod_ReadTexinfo();
    Mod_ReadFaces();
    Mod_ParseMarksurfaces();
    Mod_ReadVisibility();
    Mod_ReadLeafs();
    Mod_ReadNodes();
    if (mod_isbsp30) Mod_ReadClipnodesBsp30();
    else Mod_ReadClipnodesBsp29();
    Mod_ReadSubmodels();
    Mod_BuildDrawHull();

    mod->numframes = 2;

    model_t *current = mod;
    // Each pass sets the submodel's own fields in the current record, then copies that record to
    // the next name. The submodels thus share the map's arrays and differ in hull starts, face
    // range, bounds and leaf count.
    for (int i = 0; i < current->numsubmodels; i++) {
        const submodel_t *bm = &current->submodels[i];
        current->hulls[0].firstclipnode = bm->headnode[0];
        // These heads were not range-checked on reading, so a trace has to compare them with
        // firstclipnode and lastclipnode limits.
        for (int j = 1; j < MAX_MAP_HULLS; j++) {
            current->hulls[j].firstclipnode = bm->headnode[j];
            current->hulls[j].lastclipnode = current->numclipnodes - 1;
        }
        current->firstmodelsurface = bm->firstface;
        current->nummodelsurfaces = bm->numfaces;
        Vec_Copy(bm->maxs, current->maxs);
        Vec_Copy(bm->mins, current->mins);
        current->radius = Mod_BoundsRadius(current->mins, current->maxs);
        current->numleafs = bm->visleafs;
        // The last submodel has no successor. With three submodels the map itself is the first,
        // and "*1" and "*2" are added.
        if (i < current->numsubmodels - 1) {
            char name[16];
            snprintf(name, sizeof(name), "*%i", i + 1);
            model_t *next = Mod_FindOrAddName(name);
            *next = *current;
            // The structure copy has just overwritten the new record's name, so it is put back.
            Str_CopyBounded(next->name, name, sizeof(next->name));
            loadmodel = next;
            current = next;
        }
    }
}
