// Model cache and model kinds: one fixed table of models found or added by name, loaded
// on first use and handed to the loader their first four bytes choose; BSP point lookups.
#include "render/model.h"

#include <bit>
#include <initializer_list>
#include <cstring>

#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "render/gl_mdl.h"

model_t *loadmodel;
char mod_loadname[256];
int mod_numknown;
byte mod_allvisible[MOD_VISROW_BYTES];
byte mod_visrow[MOD_VISROW_BYTES];

cvar_t gl_subdivide_size = {"gl_subdivide_size", "128", 1, 0, 0, 0, nullptr};

static model_t mod_known[MAX_MOD_KNOWN];
// What an empty name finds once the table is full: never named, never loaded.
static model_t mod_blank;

constexpr uint32_t MOD_MAGIC_Z2ALIAS = ('2' << 24) | ('P' << 16) | ('V' << 8) | 'K';   // "KVP2"
constexpr uint32_t MOD_MAGIC_ALIAS = ('O' << 24) | ('P' << 16) | ('V' << 8) | 'K';     // "KVPO"
constexpr uint32_t MOD_MAGIC_SPRITE = ('P' << 24) | ('S' << 16) | ('V' << 8) | 'K';    // "KVSP"

// ---- the built-in effect placeholder: a classic alias model too small to see ----

constexpr int FX_PLACEHOLDER_SIZE = 244;

struct fxbytes_t {
    byte b[FX_PLACEHOLDER_SIZE];
};

constexpr fxbytes_t Mod_BuildFxPlaceholder() {
    fxbytes_t f{};
    int at = 0;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) f.b[at++] = (byte)(v >> (8 * i));
    };
    auto putf = [&](float v) { put32(std::bit_cast<uint32_t>(v)); };
    put32(MOD_MAGIC_ALIAS);
    put32(6);                                        // version
    putf(0.002f); putf(0.002f); putf(0.002f);        // scale: a unit step draws as nothing
    putf(0); putf(0); putf(0);                       // scale origin
    putf(1);                                         // radius
    putf(0); putf(0); putf(0);                       // eye position
    put32(1); put32(8); put32(8);                    // one 8x8 skin
    put32(3); put32(1); put32(1);                    // vertices, triangles, frames
    put32(1); put32(0);                              // sync type, flags
    putf(1);                                         // size
    put32(0);                                        // a single skin
    for (int i = 0; i < 64; i++) f.b[at++] = 0;
    const int st[3][3] = {{0, 0, 0}, {0, 7, 0}, {0, 0, 7}};   // on-seam, s, t
    for (auto &v : st)
        for (int x : v) put32((uint32_t)x);
    put32(1); put32(0); put32(1); put32(2);          // one front-facing triangle
    put32(0);                                        // a single frame
    f.b[at++] = 0; f.b[at++] = 0; f.b[at++] = 0; f.b[at++] = 0;   // box min
    f.b[at++] = 1; f.b[at++] = 1; f.b[at++] = 0; f.b[at++] = 0;   // box max
    const char name[16] = "skin";
    for (char c : name) f.b[at++] = (byte)c;
    const byte verts[3][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
    for (auto &v : verts)
        for (byte c : v) f.b[at++] = c;
    return at == FX_PLACEHOLDER_SIZE ? f : fxbytes_t{};
}

static constexpr fxbytes_t mod_fxplaceholder = Mod_BuildFxPlaceholder();
static_assert(mod_fxplaceholder.b[0] == 'K', "the placeholder fills its 244 bytes exactly");

// ---- the table ----

void Mod_Setup(void) {
    Cvar_RegisterVariable(&gl_subdivide_size);
    memset(mod_allvisible, 0xff, sizeof(mod_allvisible));
}

model_t *Mod_ForIndex(int index) {
    if (index < 0 || index >= mod_numknown) return nullptr;
    return &mod_known[index];
}

