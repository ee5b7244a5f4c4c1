// HUD pictures and the scripted overlay menu: named pictures the server shows, moves and
// hides, picture entities drawn for one frame, each placed from a screen anchor.
#include "render/gl_hud.h"

#include <cstring>

#include "client/client.h"
#include "core/common.h"
#include "core/console.h"
#include "core/sizebuf.h"
#include "render/model.h"
#include "render/render.h"
#include "server/protocol.h"

hudpic_t scr_hudpics[MAX_HUD_PICS];

namespace {

enum anchor_side_e { SIDE_NEAR, SIDE_FAR, SIDE_CENTRE };

// Per anchor kind 0-8, how x and y are measured: from the left or top, from the right or
// bottom, or from the centre.
constexpr anchor_side_e ANCHOR_X[9] = {SIDE_NEAR, SIDE_FAR,    SIDE_NEAR,   SIDE_FAR, SIDE_CENTRE,
                                       SIDE_CENTRE, SIDE_CENTRE, SIDE_NEAR, SIDE_FAR};
constexpr anchor_side_e ANCHOR_Y[9] = {SIDE_NEAR, SIDE_NEAR,   SIDE_FAR,    SIDE_FAR, SIDE_CENTRE,
                                       SIDE_NEAR, SIDE_FAR,    SIDE_CENTRE, SIDE_CENTRE};

int HUD_KindIndex(int kind) { return kind < 0 || kind > 8 ? 0 : kind; }

// A message coordinate: the far side counts back from the screen's size, the centre
// carries the server's bias.
int HUD_AnchorMessage(anchor_side_e side, int v, int size) {
    switch (side) {
    case SIDE_FAR: return size - v;
    case SIDE_CENTRE: return size / 2 + (v - HUD_ANCHOR_BIAS);
    default: return v;
    }
}

// A picture entity's coordinate: the far side and the centre take the picture's size in.
int HUD_AnchorEntity(anchor_side_e side, float v, int size, int picture_size) {
    switch (side) {
    case SIDE_FAR: return (int)((float)size - (v + (float)picture_size));
    case SIDE_CENTRE:
        return (int)((float)(size / 2) + (v - (float)picture_size / 2 - (float)HUD_ENTITY_CENTRE_BIAS));
    default: return (int)v;
    }
}

hudpic_t *HUD_Named(const char *name) {
    for (hudpic_t &h : scr_hudpics)
        if (h.in_use && !strcmp(h.name, name)) return &h;
    return nullptr;
}

hudpic_t *HUD_Free(void) {
    for (hudpic_t &h : scr_hudpics)
        if (!h.in_use) return &h;
    return nullptr;
}

// A show message's slot: the one of that name, else a free one; none when all are taken.
hudpic_t *HUD_SlotFor(const char *name) {
    hudpic_t *h = HUD_Named(name);
    return h ? h : HUD_Free();
}

// What every show message starts with: the name, the picture and the anchored place.
struct hudplace_t {
    char name[HUD_NAME_SIZE];
    char path[HUD_PATH_SIZE];
    int x, y;
};

hudplace_t HUD_ReadPlace(int anchor, bool with_picture) {
    hudplace_t p{};
    Str_CopyBounded(p.name, Msg_GetString(), sizeof(p.name));
    if (with_picture) Str_CopyBounded(p.path, Msg_GetString(), sizeof(p.path));
    const int x = Msg_GetShort(), y = Msg_GetShort();
    const int k = HUD_KindIndex(anchor);
    p.x = HUD_AnchorMessage(ANCHOR_X[k], x, (int)vid.width);
    p.y = HUD_AnchorMessage(ANCHOR_Y[k], y, (int)vid.height);
    return p;
}

void HUD_Fill(hudpic_t *h, const hudplace_t &p, int kind) {
    h->in_use = 1;
    Str_Copy(h->name, p.name);
    Str_Copy(h->path, p.path);
    h->x = p.x;
    h->y = p.y;
    h->kind = kind;
}

}  // namespace

