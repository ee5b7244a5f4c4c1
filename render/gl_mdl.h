// Classic alias models ("KVPO", version 6): the cached block the loader builds and
// the entity drawing reads; the loader, the skin and frame readers, the mesh builder.
#pragma once

#include "core/common.h"

struct model_t;
struct entity_t;

constexpr int ALIAS_IDENT = ('O' << 24) | ('P' << 16) | ('V' << 8) | 'K';   // "KVPO"
constexpr int ALIAS_VERSION = 6;
constexpr int ALIAS_HEADER_SIZE = 84;

// Header limits and the loader's work tables.
constexpr int MAX_ALIAS_SKINS = 1024;
constexpr int MAX_ALIAS_SKIN_HEIGHT = 1024;     // heights 0..1023
constexpr int MAX_ALIAS_SKIN_PIXELS = 512 * 512;   // what the paletted upload can convert
constexpr int MAX_ALIAS_VERTS = 4096;
constexpr int MAX_ALIAS_TRIS = 8192;
constexpr int MAX_ALIAS_FRAMES = 2048;          // frame counts 1..2047
constexpr int MAX_ALIAS_POSES = 2048;
constexpr int MAX_ALIAS_COMMANDS = 8192;
constexpr int ALIAS_SKIN_SLOTS = 4;

struct trivertx_t {   // one packed vertex: position bytes and a normal index
    byte v[3];
    byte normal;
};

struct aliasframedesc_t {
    int32_t first_pose;
    int32_t pose_count;
    float interval;
    trivertx_t bbox_min;
    trivertx_t bbox_max;
    char name[16];
};
static_assert(sizeof(aliasframedesc_t) == 36, "frame descriptors are packed 4-byte fields");

// The block kept in the cache. Cache blocks move, so every reference inside it is a byte
// offset from the start of the block, never a pointer.
struct aliasheader_t {
    vec3_t scale;
    vec3_t scale_origin;
    float bounding_radius;
    vec3_t eye_position;
    int32_t num_skins;
    int32_t skin_width;
    int32_t skin_height;
    int32_t num_verts;
    int32_t num_tris;
    int32_t num_frames;
    float size;
    int32_t num_poses;
    int32_t verts_per_pose;
    int32_t pose_data;       // offset of num_poses x verts_per_pose trivertx_t
    int32_t commands;        // offset of the GL command list
    int32_t skin_textures[MAX_ALIAS_SKINS][ALIAS_SKIN_SLOTS];
    int32_t fullbright_textures[MAX_ALIAS_SKINS][ALIAS_SKIN_SLOTS];
    int32_t skin_pixels[MAX_ALIAS_SKINS];   // offset of each skin's first 8-bit image
    aliasframedesc_t frames[1];             // num_frames of them
};

// File records as the loader reads them into its work tables.
struct stvert_t {
    int32_t on_seam;
    int32_t s, t;
};
struct dtriangle_t {
    int32_t faces_front;
    int32_t vertex[3];
};

// Work tables of the load in progress, read by the mesh builder.
extern stvert_t alias_stverts[MAX_ALIAS_VERTS];
extern dtriangle_t alias_triangles[MAX_ALIAS_TRIS];
extern const trivertx_t *alias_poseverts[MAX_ALIAS_POSES];
extern int alias_posenum;

// Loads a "KVPO" file of length bytes into the model's cache block.
void Mod_LoadAliasModel(model_t *mod, const byte *buffer, int length);
void Mod_FillSkinBackground(byte *pixels, int width, int height);
// The colour a skin background becomes: the first palette entry whose RGBA word is 0xFF.
int Mod_SkinFillReplacement(void);
void Mod_ApplyAliasNameTable(model_t *mod);

// Mesh building (strips and fans into the command list and the pose data).
void Mesh_BuildAliasCommands(model_t *mod, aliasheader_t *header);
// Builds the command list of the loader's work tables; the measures return the length
// in triangles of the strip or fan from a triangle and a start vertex.
void Mesh_BuildCommandList(const char *name, const aliasheader_t *header);
int Mesh_MeasureStrip(int start_tri, int start_vert);
int Mesh_MeasureFan(int start_tri, int start_vert);