model_t *Mod_FindOrAddName(const char *name) {
    if (!name[0]) {
        // an empty name is never added: the first unnamed record, which is the one past
        // the last, or a blank record when the table is full
        for (int i = 0; i < mod_numknown; i++)
            if (!mod_known[i].name[0]) return &mod_known[i];
        if (mod_numknown < MAX_MOD_KNOWN) return &mod_known[mod_numknown];
        memset(&mod_blank, 0, sizeof(mod_blank));
        return &mod_blank;
    }
    for (int i = 0; i < mod_numknown; i++)
        if (!strcmp(mod_known[i].name, name)) return &mod_known[i];
    if (mod_numknown == MAX_MOD_KNOWN) Sys_Fatal("mod_numknown == MAX_MOD_KNOWN");
    model_t *mod = &mod_known[mod_numknown];
    Str_CopyBounded(mod->name, name, sizeof(mod->name));
    mod->needs_load = 1;
    mod_numknown++;
    return mod;
}

// The file a model name reads: "*N" from the decal folder, any other name as it is.
// False when the path does not fit or is not a safe relative path.
static bool Mod_FilePath(const char *name, char *path, size_t size) {
    if (name[0] == '*') {
        cvar_t *folder = Cvar_Lookup("gl_decalfolder");
        const char *dir = folder && folder->string ? folder->string : "mapmodel";
        int n = snprintf(path, size, "%s/%s", dir, name + 1);
        if (n < 0 || (size_t)n >= size) return false;
    } else {
        if (strlen(name) >= size) return false;
        Str_CopyBounded(path, name, size);
    }
    if (!COM_IsSafePath(path)) {
        Con_Message("Mod_NumForName: refused the path %s\n", path);
        return false;
    }
    return true;
}

static uint32_t Mod_Magic(const byte *data, int length) {
    if (length < 4) return 0;
    return (uint32_t)data[0] | ((uint32_t)data[1] << 8) | ((uint32_t)data[2] << 16) | ((uint32_t)data[3] << 24);
}

model_t *Mod_NumForName(model_t *mod, bool crash) {
    if (!mod) return nullptr;
    if (!mod->needs_load) {
        if (mod->type != mod_alias) return mod;
        if (Cache_Use(&mod->cache)) return mod;
    }
    // cleared only by a load: a loaded placeholder found again stays one
    mod->fx_placeholder = 0;

    char path[256];
    const byte *data = nullptr;
    int length = 0;
    byte stackbuf[1024];
    if (!strncmp(mod->name, "progs/fx_", 9)) {
        data = mod_fxplaceholder.b;
        length = FX_PLACEHOLDER_SIZE;
        mod->fx_placeholder = 1;
    } else if (Mod_FilePath(mod->name, path, sizeof(path))) {
        data = COM_LoadIntoBuffer(path, stackbuf, sizeof(stackbuf));
        length = data ? com_filesize : 0;
    }
    if (!data) {
        if (crash) Sys_Fatal("Mod_NumForName: %s not found", mod->name);
        return nullptr;
    }

    COM_BaseNameOf(mod->name, mod_loadname);
    loadmodel = mod;
    mod->needs_load = 0;

    // a loader that ends the game leaves the record to be loaded again
    try {
        if (!strncmp(mod->name, "pics/", 5)) {
            Mod_LoadPicModel(mod, data, length);
        } else {
            switch (Mod_Magic(data, length)) {
            case MOD_MAGIC_Z2ALIAS: Mod_LoadZ2AliasModel(mod, data, length); break;
            case MOD_MAGIC_ALIAS: Mod_LoadAliasModel(mod, data, length); break;
            case MOD_MAGIC_SPRITE: Mod_LoadSpriteModel(mod, data, length); break;
            default: Mod_LoadBrushModel(mod, data, length); break;
            }
        }
    } catch (...) {
        mod->needs_load = 1;
        throw;
    }
    return mod;
}

model_t *Mod_LoadByName(const char *name, bool crash) {
    return Mod_NumForName(Mod_FindOrAddName(name), crash);
}

void Mod_TouchByName(const char *name) {
    model_t *mod = Mod_FindOrAddName(name);
    if (!mod->needs_load && mod->type == mod_alias) Cache_Use(&mod->cache);
}