void SCR_ShowHudPic(int anchor) {
    const hudplace_t p = HUD_ReadPlace(anchor, true);
    if (hudpic_t *h = HUD_SlotFor(p.name)) HUD_Fill(h, p, HUD_PLAIN);
}

void SCR_ShowHudPicEx(int anchor) {
    const hudplace_t p = HUD_ReadPlace(anchor, true);
    const int kind = Msg_GetByte();
    const int count = Msg_GetShort(), xstep = Msg_GetShort(), ystep = Msg_GetShort();
    Con_Message(" x: %d, y: %d \n", p.x, p.y);
    hudpic_t *h = HUD_SlotFor(p.name);
    if (!h) return;
    HUD_Fill(h, p, kind);
    h->count = count;
    h->xstep = xstep;
    h->ystep = ystep;
    h->alpha = 1;   // no message carries one
}

void SCR_HideHudPic(void) {
    if (hudpic_t *h = HUD_Named(Msg_GetString())) h->in_use = 0;
}

void SCR_MoveHudPic(void) {
    char name[HUD_NAME_SIZE];
    Str_CopyBounded(name, Msg_GetString(), sizeof(name));
    const int k = HUD_KindIndex(Msg_GetByte());
    const int x = Msg_GetShort(), y = Msg_GetShort();
    if (hudpic_t *h = HUD_Named(name)) {
        h->x = HUD_AnchorMessage(ANCHOR_X[k], x, (int)vid.width);
        h->y = HUD_AnchorMessage(ANCHOR_Y[k], y, (int)vid.height);
    }
}

void SCR_ChangeHudPic(void) {
    char name[HUD_NAME_SIZE];
    Str_CopyBounded(name, Msg_GetString(), sizeof(name));
    const char *picture = Msg_GetString();
    if (hudpic_t *h = HUD_Named(name)) Str_CopyBounded(h->path, picture, sizeof(h->path));
}

void SCR_AddEntityPic(entity_t *ent) {
    hudpic_t *h = HUD_Free();
    if (!h) return;
    const glpic_t *pic = ent->model->picture ? ent->model->picture : Draw_CachePic(ent->model->name);
    const int k = HUD_KindIndex((int)ent->origin[2]);
    *h = hudpic_t{};
    h->in_use = 1;
    Str_CopyBounded(h->path, ent->model->name, sizeof(h->path));
    h->x = HUD_AnchorEntity(ANCHOR_X[k], ent->origin[0], (int)vid.width, pic->width);
    h->y = HUD_AnchorEntity(ANCHOR_Y[k], ent->origin[1], (int)vid.height, pic->height);
    h->kind = HUD_ONE_FRAME;
    h->alpha = ent->alpha;
}

void SCR_DrawHudPics(void) {
    for (hudpic_t &h : scr_hudpics) {
        if (!h.in_use) continue;
        if (h.kind == HUD_TEXT) {
            Draw_Text(h.x, h.y, h.path, 0);
            continue;
        }
        const glpic_t *pic = Draw_CachePic(h.path);
        switch (h.kind) {
        case HUD_REPEATED:
            for (int j = 0; j < h.count; j++) Draw_PicQuad(h.x + j * h.xstep, h.y + j * h.ystep, pic);
            break;
        case HUD_ALPHA_COUNT: Draw_PicWithAlpha(h.x, h.y, pic, (float)h.count / 100); break;
        case HUD_ONE_FRAME:
            Draw_PicWithAlpha(h.x, h.y, pic, h.alpha);
            h.in_use = 0;
            break;
        default: Draw_PicQuad(h.x, h.y, pic); break;
        }
    }
}

void SCR_ClearHudPics(void) {
    for (hudpic_t &h : scr_hudpics) h.in_use = 0;
}

// Not built yet: the overlay menu's cvars, commands and drawing.
void ScriptMenu_Init(void) {}
void ScriptMenu_Draw(void) {}
