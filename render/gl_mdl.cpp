// Classic alias models: the loader of "KVPO" files into a self-contained cache block,
// with the skins, the frames and poses, the bounds and the built-in name table.
#include "render/gl_mdl.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "core/console.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "core/zone.h"
#include "render/model.h"
#include "render/render.h"
#include "render/gl_texman.h"
#include "render/gl_scripts.h"

// Parses an alias model through one bounded read position and leaves a single block in the cache.
// Mod_LoadAliasModel resets the shared load state, then reads header, skins, texture coordinates,
// triangles and frames in file order, since each read starts where the last one ended.
// Coordinates, triangles and pose pointers wait in file-wide arrays for Mesh_BuildAliasCommands.
// Header and skin copies are built on the hunk and moved together at the end. Because the state is
// shared, one load must finish before another begins.
stvert_t alias_stverts[MAX_ALIAS_VERTS];
dtriangle_t alias_triangles[MAX_ALIAS_TRIS];
// Each entry points at num_verts packed vertices inside the file's own bytes, not at a copy, so
// the entries are good only while the caller's buffer lives.
const trivertx_t *alias_poseverts[MAX_ALIAS_POSES];
int alias_posenum;

namespace {

// The load in progress: the file's bytes, a read position and the block being built.
struct aliasload_t {
    model_t *mod;
    const byte *data;
    int length;
    int pos;
    aliasheader_t *header;
    int box_min[3], box_max[3];   // running box in packed units
};

aliasload_t load;
// Large enough for any skin because Mod_LoadAliasModel refuses those over MAX_ALIAS_SKIN_PIXELS
// before the first upload.
byte skin_mask[MAX_ALIAS_SKIN_PIXELS];   // fullbright masks are built here for upload

// Every read of the file goes through here: a section that runs past the end ends the game.
const byte *Alias_Take(int64_t count) {
    // The count is 64 bits wide so that a product such as vertices times 4 reaches this check
    // unwrapped. The position moves only after the check has passed.
    if (!COM_SpanFits(load.pos, count, 1, load.length))
        Host_Error("Mod_LoadAliasModel: %s is truncated", load.mod->name);
    const byte *p = load.data + load.pos;
    load.pos += (int)count;
    return p;
}

int32_t Alias_Long(void) { return LE_Long(Alias_Take(4)); }
float Alias_Float(void) { return LE_Float(Alias_Take(4)); }

// The range is half open: low is accepted and high is refused, so a count equal to its MAX_
// constant ends the load.
void Alias_CheckRange(int value, int low, int high) {
    if (value < low || value >= high)
        Host_Error("model %s has an invalid VALUE (%d exceeds %d - %d)\n", load.mod->name, value, low, high);
}

float Alias_Interval(void) {
    float interval = Alias_Float();
    if (!(interval > 0))   // a zero, negative or NaN interval would divide by zero when drawn
        Host_Error("Mod_LoadAliasModel: %s has an interval of %f", load.mod->name, interval);
    return interval;
}

// A group needs at least one member: its first one supplies the stored name, interval or pixels,
// and the skin slots are filled by repeating the members.
int Alias_GroupCount(const char *what) {
    int count = Alias_Long();
    if (count < 1 || count > MAX_ALIAS_POSES)
        Host_Error("Mod_LoadAliasModel: %s has a %s group of %d", load.mod->name, what, count);
    return count;
}

// The name up to its first '.', as external skin images are named.
void Alias_StemName(char *out, int size) {
    // "progs/ogre.mdl" becomes "progs/ogre". The cut is at the first dot anywhere, so a dot in a
    // folder name would end the stem there.
    Str_CopyBounded(out, load.mod->name, (size_t)size);
    for (char *c = out; *c; c++)
        if (*c == '.') {
            *c = 0;
            break;
        }
}

// Uploads one 8-bit skin image into the given slots; fullbright indices get a mask texture.
void Alias_UploadSkin(const char *identifier, const byte *pixels, int32_t *slot, int32_t *fullbright_slot) {
    aliasheader_t *h = load.header;
    int count = h->skin_width * h->skin_height;
    *slot = GL_LoadTexture(identifier, h->skin_width, h->skin_height, pixels, true, false, 1);
    // With no fullbright texels the mask slot is not written, so the caller's value stays.
    if (!Mod_HasFullbrightTexels(pixels, count)) return;
    // Indices from 224 up keep their colour and all others become the transparent 255: 230 stays
    // 230, while 40 turns into 255.
    for (int i = 0; i < count; i++) skin_mask[i] = pixels[i] >= 224 ? pixels[i] : 255;
    char name[300];
    // The prefix gives the mask a texture name different from that of the skin it belongs to.
    Com_sprintf(name, sizeof(name), "fbrm_%s", identifier);
    *fullbright_slot = GL_LoadTexture(name, h->skin_width, h->skin_height, skin_mask, true, true, 1);
}

// A hunk copy of one skin image with its background filled; its offset in the block.
byte *Alias_CopySkin(const byte *pixels, int count) {
    // The fill below changes texels and the file's bytes are read-only, so it works on a copy.
    // Being on the hunk after the header, the copy also travels into the cache with it.
    byte *copy = (byte *)Hunk_AllocName(count, mod_loadname);
    std::memcpy(copy, pixels, (size_t)count);
    Mod_FillSkinBackground(copy, load.header->skin_width, load.header->skin_height);
    return copy;
}

// Offsets from the header stay right when the block moves to the cache; a stored pointer would go
// on naming hunk memory that is given back.
int32_t Alias_Offset(const void *p) { return (int32_t)((const byte *)p - (const byte *)load.header); }

// Reads one entry per skin, either a single image or a group, and fills that skin's whole row of
// texture slots. The header must already hold the skin's width and height, which give the bytes
// per image.
void Mod_LoadAliasSkinGroups(int num_skins) {
    aliasheader_t *h = load.header;
    if (num_skins < 1 || num_skins > MAX_ALIAS_SKINS)
        Sys_Fatal("Mod_LoadAliasModel: Invalid # of skins: %d\n", num_skins);
    int count = h->skin_width * h->skin_height;
    char name[300];
    for (int i = 0; i < num_skins; i++) {
        int32_t type = Alias_Long();
        if (type == 0) {
            const byte *pixels = Alias_Take(count);
            byte *copy = Alias_CopySkin(pixels, count);
            // The 8-bit pixels are kept in the block even when an external image supplies the
            // texture.
            h->skin_pixels[i] = Alias_Offset(copy);
            char stem[260];
            Alias_StemName(stem, sizeof(stem));
            Com_sprintf(name, sizeof(name), "%s_%i", stem, i);
            // An external image, looked up under a name such as "progs/ogre_0", replaces the
            // texture in all slots and skips the upload of the built-in skin and its mask.
            int external = GL_LoadTextureFile(name, false, false);
            if (external) {
                for (int s = 0; s < ALIAS_SKIN_SLOTS; s++) h->skin_textures[i][s] = external;
                continue;
            }
            // Both start at zero because the upload leaves fb alone when the skin has no
            // fullbright texels.
            int32_t tex = 0, fb = 0;
            Alias_UploadSkin(name, copy, &tex, &fb);
            for (int s = 0; s < ALIAS_SKIN_SLOTS; s++) {
                h->skin_textures[i][s] = tex;
                h->fullbright_textures[i][s] = fb;
            }
            continue;
        }
        int members = Alias_GroupCount("skin");
        Alias_Take((int64_t)members * 4);   // the intervals: skins animate at a fixed rate
        for (int j = 0; j < members; j++) {
            byte *copy = Alias_CopySkin(Alias_Take(count), count);
            // Only the first member's pixels are recorded in the header, though every member's
            // copy takes space in the block.
            if (j == 0) h->skin_pixels[i] = Alias_Offset(copy);
            Com_sprintf(name, sizeof(name), "%s_%i_%i", load.mod->name, i, j);
            // The mask folds longer groups onto four slots: of six members, numbers 4 and 5
            // replace 0 and 1.
            Alias_UploadSkin(name, copy, &h->skin_textures[i][j & 3], &h->fullbright_textures[i][j & 3]);
        }
        // Short groups repeat to fill the row: with 3 members slot 3 copies slot 0, and with 1
        // member each slot copies the one before it.
        for (int j = members; j < ALIAS_SKIN_SLOTS; j++) {
            h->skin_textures[i][j] = h->skin_textures[i][j - members];
            h->fullbright_textures[i][j] = h->fullbright_textures[i][j - members];
        }
    }
}

// Grows the model's box by one frame's or group's packed corners. The box is kept in packed units
// until the end of the load, when scale and origin are applied once.
void Alias_WidenBox(const trivertx_t &lo, const trivertx_t &hi) {
    for (int i = 0; i < 3; i++) {
        if (lo.v[i] < load.box_min[i]) load.box_min[i] = lo.v[i];
        if (hi.v[i] > load.box_max[i]) load.box_max[i] = hi.v[i];
    }
}

trivertx_t Alias_TriVert(void) {
    const byte *p = Alias_Take(4);
    return trivertx_t{{p[0], p[1], p[2]}, p[3]};
}

// One pose record: box, name and packed vertices; returns the pose's name.
void Alias_ReadPose(trivertx_t *lo, trivertx_t *hi, char name[16]) {
    *lo = Alias_TriVert();
    *hi = Alias_TriVert();
    std::memcpy(name, Alias_Take(16), 16);
    // The file's 16 bytes need not contain a zero, so the last one is forced.
    name[15] = 0;
    // Single frames and group members draw on the same pool, so the total is checked here for each
    // pose and not just per group.
    if (alias_posenum >= MAX_ALIAS_POSES)
        Host_Error("Mod_LoadAliasModel: %s has more than %d poses", load.mod->name, MAX_ALIAS_POSES);
    alias_poseverts[alias_posenum++] =
        (const trivertx_t *)(const void *)Alias_Take((int64_t)load.header->num_verts * 4);
}

void Mod_ReadAliasFrame(aliasframedesc_t *frame) {
    // Taken before the pose is read, since Alias_ReadPose advances the counter.
    frame->first_pose = alias_posenum;
    frame->pose_count = 1;
    Alias_ReadPose(&frame->bbox_min, &frame->bbox_max, frame->name);
    Alias_WidenBox(frame->bbox_min, frame->bbox_max);
}

// Reads a group in file order: the count, the group's box, all the intervals, then the poses. The
// poses get consecutive numbers from first_pose.
void Mod_ReadAliasFrameGroup(aliasframedesc_t *frame) {
    int members = Alias_GroupCount("frame");
    frame->first_pose = alias_posenum;
    frame->pose_count = members;
    frame->bbox_min = Alias_TriVert();
    frame->bbox_max = Alias_TriVert();
    Alias_WidenBox(frame->bbox_min, frame->bbox_max);
    frame->interval = Alias_Interval();
    // Only the first interval is kept; the others are read to move past them and to refuse a bad
    // one.
    for (int i = 1; i < members; i++) Alias_Interval();
    for (int i = 0; i < members; i++) {
        trivertx_t lo, hi;
        char name[16];
        // The members' own boxes are read and dropped; the group's box stands for them in the
        // model's bounds.
        Alias_ReadPose(&lo, &hi, name);
        if (i == 0) std::memcpy(frame->name, name, 16);
    }
}

// ---- the built-in name table ----

bool NameIs(const char *name, const char *what) { return Str_Compare(name, what) == 0; }
// Compares only as many characters as the prefix has, so "progs/bolt" also matches
// "progs/bolt2.mdl".
bool NameStarts(const char *name, const char *prefix) {
    return Str_CompareN(name, prefix, Str_Length(prefix)) == 0;
}
bool NameIsAny(const char *name, std::initializer_list<const char *> list) {
    for (const char *w : list)
        if (NameIs(name, w)) return true;
    return false;
}

void SetGlowColour(model_t *m, float r, float g, float b) {
    m->glow_color[0] = r;
    m->glow_color[1] = g;
    m->glow_color[2] = b;
}

void SetEffect(model_t *m, int type, int parameter) {
    m->effect_type = type;
    m->effect_param = parameter;
}

}  // namespace

