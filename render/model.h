// Models found or added by name: brush, alias, second-generation alias, sprite and
// picture; the brush records that the server's collision also uses.
#pragma once

#include "core/common.h"
#include "core/zone.h"

constexpr int MAX_MOD_KNOWN = 512;
constexpr int MAX_MAP_HULLS = 4;
constexpr int MAX_MAP_LEAFS_VIS = 32768;   // leaves a 4096-byte PVS row can cover
constexpr int MOD_VISROW_BYTES = 4096;
constexpr int MOD_SCRIPT_EFFECTS = 26;

// Contents codes of the map format.
constexpr int CONTENTS_EMPTY = -1;
constexpr int CONTENTS_SOLID = -2;
constexpr int CONTENTS_WATER = -3;
constexpr int CONTENTS_SLIME = -4;
constexpr int CONTENTS_LAVA = -5;
constexpr int CONTENTS_SKY = -6;

// Model kinds (model_t.type).
enum modtype_e { mod_brush = 0, mod_sprite = 1, mod_alias = 2, mod_picture = 3 };

// Surface flags.
constexpr int SURF_PLANEBACK = 0x02;
constexpr int SURF_DRAWSKY = 0x04;
constexpr int SURF_DRAWTURB = 0x10;
constexpr int SURF_DRAWTILED = 0x20;
constexpr int SURF_UNDERWATER = 0x80;
constexpr int SURF_GRX = 0x100;
constexpr int SURF_MIRROR = 0x8000;

constexpr int TEX_SPECIAL = 1;   // texinfo flag: no lightmap
constexpr int MAXLIGHTMAPS = 4;

struct plane_t {
    vec3_t normal;
    float dist;
    byte type;       // 0-2 axial on x, y, z; 3-5 non-axial, nearest to x, y, z
    byte signbits;   // bit i set when normal[i] is negative
    byte pad[2];
};

// A point's distance from a plane; axial planes read the coordinate.
inline float R_PlaneDistance(const plane_t *plane, const vec3_t point) {
    if (plane->type < 3) return point[plane->type] - plane->dist;
    return point[0] * plane->normal[0] + point[1] * plane->normal[1] + point[2] * plane->normal[2] - plane->dist;
}

struct vertex_t {
    vec3_t position;
};

struct edge_t {
    uint16_t v[2];
    uint32_t cachededgeoffset;
};

struct texture_t {
    char name[16];               // lower case
    int32_t width, height;       // the map's nominal size, for texture coordinates
    int32_t gl_texturenum;
    int32_t anim_total;          // 0: not animated
    int32_t anim_min, anim_max;
    texture_t *anim_next;
    texture_t *alternate_anims;
    uint32_t offsets[4];         // cleared
    int32_t fullbright_texturenum;   // -1: none
    int32_t has_alpha;
    int32_t rscript;             // texture script index, 0 none
    int32_t in_map;              // sky, or drawn from the map's own pixels
    int32_t waterfx, lava_fx, tele_fx, skylight, skyrain, skysnow, no_draw;
    int32_t fx_color[3];
};

struct texinfo_t {
    float vecs[2][4];            // s and t vectors and offsets
    float mipadjust;
    texture_t *texture;
    int32_t flags;
};

// The renderer's polygons (subdivided and lightmapped): per vertex x, y, z, texture
// s, t and lightmap s, t, stored right after the record.
constexpr int POLY_VERTEX_SIZE = 7;
struct poly_t {
    poly_t *next;                // the surface's next polygon
    poly_t *chain;
    int32_t numverts;
    int32_t flags;               // the surface's flags
    float (*verts)[POLY_VERTEX_SIZE];
};
struct efrag_t;    // the client's entity fragments
struct glpic_t;    // a drawable picture

struct surface_t {
    int32_t visframe;
    plane_t *plane;
    int32_t flags;
    int32_t firstedge;           // first surfedge
    int32_t numedges;
    int16_t texturemins[2];
    int16_t extents[2];
    int32_t light_s, light_t;    // lightmap position in its block
    poly_t *polys;
    surface_t *texturechain;
    texinfo_t *texinfo;
    int32_t dlightframe;
    uint32_t dlightbits;         // light i sets bit i mod 32
    int32_t lightstamp;          // the light-test counter of the last visibility test
    int32_t lightmaptexturenum;
    byte styles[MAXLIGHTMAPS];
    int32_t cached_light[MAXLIGHTMAPS];
    int32_t cached_dlight;
    byte *samples;               // RGB, null without light
};

// The common head of nodes and leaves: contents 0 marks a node, negative a leaf.
struct node_t;
struct nodebase_t {
    int32_t contents;
    int32_t visframe;
    float minmaxs[6];            // mins then maxs
    node_t *parent;
};

struct node_t : nodebase_t {
    plane_t *plane;
    nodebase_t *children[2];     // node_t or leaf_t
    uint16_t firstsurface;
    uint16_t numsurfaces;
};

