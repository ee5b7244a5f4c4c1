// HUD pictures and the scripted overlay menu: named pictures the server shows, moves and
// hides, picture entities drawn for one frame, each placed from a screen anchor; and a
// menu held in cvars, moved and run by console commands.
#include "render/gl_hud.h"

#include <GL/gl.h>

#include <cstring>
#include <initializer_list>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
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

// Entity origins from game code and cvars hold any number: places, sizes and selections
// become integers within a range (truncated, as the screen's coordinates are).
int HUD_ToInt(float v) {
    if (!(v > -100000)) return -100000;
    if (v > 100000) return 100000;
    return (int)v;
}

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
    case SIDE_FAR: return HUD_ToInt((float)size - (v + (float)picture_size));
    case SIDE_CENTRE:
        return HUD_ToInt((float)(size / 2) + (v - (float)picture_size / 2 - (float)HUD_ENTITY_CENTRE_BIAS));
    default: return HUD_ToInt(v);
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
    const int k = HUD_KindIndex(HUD_ToInt(ent->origin[2]));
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
            for (int j = 0; j < h.count && j < MAX_HUD_REPEAT; j++) Draw_PicQuad(h.x + j * h.xstep, h.y + j * h.ystep, pic);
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

// ---- the overlay menu ----

namespace {

MV_CVAR(menu_0, "", 0);
MV_CVAR(menu_1, "", 0);
MV_CVAR(menu_2, "", 0);
MV_CVAR(menu_3, "", 0);
MV_CVAR(menu_4, "", 0);
MV_CVAR(menu_5, "", 0);
MV_CVAR(menu_6, "", 0);
MV_CVAR(menu_7, "", 0);
MV_CVAR(menu_8, "", 0);
MV_CVAR(menu_9, "", 0);
MV_CVAR(menu_select, "0", 0);
MV_CVAR(menu_mode, "0", 0);
MV_CVAR(menu_items, "0", 0);
MV_CVAR(menu_scale, "2", 0);
MV_CVAR(menu_image, "gfx/menu.tga", 0);
MV_CVAR(xmenu_0, "", 0);
MV_CVAR(xmenu_1, "", 0);
MV_CVAR(xmenu_2, "", 0);
MV_CVAR(xmenu_3, "", 0);
MV_CVAR(xmenu_4, "", 0);
MV_CVAR(xmenu_5, "", 0);
MV_CVAR(xmenu_6, "", 0);
MV_CVAR(xmenu_7, "", 0);
MV_CVAR(xmenu_8, "", 0);
MV_CVAR(xmenu_9, "", 0);

cvar_t *const menu_texts[10] = {&menu_0, &menu_1, &menu_2, &menu_3, &menu_4,
                                &menu_5, &menu_6, &menu_7, &menu_8, &menu_9};
cvar_t *const menu_commands[10] = {&xmenu_0, &xmenu_1, &xmenu_2, &xmenu_3, &xmenu_4,
                                   &xmenu_5, &xmenu_6, &xmenu_7, &xmenu_8, &xmenu_9};

constexpr int MENU_TEXT_MAX = 100;   // characters drawn of a title or an item
constexpr char MENU_CURSOR[2] = {(char)141, 0};

void ScriptMenu_Down_f(void) {
    float select = menu_select.value + 1;
    if (select > menu_items.value) select = 1;
    Cvar_SetNumber("menu_select", select);
}

void ScriptMenu_Up_f(void) {
    float select = menu_select.value - 1;
    if (select < 1) select = menu_items.value;
    Cvar_SetNumber("menu_select", select);
}

void ScriptMenu_Big_f(void) { Cvar_SetNumber("menu_scale", menu_scale.value + 1); }

void ScriptMenu_Small_f(void) {
    if (menu_scale.value > 1) Cvar_SetNumber("menu_scale", menu_scale.value - 1);
}

void ScriptMenu_Exec_f(void) {
    if (!menu_mode.value || menu_select.value > menu_items.value) return;
    const int n = HUD_ToInt(menu_select.value);
    if (n < 1 || n > 9) return;
    Cbuf_AddText(menu_commands[n]->string);
    Cbuf_AddText("\n");
}

void ScriptMenu_Clear_f(void) {
    for (int i = 0; i < 10; i++) {
        Cvar_Set(menu_texts[i]->name, "");
        Cvar_Set(menu_commands[i]->name, "");
    }
}

// A menu text in a colour at the menu's size, cut at MENU_TEXT_MAX characters.
void ScriptMenu_Text(int x, int y, const char *text, float r, float g, float b, float s) {
    const int length = Str_Length(text) < MENU_TEXT_MAX ? Str_Length(text) : MENU_TEXT_MAX;
    if (!length) return;
    glColor3f(r, g, b);
    Draw_TextScaled(x, y, text, length, HUD_ToInt(4 * s));
    glColor3f(1, 1, 1);
}

}  // namespace

void ScriptMenu_Init(void) {
    for (cvar_t *v : menu_texts) Cvar_RegisterVariable(v);
    for (cvar_t *v : {&menu_select, &menu_mode, &menu_items, &menu_scale, &menu_image}) Cvar_RegisterVariable(v);
    for (cvar_t *v : menu_commands) Cvar_RegisterVariable(v);
    Cmd_AddCommand("menu_up", ScriptMenu_Up_f);
    Cmd_AddCommand("menu_down", ScriptMenu_Down_f);
    Cmd_AddCommand("menu_big", ScriptMenu_Big_f);
    Cmd_AddCommand("menu_small", ScriptMenu_Small_f);
    Cmd_AddCommand("menu_exec", ScriptMenu_Exec_f);
    Cmd_AddCommand("menu_clear", ScriptMenu_Clear_f);
}

void ScriptMenu_Draw(void) {
    if (!menu_mode.value) return;
    const float s = menu_scale.value;
    const int x = HUD_ToInt(32.5f * s);
    // a missing backdrop is an empty picture: the texts are drawn all the same
    const glpic_t *back = Draw_CachePic(menu_image.string);
    if (back->texnum) {
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glColor4f(1, 1, 1, 0.9f);
        glBindTexture(GL_TEXTURE_2D, back->texnum);
        const float x1 = 160 * s, y1 = 102.5f * s;
        glBegin(GL_QUADS);
        glTexCoord2f(back->s0, back->t0);
        glVertex2f(0, 0);
        glTexCoord2f(back->s1, back->t0);
        glVertex2f(x1, 0);
        glTexCoord2f(back->s1, back->t1);
        glVertex2f(x1, y1);
        glTexCoord2f(back->s0, back->t1);
        glVertex2f(0, y1);
        glEnd();
        glColor4f(1, 1, 1, 1);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    }
    ScriptMenu_Text(x, 20, menu_0.string, 0.5f, 1, 0.5f, s);
    int y = HUD_ToInt(20 + 6 * s);
    for (int i = 1; i <= 9; i++) {
        ScriptMenu_Text(x, y, menu_texts[i]->string, 0.4f, 1, 0.4f, s);
        y = HUD_ToInt((float)y + 6 * s);
    }
    if (!menu_select.value) return;
    // on the selected item's own row (item n at 20 + 6 s n)
    const int selected = HUD_ToInt(menu_select.value);
    const int sy = HUD_ToInt(6 * s * menu_select.value + 20);
    if (selected >= 1 && selected <= 9) ScriptMenu_Text(x, sy, menu_texts[selected]->string, 1, 1, 1, s);
    ScriptMenu_Text(HUD_ToInt((float)x - 4 * s), sy, MENU_CURSOR, 1, 1, 1, s);
}
