// The renderer's entry points that the host and the core reach: window and GL
// set-up, 2D drawing start-up, the screen refresh and the placeholder texture.
#pragma once

#include "core/common.h"

struct cvar_t;

extern vec3_t r_origin, vpn, vright, vup;   // the last drawn view
extern int app_active, app_minimized;
extern int console_enabled;
extern int scr_disabled_for_loading;
extern int scr_con_forced_up;   // the console covers the screen (no map shown yet)
extern int scr_copy_top;        // the top of the screen must be copied this frame

// The 2D drawing size (always the console size) and the video mode's pages.
struct vid_t {
    byte *colormap;
    uint32_t width;
    uint32_t height;
    int32_t numpages;
    int32_t recalc_refdef;
    uint32_t conwidth;
    uint32_t conheight;
};
extern vid_t vid;

void VID_Startup(byte *palette);
void VID_CloseDisplay(void);
void VID_UnlockMouse(void);
union SDL_Event;
void VID_WindowProc(const SDL_Event *event);   // the window procedure: one window event
// The frame's buffer swap (skipped while skip_screen_update is set) and the windowed
// mouse capture; once per frame, after the screen is composed.
void GL_FinishFrame(void);
void Draw_Startup(void);
void SCR_InitScreen(void);
void SCR_RefreshScreen(void);
void SCR_HideLoadingPlaque(void);
void SCR_ShowLoadingPlaque(void);
// The vertical field of view for a horizontal one over a width x height view.
float SCR_VerticalFov(float fov_x, float width, float height);
extern int scr_copy_everything;   // the whole screen must be copied this frame
extern int scr_sbar_lines;        // status-bar lines of the view size: 0, 24 or 48
extern float scr_con_current;     // the console's height now, in 2D lines
extern cvar_t fov, viewsize, scr_conspeed, showram, showturtle, showpause, gl_triplebuffer, brightness,
    dbrightness;
void R_InitRenderer(void);
void R_MakeNoTexture(void);
struct entity_t;
// Sprites in the scene's entity list (picture entities go to the HUD pictures).
void R_DrawSpriteEntity(entity_t *ent);
extern entity_t r_worldentity;         // the world model as an entity, set at each new map
extern unsigned int r_player_textures; // 16 GL texture numbers from here, player n at + n
struct texture_t;
// The placeholder for missing map textures: 16 x 16 with four mip levels of palette
// indices after the record, at offsets[0..3] from its start.
extern texture_t *r_notexture;
void Draw_DiscIcon(void);

// The size of the last image read (texture manager); the WAD3 reader sets it too.
extern int image_width, image_height;
// The largest texture side uploaded (set from the GL at start-up; below 1, no cap but 1024).
struct cvar_t;
extern cvar_t gl_max_size;

// 2D drawing in console coordinates: x from 0 to vid.conwidth, y from 0 (top) down.
// A drawable picture; a picture that could not be loaded has size 0 and no texture,
// and drawing it shows nothing.
struct glpic_t {
    int32_t width, height;
    unsigned int texnum;
    float s0, t0, s1, t1;
    int32_t script;   // the texture script of the console background, else 0
};
constexpr int MAX_CACHED_PICS = 128;
constexpr int MAX_PIC_NAME = 256;    // cached names, the zero included
constexpr int MAX_PIC_SIDE = 4096;   // larger pictures are refused
constexpr int DRAW_CAUSTIC_COUNT = 32;
extern unsigned int draw_shiny_texture;
extern unsigned int draw_caustic_textures[DRAW_CAUSTIC_COUNT];
extern const char draw_build_string[];
extern cvar_t scr_centertime, scr_printspeed;

// A picture file (width, height, palette indices), cached by exact name; a missing or
// malformed file or a full cache prints a message and gives an empty picture.
glpic_t *Draw_CachePic(const char *path);
// A picture of the graphics wad (or its loose image in gfx/wad/).
glpic_t *Draw_LoadWadPic(const char *lump);
void Draw_PicQuad(int x, int y, const glpic_t *pic);
void Draw_PicWithAlpha(int x, int y, const glpic_t *pic, float alpha);
// The player picture of the setup menu ("gfx/menuplyr.lmp", once cached) through a
// 256-entry colour translation.
void Draw_PlayerPicRecoloured(int x, int y, const glpic_t *pic, const byte *translation);
void Draw_TileBackground(int x, int y, int w, int h);
void Draw_FillPaletteRect(int x, int y, int w, int h, int index);
void Draw_DimScreen(void);
void Draw_MapshotLoadingScreen(void);
void Draw_Setup2DProjection(void);
void Draw_LoadCrosshairScript(void);
void Draw_ScriptedCrosshair(int slot);
void Draw_LoadConsoleFont(void);
const glpic_t *Draw_ConsoleBackgroundPic(void);
void Draw_ConsoleBackdrop(int lines);
void Draw_GlyphMainFont(int x, int y, int c);
void Draw_Glyph(int x, int y, int c);
// Text with the colour codes "&f" RGB (seven characters) and "&r"; a count of 0 draws
// the whole string.
void Draw_Text(int x, int y, const char *text, int count);
void Draw_TextHighSet(int x, int y, const char *text, int count);
void Draw_TextScaled(int x, int y, const char *text, int count, int size);
// Console rows are drawn glyph by glyph with the font modulated by this colour;
// white (1, 1, 1) returns to plain drawing.
void Draw_SetGlyphColor(float r, float g, float b);
// The game palette as RGBA words, entry 255 transparent (set by the video start-up).
extern uint32_t palette_rgba[256];