struct leaf_t : nodebase_t {
    byte *compressed_vis;        // null: no row
    efrag_t *efrags;
    surface_t **firstmarksurface;
    int32_t nummarksurfaces;
    int32_t key;                 // drawing key of the world renderer
    byte ambient_sound_level[4];
};

struct clipnode_t {
    int32_t planenum;
    int16_t children[2];         // negative: contents
};

struct hull_t {
    clipnode_t *clipnodes;
    plane_t *planes;
    int32_t firstclipnode;
    int32_t lastclipnode;
    vec3_t clip_mins;
    vec3_t clip_maxs;
    vec3_t clip_size;
};

struct submodel_t {
    float mins[3], maxs[3];      // grown by 1 on load
    float origin[3];
    int32_t headnode[MAX_MAP_HULLS];
    int32_t visleafs;
    int32_t firstface, numfaces;
};

struct model_t {
    char name[256];
    int32_t needs_load;
    int32_t type;                // modtype_e
    int32_t alias_format;        // 1 classic, 2 second generation
    int32_t numframes;
    int32_t synctype;
    float glow_radius;
    float glow_color[3];
    int32_t noshadow;
    int32_t fullbright;
    int32_t draw_mesh;
    int32_t flags;
    vec3_t mins, maxs;
    float radius;
    int32_t effect_type;
    int32_t effect_param;
    int32_t fx_placeholder;
    float corona_size;           // 0: no corona
    int32_t script_effects[MOD_SCRIPT_EFFECTS];
    glpic_t *picture;
    int32_t is_bsp30;

    // brush models
    int32_t firstmodelsurface, nummodelsurfaces;
    int32_t numsubmodels;
    submodel_t *submodels;
    int32_t numplanes;
    plane_t *planes;
    int32_t numleafs;            // leaves the PVS covers (the model's visible leaf count)
    int32_t numleaf_records;     // records in `leafs`, leaf 0 included
    leaf_t *leafs;
    int32_t numvertexes;         // -1 marks a map of a wrong version
    vertex_t *vertexes;
    int32_t numedges;
    edge_t *edges;
    int32_t numnodes;
    node_t *nodes;
    int32_t numtexinfo;
    texinfo_t *texinfo;
    int32_t numsurfaces;
    surface_t *surfaces;
    int32_t numsurfedges;
    int32_t *surfedges;
    int32_t numclipnodes;
    clipnode_t *clipnodes;
    int32_t nummarksurfaces;
    surface_t **marksurfaces;
    hull_t hulls[MAX_MAP_HULLS];
    int32_t numtextures;
    texture_t **textures;
    byte *visdata;
    int32_t vis_size;            // bytes of visdata
    byte *lightdata;
    int32_t light_size;          // bytes of lightdata (RGB)
    char *entities;

    cacheuser_t cache;           // alias and sprite data
};

// ---- the model cache ----
struct cvar_t;
extern cvar_t gl_subdivide_size;   // read by the subdivision of sky and liquid faces
extern model_t *loadmodel;
extern char mod_loadname[256];
extern int mod_numknown;
extern int mod_isbsp30;
extern byte mod_allvisible[MOD_VISROW_BYTES];
extern byte mod_visrow[MOD_VISROW_BYTES];
// Set until the next brush file is loaded: the first one after a level change (or at
// start) is the level's world, whose entity text sets the sky.
extern int mod_next_brush_is_world;

void Mod_Setup(void);
model_t *Mod_FindOrAddName(const char *name);
model_t *Mod_NumForName(model_t *model, bool crash);
model_t *Mod_LoadByName(const char *name, bool crash);
void Mod_TouchByName(const char *name);
void *Mod_Extradata(model_t *model);
void Mod_MarkAllForReload(void);
leaf_t *Mod_PointInLeaf(const vec3_t point, model_t *model);
leaf_t *Mod_PointInLeafNudged(vec3_t point, model_t *model);
byte *Mod_UnpackVis(const byte *data, model_t *model);
byte *Mod_VisForLeaf(leaf_t *leaf, model_t *model);
int Mod_HasFullbrightTexels(const byte *pixels, int count);
int Mod_HasFullbrightRGBA(const byte *pixels, int bytes);
void Mod_Mcache_f(void);
model_t *Mod_ForIndex(int index);   // the record in table slot index (tests, listings)

// ---- the kinds' loaders: the whole file in memory, `loadmodel` set ----
void Mod_LoadBrushModel(model_t *model, const byte *data, int length);
void Mod_LoadAliasModel(model_t *model, const byte *data, int length);
void Mod_LoadZ2AliasModel(model_t *model, const byte *data, int length);
void Mod_LoadSpriteModel(model_t *model, const byte *data, int length);
void Mod_LoadPicModel(model_t *model, const byte *data, int length);

// The brush loader's helpers shared with the renderer.
float Mod_BoundsRadius(const vec3_t mins, const vec3_t maxs);
void Mod_BuildDrawHull(void);