// Flood-fills the background colour connected to the top left texel. Each filled texel takes the
// colour of a neighbour outside the background, or the replacement if it has none, so the skin's
// edge colours spread outwards.
void Mod_FillSkinBackground(byte *pixels, int width, int height) {
    constexpr int RING = 4096;   // a power of two: the ring index is masked
    struct { int32_t x, y; } ring[RING];   // a skin may be up to 262144 texels wide
    if (width < 1 || height < 1) return;
    int fill = pixels[0];
    int replacement = Mod_SkinFillReplacement();
    // Index 255 marks queued texels, so a background of 255 could not be told from the mark. A
    // replacement equal to the background would make finished texels look unfilled and be queued
    // again.
    if (fill == replacement || fill == 255) return;
    int in = 0, out = 0;
    ring[in].x = 0;
    ring[in].y = 0;
    in = (in + 1) & (RING - 1);
    while (out != in) {
        int x = ring[out].x, y = ring[out].y;
        out = (out + 1) & (RING - 1);
        byte *p = pixels + x + width * y;
        int colour = replacement;
        auto step = [&](int offset, int dx, int dy) {
            // A background neighbour is marked as it is queued, so it enters the ring once. Any
            // other unmarked neighbour offers its colour, and the last one looked at wins: left,
            // right, above, then below.
            if (p[offset] == fill) {
                p[offset] = 255;
                ring[in].x = x + dx;
                ring[in].y = y + dy;
                in = (in + 1) & (RING - 1);
            } else if (p[offset] != 255) {
                colour = p[offset];
            }
        };
        // The edge tests keep each step on the skin; without this one, a step left from column 0
        // would land at the end of the row above.
        if (x > 0) step(-1, -1, 0);
        if (x < width - 1) step(1, 1, 0);
        if (y > 0) step(-width, 0, -1);
        if (y < height - 1) step(width, 0, 1);
        *p = (byte)colour;
    }
}