// The loading screen's map shot and name plate textures (set by the map spawn).
extern int draw_mapshot_texture, draw_mapname_texture;

// Coronas and centre print.
void Corona_ClearAll(void);
void Corona_DrawAll(void);
struct entity_t;
void Glow_DrawEntityHalo(entity_t *ent);
void CenterPrint_Begin(const char *text);
void CenterPrint_ClearTimer(void);   // ends a centre print still on screen
void CenterPrint_Tick(void);         // draws the centre print of this frame
// The yes/no prompt: asks the question over a dimmed screen and waits for y, n or
// Escape (1 for yes); whether it is up, and its question drawn.
int Prompt_AskYesNo(const char *text);
int Prompt_IsShown(void);
void Prompt_DrawText(void);
void SCR_DrawHudPics(void);
void ScriptMenu_Draw(void);

// Coronas at a point: kind 1 stays until cleared, 2 is drawn without the visibility test,
// 666 keeps the depth test, any other is drawn once; the low byte of alpha is used and
// colours are truncated to bytes. Dropped when all 254 slots are taken.
void Corona_AddTextured(const vec3_t origin, float size, int kind, float alpha, float red, float green, float blue,
                        unsigned int texture);
void Corona_Add(const vec3_t origin, float size, int kind, float alpha, float red, float green, float blue);
void Corona_AddWhite(const vec3_t origin, float size, int kind, float alpha);
int Corona_IsActive(int slot);   // slots 1 to 254
// The flare texture as an additive white billboard, depth-tested only when asked.
void R_DrawFlareBillboard(const vec3_t origin, float scale, int depth_test, float alpha);
// Each line of at most 40 characters centred, glyphs 20 pixels apart, lines 30 apart.
void CenterPrint_DrawLarge(const char *text);

// The new map's renderer state (the client's server info calls it).
void R_BeginMap(void);
// Rebuilds the skin of player slot (0 to cl.maxclients - 1) with its colours.
void R_TranslateSkin(int slot);

// An entity's fragments in the world's leaves.
struct entity_t;
void R_LinkEntityEfrags(entity_t *ent);
void R_UnlinkEntityEfrags(entity_t *ent);
// Adds the entities of a leaf's efrag list to the visible list, once per frame each.
struct efrag_t;
void R_StoreEfrags(efrag_t **list);

// HUD pictures named by the server: each reads the rest of its command from the message.
void SCR_ShowHudPic(int anchor);
void SCR_ShowHudPicEx(int anchor);
void SCR_HideHudPic(void);
void SCR_MoveHudPic(void);
void SCR_ChangeHudPic(void);
void ScriptMenu_Init(void);   // the overlay menu's cvars and commands (client start-up)

// The view to draw: rectangle (screen), origin and angles (client view), fields of view.
struct viewdef_t {
    int32_t x, y, width, height;
    vec3_t origin;
    vec3_t angles;
    float fov_x, fov_y;
};
extern viewdef_t r_view;
void R_RenderView(void);
struct leaf_t;
extern leaf_t *r_viewleaf, *r_oldviewleaf;

// Light styles and the lightmaps of the world.
constexpr int MAX_LIGHTSTYLE_VALUES = 256;
extern int32_t r_lightstyle_values[MAX_LIGHTSTYLE_VALUES];
extern int32_t r_lighttest_counter;    // lights marked through the visibility path
void R_BuildAllLightmaps(void);

void SCR_ClearHudPics(void);

// The renderer's cvars, registered by R_InitRenderer.
extern cvar_t r_norefresh, r_drawviewmodel, r_shadows, r_wateralpha, r_dynamic, r_mirroralpha, r_novis, r_speeds,
    gl_finish, gl_clear, gl_nocolors, gl_keeptjunctions, gl_doubleeys, gl_fogenable, gl_fogstart, gl_fogend,
    gl_fogred, gl_fogblue, gl_foggreen, centerfade, sbar_alpha, sbar_weaponsalpha, con_alpha, r_wave, gl_glows,
    r_bobbing, gl_envmap, gl_caustics, gl_fbr, skybox_spin, mapshots, gl_showpolys, gl_wireframe, gl_wireonly,
    gl_particles, print_center_to_console, gl_particle_fire, gl_particledumb, r_staticfx, r_dosky, watermap,
    fpscroak, gl_cull, gl_sun_x, gl_sun_y, gl_sun_z, gl_sun, r_ambient, r_ambient2, gl_xrayblast,
    gl_emulatesoftwaremode, gl_smallparticles, gl_themefolder, gl_decalfolder, gl_detail, gl_fontalt, gl_dither,
    gl_detailscale, zone_foggreen, zone_fogblue, zone_fogred, zone_speed, zone_enable, zone_start, zone_end,
    extra_fx, mod_zwater, gl_geocaustics;
