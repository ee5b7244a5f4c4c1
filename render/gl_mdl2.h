// Second-generation alias models ("KVP2", version 8): the cached block the loader lays
// out (aligned, offsets from its start) and the drawing reads.
#pragma once

#include "core/common.h"
#include "render/gl_mdl.h"

constexpr int Z2_IDENT = ('2' << 24) | ('P' << 16) | ('V' << 8) | 'K';   // "KVP2"
constexpr int Z2_VERSION = 8;
constexpr int Z2_HEADER_SIZE = 68;
constexpr int Z2_MAX_TRIS = 4096;
constexpr int Z2_MAX_VERTS = 2048;
constexpr int Z2_MAX_FRAMES = 1024;
constexpr int Z2_MAX_SKINS = 32;
constexpr int Z2_SKIN_NAME = 64;
constexpr int Z2_TRIANGLE_SIZE = 12;
constexpr int Z2_FRAME_HEAD = 40;   // scale, translate, name; the packed vertices follow
constexpr int Z2_MAX_BLOCK = 4300799;   // end offset + 4164 must not exceed it

struct z2frame_t {
    vec3_t scale;
    vec3_t translate;
    char name[16];
    trivertx_t verts[1];   // num_verts of them
};
static_assert(sizeof(z2frame_t) == Z2_FRAME_HEAD + 4, "frames are 4-byte fields then packed vertices");

// The block kept in the cache: the header's counts, one texture per skin, then the
// frames (frame_size bytes each) and the GL command words at their offsets.
struct z2block_t {
    int32_t skin_width, skin_height;
    int32_t frame_size;
    int32_t num_skins, num_verts, num_st, num_tris, num_glcmds, num_frames;
    int32_t frames;      // offset of the frames
    int32_t glcmds;      // offset of the command words: n, then per vertex s, t (floats), index
    int32_t skins[Z2_MAX_SKINS];
};

inline const z2frame_t *Z2_Frame(const z2block_t *b, int frame) {
    return (const z2frame_t *)(const void *)((const byte *)b + b->frames + (size_t)frame * (size_t)b->frame_size);
}
inline const int32_t *Z2_Commands(const z2block_t *b) {
    return (const int32_t *)(const void *)((const byte *)b + b->glcmds);
}