void *Mod_Extradata(model_t *mod) {
    // only alias data live in the cache; sprite data hang on the field from the hunk
    if (mod->type != mod_alias) return mod->cache.data;
    void *data = Cache_Use(&mod->cache);
    if (data) return data;
    Mod_NumForName(mod, true);
    data = Cache_Use(&mod->cache);
    if (!data) Sys_Fatal("Mod_Extradata: caching failed");
    return data;
}

void Mod_MarkAllForReload(void) {
    mod_next_brush_is_world = 1;
    for (int i = 0; i < mod_numknown; i++)
        if (mod_known[i].type != mod_alias) mod_known[i].needs_load = 1;
}

// ---- BSP lookups ----

leaf_t *Mod_PointInLeaf(const vec3_t p, model_t *model) {
    if (!model || !model->nodes) Sys_Fatal("Mod_PointInLeaf: bad model");
    int head = model->hulls[0].firstclipnode;
    if (head < 0 || head >= model->numnodes) Sys_Fatal("Mod_PointInLeaf: bad model");
    // the loader refuses node cycles, so the walk ends at a leaf
    nodebase_t *node = &model->nodes[head];
    while (node->contents == 0) {
        const node_t *n = static_cast<const node_t *>(node);
        const plane_t *plane = n->plane;
        float d = plane->type < 3 ? p[plane->type] - plane->dist : Vec_Dot(p, plane->normal) - plane->dist;
        node = n->children[d >= 0 ? 0 : 1];
    }
    return static_cast<leaf_t *>(node);
}

leaf_t *Mod_PointInLeafNudged(vec3_t p, model_t *model) {
    leaf_t *leaf = Mod_PointInLeaf(p, model);
    if (leaf->contents != CONTENTS_SOLID) return leaf;
    for (int axis = 0; axis < 3; axis++) {
        float keep = p[axis];
        for (float step : {-1.0f, 1.0f}) {
            p[axis] = keep + step;
            leaf = Mod_PointInLeaf(p, model);
            if (leaf->contents != CONTENTS_SOLID) return leaf;
        }
        p[axis] = keep;
    }
    return leaf;
}

byte *Mod_UnpackVis(const byte *in, model_t *model) {
    int row = (model->numleafs + 7) >> 3;
    if (row > MOD_VISROW_BYTES) row = MOD_VISROW_BYTES;
    if (row < 0) row = 0;
    if (!in) {
        memset(mod_visrow, 0xff, (size_t)row);
        return mod_visrow;
    }
    // runs are cut at the row, and reading stops at the end of the visibility lump
    const byte *end = in;
    if (model->visdata && in >= model->visdata && in < model->visdata + model->vis_size)
        end = model->visdata + model->vis_size;
    byte *out = mod_visrow;
    byte *out_end = mod_visrow + row;
    while (out < out_end && in < end) {
        if (*in) {
            *out++ = *in++;
            continue;
        }
        int count = in + 1 < end ? in[1] : 0;
        in += 2;
        while (count-- > 0 && out < out_end) *out++ = 0;
    }
    if (out < out_end) memset(out, 0, (size_t)(out_end - out));
    return mod_visrow;
}

byte *Mod_VisForLeaf(leaf_t *leaf, model_t *model) {
    if (leaf == model->leafs) return mod_allvisible;
    return Mod_UnpackVis(leaf->compressed_vis, model);
}

int Mod_HasFullbrightTexels(const byte *pixels, int count) {
    for (int i = 0; i < count; i++)
        if (pixels[i] > 223) return 1;
    return 0;
}

int Mod_HasFullbrightRGBA(const byte *pixels, int bytes) {
    for (int i = 0; i + 3 < bytes; i += 4)
        if (pixels[i] >= 224 || pixels[i + 1] >= 224 || pixels[i + 2] >= 224) return 1;
    return 0;
}

void Mod_Mcache_f(void) {
    Con_Message("Cached models:\n");
    for (int i = 0; i < mod_numknown; i++) Con_Message("%8p : %s\n", mod_known[i].cache.data, mod_known[i].name);
}
