// HUD pictures: the slots that server messages and picture entities fill, anchored to an
// edge, a corner or the centre of the 2D screen.
#pragma once

#include <cstdint>

constexpr int MAX_HUD_PICS = 256;
constexpr int HUD_NAME_SIZE = 32;    // 31 characters and the zero
constexpr int HUD_PATH_SIZE = 128;   // 127 characters and the zero
// The most copies a repeated picture draws: a count from the wire would otherwise cost
// up to 32767 quads per slot each frame.
constexpr int MAX_HUD_REPEAT = 256;
// The bias of a picture entity's centred axis (a message's is HUD_ANCHOR_BIAS).
constexpr int HUD_ENTITY_CENTRE_BIAS = 2000;

enum hud_draw_e { HUD_PLAIN = 0, HUD_REPEATED = 1, HUD_TEXT = 2, HUD_ALPHA_COUNT = 3, HUD_ONE_FRAME = 4 };

struct hudpic_t {
    int32_t in_use;
    int32_t x, y;                // 2D pixels after anchoring
    char name[HUD_NAME_SIZE];
    char path[HUD_PATH_SIZE];    // the picture, or the text for HUD_TEXT
    int32_t kind;                // hud_draw_e; any other value draws plain
    int32_t count, xstep, ystep;
    float alpha;                 // HUD_ONE_FRAME
};
extern hudpic_t scr_hudpics[MAX_HUD_PICS];

struct entity_t;
// A picture entity becomes a one-frame HUD picture: origin x and y anchored by the kind
// in origin z, with the picture's size and the entity's alpha.
void SCR_AddEntityPic(entity_t *ent);