// Sets glow, effect, shadow and mesh settings from the model's name alone. The blocks run in order
// and a later one can overwrite an earlier one, so moving a block can change the result for names
// matched twice.
void Mod_ApplyAliasNameTable(model_t *m) {
    const char *n = m->name;
    m->glow_radius = 0;
    SetGlowColour(m, 0, 0, 0);
    m->noshadow = 0;
    m->fullbright = 0;
    m->draw_mesh = 1;

    if (NameIsAny(n, {"progs/missile.mdl", "progs/multimisil.mdl", "progs/plasma.mdl"}))
        m->glow_radius = 6;
    else if (NameStarts(n, "progs/glow_") || NameStarts(n, "progs/bolt") || NameIs(n, "progs/laser.mdl"))
        m->glow_radius = 24;
    else if (NameIs(n, "progs/floater.mdl"))
        m->glow_radius = 94;
    else if (NameIsAny(n, {"progs/fx_enginefire.mdl", "progs/fx_ffire.mdl"}))
        m->glow_radius = 30;
    else if (NameIs(n, "progs/star2.mdl"))
        m->glow_radius = 10;

    if (NameIs(n, "progs/missile.mdl"))
        SetGlowColour(m, 0.7f, 0.49f, 0.28f);
    else if (NameIs(n, "progs/plasma.mdl"))
        SetGlowColour(m, 0, 0.7f, 0);
    else if (NameIsAny(n, {"progs/bolt.mdl", "progs/fx_enginefire.mdl", "progs/fx_ffire.mdl", "progs/laser.mdl"}))
        SetGlowColour(m, 0.2f, 0.06f, 0.06f);
    else if (NameIsAny(n, {"progs/bolt2.mdl", "progs/floater.mdl", "progs/star2.mdl", "progs/bolt3.mdl"}))
        SetGlowColour(m, 0.06f, 0.06f, 0.2f);
    else if (NameIs(n, "progs/gexp.mdl")) {
        m->glow_radius = 20;
        SetGlowColour(m, 0.7f, 0.49f, 0.28f);
    }

    // Longer prefixes are tested first: "progs/flame2.mdl" has to meet the flame2 test and get
    // type 4 before the plain flame test would give it type 2.
    if (NameIs(n, "progs/missile.mdl"))
        m->effect_type = 1;
    else if (NameStarts(n, "progs/fire2") || NameStarts(n, "progs/flame2"))
        SetEffect(m, 4, 90);
    else if (NameStarts(n, "progs/fire") || NameStarts(n, "progs/flame"))
        SetEffect(m, 2, 90);
    else if (NameIs(n, "progs/quaddama.mdl"))
        m->effect_param = 90;
    else if (NameIs(n, "progs/lavaball.mdl"))
        SetEffect(m, 9, 220);
    else if (NameIs(n, "progs/bolt.mdl"))
        SetEffect(m, 3, 10);
    else if (NameIs(n, "progs/k_spike.mdl"))
        SetEffect(m, 3, 40);
    else if (NameIsAny(n, {"progs/floater.mdl", "progs/star2.mdl"}))
        m->effect_type = 6;
    else if (NameIs(n, "progs/bolt2.mdl"))
        m->effect_type = 17;
    else if (NameIsAny(n, {"progs/s_spike.mdl", "progs/spike.mdl"}))
        m->effect_type = 20;
    else if (NameIs(n, "progs/laser.mdl"))
        m->effect_type = 19;
    else if (NameIs(n, "progs/s_light.spr"))
        m->effect_param = 100;
    else if (NameStarts(n, "progs/glow_"))
        m->effect_type = 15;

    // This second chain overrides the effect types chosen above: "progs/fx_" names listed here get
    // the table's type whatever came before.
    if (NameIs(n, "progs/multimisil.mdl")) {
        m->effect_type = 7;
    } else if (NameStarts(n, "progs/fx_")) {
        // Each row gives one effect type to a long and a short spelling of a name; a null second
        // name means there is no short one.
        static const struct { const char *a, *b; int type; } fx[] = {
            {"progs/fx_enginefire.mdl", "progs/fx_ffire.mdl", 8},
            {"progs/fx_enginefire2.mdl", "progs/fx_fflux.mdl", 9},
            {"progs/fx_bigfire.mdl", "progs/fx_bfire.mdl", 10},
            {"progs/fx_fireblue.mdl", "progs/fx_fblue.mdl", 6},
            {"progs/fx_fogmaker.mdl", "progs/fx_fm.mdl", 11},
            {"progs/fx_sparkshower.mdl", "progs/fx_sprks.mdl", 14},
            {"progs/fx_fogmakerlite.mdl", "progs/fx_fmlit.mdl", 12},
            {"progs/fx_waterfall.mdl", "progs/fx_wfall.mdl", 13},
            {"progs/fx_alien.mdl", nullptr, 16},
            {"progs/fx_sun.mdl", nullptr, 18},
            {"progs/fx_lux.mdl", nullptr, 21},
            {"progs/fx_glow.mdl", nullptr, 22},
        };
        // Every "progs/fx_" model loses its mesh, even one that no row of the table names.
        m->draw_mesh = 0;
        for (const auto &f : fx)
            if (NameIs(n, f.a) || (f.b && NameIs(n, f.b))) {
                m->effect_type = f.type;
                break;
            }
    } else if (NameStarts(n, "progs/gib")) {
        m->effect_type = 23;
    } else if (NameStarts(n, "progs/grx_")) {
        m->effect_type = 24;
    } else if (NameStarts(n, "progs/candle") || NameStarts(n, "progs/lantern")) {
        m->effect_type = 25;
    }

    if (NameIs(n, "progs/player.mdl")) m->effect_type = 27;

    if (NameIsAny(n, {"progs/flare.spr", "progs/bigflare.spr"})) {
        m->glow_radius = 40;
        SetGlowColour(m, 0.7f, 0.7f, 0.7f);
    }

    if (NameIsAny(n, {"progs/lavaball.mdl", "progs/laser.mdl", "progs/boss.mdl", "progs/oldone.mdl",
                      "progs/missile.mdl", "progs/grenade.mdl", "progs/spike.mdl", "progs/s_spike.mdl",
                      "progs/zom_gib.mdl", "progs/star2.mdl"}) ||
        NameStarts(n, "progs/v_") || NameStarts(n, "progs/bolt") || NameStarts(n, "progs/gib") ||
        NameStarts(n, "progs/h_") || NameStarts(n, "progs/fx_") || NameStarts(n, "progs/flame"))
        m->noshadow = 1;

    if (NameIsAny(n, {"progs/laser.mdl", "progs/lavaball.mdl", "progs/gexp.mdl"}) ||
        NameStarts(n, "progs/bolt") || NameStarts(n, "progs/flame"))
        m->fullbright = 1;

    // Must run before the next line clears the parameter. "progs/fire.mdl" gets type 2 and
    // parameter 90, loses its shadow here because of the 90, and then ends with parameter 0.
    if (m->effect_param || m->fullbright) m->noshadow = 1;
    if (m->effect_type == 2) m->effect_param = 0;
}

