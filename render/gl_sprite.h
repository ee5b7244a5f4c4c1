// Sprite models ("KVSP", version 1): the records the loader keeps on the hunk and the
// frame choice by time.
#pragma once

#include "core/common.h"

struct entity_t;
struct model_t;

constexpr int SPRITE_IDENT = ('P' << 24) | ('S' << 16) | ('V' << 8) | 'K';   // "KVSP"
constexpr int SPRITE_VERSION = 1;
constexpr int SPRITE_HEADER_SIZE = 36;
constexpr int SPRITE_FRAME_HEAD = 16;
constexpr int SPRITE_MAX_PIXELS = 512 * 512;   // what the paletted upload can convert
constexpr int SPR_ORIENTED = 3;                // every other type faces the viewer

struct spriteframe_t {
    int32_t width, height;
    float up, down, left, right;
    int32_t gl_texturenum;
};

struct spritegroup_t {
    int32_t numframes;
    float *intervals;              // cumulative end times, each above 0
    spriteframe_t *frames[1];      // numframes of them
};

struct spriteframedesc_t {
    int32_t kind;                  // 0 single, else group
    void *ptr;                     // spriteframe_t or spritegroup_t
};

struct sprite_t {
    int32_t type;
    int32_t maxwidth, maxheight;
    int32_t numframes;
    float beamlength;
    spriteframedesc_t frames[1];   // numframes of them
};

spriteframe_t *R_PickSpriteFrame(entity_t *ent);