int Mod_SkinFillReplacement(void) {
    // The first palette entry whose RGBA word is 0xFF; the game's palette has none
    // (every entry but the transparent 255 is opaque), which gives index 0.
    for (int i = 0; i < 256; i++)
        if (palette_rgba[i] == 0xFFu) return i;
    return 0;
}

void Mod_LoadAliasModel(model_t *mod, const byte *buffer, int length) {
    // Clears the position and the header pointer left by the previous load.
    load = aliasload_t{};
    load.mod = mod;
    load.data = buffer;
    load.length = length;
    // The block is built on the hunk and moved to the cache; the hunk is given back
    // however the load ends, a refused file included.
    struct hunk_mark_t {
        int mark;
        ~hunk_mark_t() { Hunk_FreeToLowMark(mark); }
    } hunk_mark{Hunk_LowUsed()};

    // Taking the whole header at once refuses a short file up front; the position then goes back
    // to 4, past the identifier, so that the fields can be read one by one.
    Alias_Take(ALIAS_HEADER_SIZE);
    load.pos = 4;
    int version = Alias_Long();
    if (version != ALIAS_VERSION)
        Host_Error("%s has wrong version number (%i should be %i)", mod->name, version, ALIAS_VERSION);
    vec3_t scale, scale_origin, eye;
    for (float &f : scale) f = Alias_Float();
    for (float &f : scale_origin) f = Alias_Float();
    float radius = Alias_Float();
    for (float &f : eye) f = Alias_Float();
    int num_skins = Alias_Long();
    int skin_width = Alias_Long();
    int skin_height = Alias_Long();
    int num_verts = Alias_Long();
    int num_tris = Alias_Long();
    int num_frames = Alias_Long();
    int sync_type = Alias_Long();
    int flags = Alias_Long();
    float size = Alias_Float();

    // Every count is checked before it sizes anything.
    Alias_CheckRange(skin_height, 0, MAX_ALIAS_SKIN_HEIGHT);
    Alias_CheckRange(num_verts, 0, MAX_ALIAS_VERTS);
    Alias_CheckRange(num_tris, 0, MAX_ALIAS_TRIS);
    // A model needs at least one frame, whereas zero vertices or triangles pass these checks.
    Alias_CheckRange(num_frames, 1, MAX_ALIAS_FRAMES);
    // The product is taken in 64 bits: a width of 1073741824 and a height of 4 would wrap to 0 in
    // 32 bits and pass.
    if (skin_width < 1 || skin_height < 1 || (int64_t)skin_width * skin_height > MAX_ALIAS_SKIN_PIXELS)
        Host_Error("Mod_LoadAliasModel: %s has a skin of %d x %d", mod->name, skin_width, skin_height);

    // The frame descriptions sit at the end of the header, so the allocation is the part before
    // them plus one description per frame in the file.
    int header_size = (int)offsetof(aliasheader_t, frames) + num_frames * (int)sizeof(aliasframedesc_t);
    aliasheader_t *h = (aliasheader_t *)Hunk_AllocName(header_size, mod_loadname);
    // Has to be set before the skins and poses are read, since their helpers take sizes and
    // offsets from it.
    load.header = h;
    mod->flags = flags;
    h->bounding_radius = radius;
    h->num_skins = num_skins;
    h->skin_width = skin_width;
    h->skin_height = skin_height;
    h->num_verts = num_verts;
    h->num_tris = num_tris;
    h->num_frames = num_frames;
    h->size = size * (1.0f / 11);
    mod->synctype = sync_type;
    mod->numframes = num_frames;
    Vec_Copy(scale, h->scale);
    Vec_Copy(scale_origin, h->scale_origin);
    Vec_Copy(eye, h->eye_position);

    Mod_LoadAliasSkinGroups(num_skins);

    for (int i = 0; i < num_verts; i++) {
        alias_stverts[i].on_seam = Alias_Long();
        alias_stverts[i].s = Alias_Long();
        alias_stverts[i].t = Alias_Long();
    }
    for (int i = 0; i < num_tris; i++) {
        alias_triangles[i].faces_front = Alias_Long();
        for (int &v : alias_triangles[i].vertex) {
            v = Alias_Long();
            // These numbers index the vertex arrays, so one outside the file's own vertex count
            // ends the load.
            if (v < 0 || v >= num_verts)
                Host_Error("Mod_LoadAliasModel: %s has a triangle with vertex %d of %d", mod->name, v, num_verts);
        }
    }

    // The pose counter is shared between loads and has to restart at zero, or this model's
    // first_pose values would follow on from the last one's.
    alias_posenum = 0;
    for (int i = 0; i < 3; i++) {
        // The box starts inside out, so the first frame's corners replace both ends whatever bytes
        // they hold.
        load.box_min[i] = 255;
        load.box_max[i] = -255;
    }
    for (int i = 0; i < num_frames; i++) {
        if (Alias_Long() == 0)
            Mod_ReadAliasFrame(&h->frames[i]);
        else
            Mod_ReadAliasFrameGroup(&h->frames[i]);
    }
    // Poses can outnumber frames: two single frames and a group of 6 make 3 frames and 8 poses.
    h->num_poses = alias_posenum;

    mod->type = mod_alias;
    mod->alias_format = 1;
    for (int i = 0; i < 3; i++) {
        // Unpacks the box into model units: a packed 200 with scale 0.5 and origin -50 gives 50.
        mod->mins[i] = load.box_min[i] * scale[i] + scale_origin[i];
        mod->maxs[i] = load.box_max[i] * scale[i] + scale_origin[i];
    }

    // The table begins by resetting glow, shadow and mesh settings, so running it after the script
    // lookup would wipe any of these a script had set.
    Mod_ApplyAliasNameTable(mod);
    Mscript_FindForModel(mod->name, mod);
    // Comes before the tail is allocated, so that anything it puts on the hunk falls inside the
    // copied range.
    Mesh_BuildAliasCommands(mod, h);

    // Move the whole block from the hunk into the cache: everything from the header up to
    // a one-byte tail allocated last (the hunk's own block headers in between come along).
    byte *tail = (byte *)Hunk_AllocName(1, mod_loadname);
    int total = (int)(tail - (byte *)h);
    // The copy has to be made before the function returns, because the hunk mark then releases the
    // source. If no cache block is returned, nothing is copied.
    void *block = Cache_Alloc(&mod->cache, total, mod_loadname);
    if (block) Mem_CopyRaw(block, h, (size_t)total);
}
