// Renderer start-up, new map and fog zones: the renderer's commands and cvars, the
// placeholder texture, player skin colours, the reset of each map and the zone files.
#include <GL/gl.h>

#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/sys.h"
#include "core/zone.h"
#include "particles/particles.h"
#include "render/gl_mdl.h"
#include "render/gl_texman.h"
#include "render/model.h"
#include "render/render.h"
#include "server/server.h"

// The fallback texture built by R_MakeNoTexture, whose header and four mip levels share one hunk
// block.
texture_t *r_notexture;
// Stands in for the world as an entity: R_BeginMap zeroes it and sets its model, and
// R_DrawWorldModel makes it r_currententity, so its frame of 0 keeps the world's textures out of
// their alternate animation.
entity_t r_worldentity;
// First of a run of consecutive texture names taken in R_InitRenderer. A player's slot number is
// added to it, so player 3 binds r_player_textures + 3.
GLuint r_player_textures;

MV_CVAR(r_norefresh, "0", 0);
MV_CVAR(r_drawviewmodel, "1", 0);
MV_CVAR(r_shadows, "1", 1);
MV_CVAR(r_wateralpha, "1", 1);
MV_CVAR(r_dynamic, "1", 0);
MV_CVAR(r_mirroralpha, "1", 1);
MV_CVAR(r_novis, "0", 0);
MV_CVAR(r_speeds, "0", 0);
MV_CVAR(gl_finish, "0", 1);
MV_CVAR(gl_clear, "1", 1);
MV_CVAR(gl_nocolors, "0", 0);
MV_CVAR(gl_keeptjunctions, "1", 0);
MV_CVAR(gl_doubleeys, "1", 0);
MV_CVAR(gl_fogenable, "0", 1);
MV_CVAR(gl_fogstart, "50.0", 1);
MV_CVAR(gl_fogend, "800.0", 1);
MV_CVAR(gl_fogred, "0.6", 1);
MV_CVAR(gl_fogblue, "0.4", 1);
MV_CVAR(gl_foggreen, "0.5", 1);
MV_CVAR(centerfade, "0", 1);
MV_CVAR(sbar_alpha, "0", 1);
MV_CVAR(sbar_weaponsalpha, "0.5", 1);
MV_CVAR(con_alpha, "0.5", 1);
MV_CVAR(r_wave, "8", 1);
MV_CVAR(gl_glows, "1", 1);
MV_CVAR(r_bobbing, "1", 1);
MV_CVAR(gl_envmap, "0", 1);
MV_CVAR(gl_caustics, "1", 1);
MV_CVAR(gl_fbr, "1", 1);
MV_CVAR(skybox_spin, "0", 1);
MV_CVAR(mapshots, "0", 1);
MV_CVAR(gl_showpolys, "0", 0);
MV_CVAR(gl_wireframe, "0", 0);
MV_CVAR(gl_wireonly, "0", 0);
MV_CVAR(gl_particles, "1", 1);
MV_CVAR(print_center_to_console, "0", 1);
MV_CVAR(gl_particle_fire, "1", 1);
MV_CVAR(gl_particledumb, "1", 1);
MV_CVAR(r_staticfx, "1", 0);
MV_CVAR(r_dosky, "1", 0);
MV_CVAR(watermap, "0", 0);
MV_CVAR(fpscroak, "0", 0);
MV_CVAR(gl_cull, "0", 1);
MV_CVAR(gl_sun_x, "140", 1);
MV_CVAR(gl_sun_y, "200", 1);
MV_CVAR(gl_sun_z, "4000", 1);
MV_CVAR(gl_sun, "2", 1);
MV_CVAR(r_ambient, "2", 1);
MV_CVAR(r_ambient2, "3", 1);
MV_CVAR(gl_xrayblast, "1", 0);
MV_CVAR(gl_emulatesoftwaremode, "0", 0);
MV_CVAR(gl_smallparticles, "1", 0);
MV_CVAR(gl_themefolder, "textures", 0);
MV_CVAR(gl_decalfolder, "mapmodel", 0);
MV_CVAR(gl_detail, "0", 1);
MV_CVAR(gl_fontalt, "0", 0);
MV_CVAR(gl_dither, "1", 1);
MV_CVAR(gl_detailscale, "4", 1);
// The zone_ values travel as script text: R_SaveZone_f writes them as "name value" lines, and
// R_LoadZone_f hands those lines back to the command buffer.
MV_CVAR(zone_foggreen, "0", 1);
MV_CVAR(zone_fogblue, "0", 1);
MV_CVAR(zone_fogred, "0", 1);
MV_CVAR(zone_speed, "0", 1);
MV_CVAR(zone_enable, "0", 1);
MV_CVAR(zone_start, "1", 1);
MV_CVAR(zone_end, "2048", 1);
MV_CVAR(extra_fx, "1", 1);
MV_CVAR(mod_zwater, "0", 1);
MV_CVAR(gl_geocaustics, "1", 1);

namespace {

constexpr int PLAYER_TEXTURES = 16;
// Upper bounds of a translated skin. R_TranslateSkin limits its output size to them, which keeps
// its writes inside translated_skin.
constexpr int SKIN_MAX_WIDTH = 512, SKIN_MAX_HEIGHT = 256;
constexpr int TIMEREFRESH_VIEWS = 128;
// Scratch for one skin at a time, half a megabyte and so kept off the stack. Rows are packed at
// the chosen output width, not at SKIN_MAX_WIDTH.
uint32_t translated_skin[SKIN_MAX_WIDTH * SKIN_MAX_HEIGHT];

// In registration order; the zone commands come before the last three.
cvar_t *const renderer_cvars[] = {
    &r_norefresh, &r_drawviewmodel, &r_shadows, &r_wateralpha, &r_dynamic, &r_mirroralpha, &r_novis, &r_speeds,
    &gl_finish, &gl_clear, &gl_nocolors, &gl_keeptjunctions, &gl_doubleeys, &gl_fogenable, &gl_fogstart, &gl_fogend,
    &gl_fogred, &gl_fogblue, &gl_foggreen, &centerfade, &sbar_alpha, &sbar_weaponsalpha, &con_alpha, &r_wave,
    &gl_glows, &r_bobbing, &gl_envmap, &gl_caustics, &gl_fbr, &skybox_spin, &mapshots, &gl_showpolys,
    &gl_wireframe, &gl_wireonly, &gl_particles, &print_center_to_console, &gl_particle_fire, &gl_particledumb,
    &r_staticfx, &r_dosky, &watermap, &fpscroak, &gl_cull, &gl_sun_x, &gl_sun_y, &gl_sun_z, &gl_sun, &r_ambient,
    &r_ambient2, &gl_xrayblast, &gl_emulatesoftwaremode, &gl_smallparticles, &gl_themefolder, &gl_decalfolder,
    &gl_detail, &gl_fontalt, &gl_dither, &gl_detailscale, &zone_foggreen, &zone_fogblue, &zone_fogred,
    &zone_speed, &zone_enable, &zone_start, &zone_end,
};
cvar_t *const renderer_cvars_last[] = {&extra_fx, &mod_zwater, &gl_geocaustics};

// The zone a zone command names, or null (said why). Zone names become file names
// under the game directory: no way out of "zones/".
const char *R_ZoneArgument(const char *command, const char *usage) {
    // The count includes the command's own name, so 2 means exactly one argument.
    if (Cmd_ArgCount() != 2) {
        Con_Message("%s <zone> : %s\n", command, usage);
        return nullptr;
    }
    const char *zone = Cmd_ArgAt(1);
    // An empty name is refused first, as it would give the file "zones/.cfg". Backslash and colon
    // are refused on top of what COM_IsSafePath rejects, so "a:b" stops here.
    if (!zone[0] || !COM_IsSafePath(zone) || strpbrk(zone, "\\:")) {
        Con_Message("%s: refusing zone name %s\n", command, zone);
        return nullptr;
    }
    return zone;
}

// Reads the numeric values, not the cvars' texts, and so also shows what R_Auto2Zone_f has just
// copied.
void R_PrintZone(void) {
    Con_Message("// Zone Def \n");
    Con_Message("zone_fogred\t\t%f\n", zone_fogred.value);
    Con_Message("zone_foggreen\t\t%f\n", zone_foggreen.value);
    Con_Message("zone_fogblue\t\t%f\n", zone_fogblue.value);
    Con_Message("zone_speed\t\t%f\n", zone_speed.value);
    Con_Message("zone_enable\t\t%f\n", zone_enable.value);
    Con_Message("zone_start\t\t%f\n", zone_start.value);
    Con_Message("zone_end\t\t\t%f\n", zone_end.value);
}

// Loading sets no cvar by itself: the file's text goes to the front of the command buffer, and the
// zone changes when that buffer runs.
void R_LoadZone_f(void) {
    const char *zone = R_ZoneArgument("loadzone", "load a zone definition file");
    if (!zone) return;
    char path[MAX_OSPATH];
    snprintf(path, sizeof(path), "zones/%s.cfg", zone);
    byte *text = COM_LoadIntoTemp(path);
    if (!text) {
        Con_Message("couldn load zonefile %s\n", path);
        return;
    }
    Con_DevMessage("execing %s\n", zone);
    Cbuf_PrependText((const char *)text);
}

// Writes zone_enable as 1 whatever its present value, so loading the file switches the zone on.
void R_SaveZone_f(void) {
    const char *zone = R_ZoneArgument("savezone", "save a zone definition file");
    if (!zone) return;
    if (!server.active) {
        Con_Message("No map loaded.\n");
        return;
    }
    Con_Message("%s/zones/%s.cfg--\n", game_dir_path, zone);
    char text[512];
    // snprintf returns the length the full text needs, so a result of 512 or more means the text
    // was cut; the test below then reports failure and writes nothing.
    int length = snprintf(text, sizeof(text),
                          "// Zone Def File\n"
                          "zone_fogred\t\t%f\nzone_foggreen\t\t%f\nzone_fogblue\t\t%f\nzone_speed\t\t%f\n"
                          "zone_enable\t\t1\n"
                          "zone_start\t\t%f\nzone_end\t\t%f\n",
                          zone_fogred.value, zone_foggreen.value, zone_fogblue.value, zone_speed.value,
                          zone_start.value, zone_end.value);
    // the folder is made when missing, and the file replaced whole
    if (length < 0 || length >= (int)sizeof(text) ||
        !COM_WriteFile(COM_TempFormat("zones/%s.cfg", zone), text, length)) {
        Con_Message("\nCouldn't save zonefile settings.\n");
        return;
    }
    Con_Message("\nSaved zonefile settings.\n");
}

void R_Zone_f(void) { R_PrintZone(); }

// Copies the general fog's colour and range into the zone; zone_speed and zone_enable keep their
// values. R_SaveZone_f reads the same numeric fields, so a save afterwards stores the copied fog.
void R_Auto2Zone_f(void) {
    // values only: the cvars' texts stay
    zone_fogred.value = gl_fogred.value;
    zone_foggreen.value = gl_foggreen.value;
    zone_fogblue.value = gl_fogblue.value;
    zone_start.value = gl_fogstart.value;
    zone_end.value = gl_fogend.value;
    R_PrintZone();
}

void R_TimeRefresh_f(void) {
    // Drawing to the front buffer lets the views follow one another without a buffer swap between
    // them.
    glDrawBuffer(GL_FRONT);
    // Waits for work already queued, so that it isn't counted; the glFinish after the loop makes
    // the clock include all the drawing started inside it.
    glFinish();
    const double start = Sys_Seconds();
    for (int i = 0; i < TIMEREFRESH_VIEWS; i++) {
        // Steps of 2.8125 degrees: view 32 looks at 90, and the last one at 357.1875.
        r_view.angles[1] = (float)i / TIMEREFRESH_VIEWS * 360.0f;
        R_RenderView();
    }
    glFinish();
    const double seconds = Sys_Seconds() - start;
    Con_Message("%f seconds (%f fps)\n", seconds, seconds > 0 ? TIMEREFRESH_VIEWS / seconds : 0.0);
    // The back buffer must be selected again before the frame is finished, or later drawing would
    // still go to the front.
    glDrawBuffer(GL_BACK);
    GL_FinishFrame();
}

}  // namespace

// Must run before R_TranslateSkin, which relies on the texture names reserved here. Call it once:
// a second call would take another sixteen names and move r_player_textures.
void R_InitRenderer(void) {
    Cmd_AddCommand("timerefresh", R_TimeRefresh_f);
    Cmd_AddCommand("pointfile", Part_PointFile_f);
    for (cvar_t *var : renderer_cvars) Cvar_RegisterVariable(var);
    Cmd_AddCommand("loadzone", R_LoadZone_f);
    Cmd_AddCommand("savezone", R_SaveZone_f);
    Cmd_AddCommand("zone", R_Zone_f);
    Cmd_AddCommand("auto2zone", R_Auto2Zone_f);
    for (cvar_t *var : renderer_cvars_last) Cvar_RegisterVariable(var);
    FxPart_Init();
    Part_Init();
    // Claims the names by advancing the shared counter; no texture exists under them until a skin
    // is uploaded.
    r_player_textures = texture_counter;
    texture_counter += PLAYER_TEXTURES;
}

// A checkerboard of quadrants per mip level: 255 where (row < 8 >> m) equals
// (column < 8 >> m), else 0.
void R_MakeNoTexture(void) {
    // The four levels take 256 + 64 + 16 + 4 = 340 bytes, placed straight after the header.
    constexpr int pixels = 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2;
    byte *block = (byte *)Hunk_AllocName((int)sizeof(texture_t) + pixels, "notexture");
    r_notexture = (texture_t *)block;
    Str_Copy(r_notexture->name, "notexture");
    r_notexture->width = r_notexture->height = 16;
    // A negative number means no fullbright layer; R_DrawFullbright and the two-pass path test for
    // it.
    r_notexture->fullbright_texturenum = -1;
    // Offsets count from the start of the header, not of the pixels: the levels begin at
    // sizeof(texture_t) plus 0, 256, 320 and 336.
    uint32_t offset = sizeof(texture_t);
    for (int m = 0; m < 4; m++) {
        r_notexture->offsets[m] = offset;
        int size = 16 >> m, half = 8 >> m;
        byte *dest = block + offset;
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++) dest[y * size + x] = (y < half) == (x < half) ? 255 : 0;
        offset += (uint32_t)(size * size);
    }
}

// Recolours a player's skin through a 256-entry table, scales it and uploads it as that player's
// own texture. Returns without a change when the slot, scores or model don't fit.
void R_TranslateSkin(int player) {
    if (player < 0 || player >= cl.maxclients || player + 1 >= MAX_CL_ENTITIES || !cl.scores) return;
    // Entity 0 is the world, so player 0 is entity 1; hence the bound on player + 1 above.
    const entity_t *e = &cl_entities[player + 1];
    model_t *model = e->model;
    if (!model || model->type != mod_alias || model->alias_format != 1) return;
    const aliasheader_t *header = (const aliasheader_t *)Mod_Extradata(model);

    byte translate[256];
    // Starts as the identity, so colours outside the two replaced rows, 16 to 31 and 96 to 111,
    // pass through unchanged.
    for (int i = 0; i < 256; i++) translate[i] = (byte)i;
    // The high four bits choose the top row, the low four the bottom one: colours 0x4D give top 64
    // and bottom 208.
    const int top = cl.scores[player].colors & 0xF0, bottom = (cl.scores[player].colors & 0x0F) << 4;
    for (int i = 0; i < 16; i++) {
        // Rows from 128 up are taken backwards. Top 64 maps 16..31 to 64..79, while bottom 208
        // maps 96..111 to 223 down to 208.
        translate[16 + i] = (byte)(top < 128 ? top + i : top + 15 - i);
        translate[96 + i] = (byte)(bottom < 128 ? bottom + i : bottom + 15 - i);
    }

    int skin = e->skin;
    if (skin < 0 || skin >= header->num_skins) {
        Con_Message("(%d): Invalid player skin #%d\n", player, skin);
        skin = 0;
    }
    const int in_width = header->skin_width, in_height = header->skin_height;
    // A texel count that isn't a multiple of four ends the program. A zero size passes this test
    // and leaves at the next one, before any division or read.
    if ((in_width * in_height) & 3) Sys_Fatal("R_TranslateSkin: s&3");
    if (in_width < 1 || in_height < 1) return;
    const byte *pixels = (const byte *)header + header->skin_pixels[skin];

    // a cap below 1 (typed by a user) leaves the fixed sizes
    const int cap = (int)gl_max_size.value;
    // Limits each side on its own: a cap of 256 gives 256 by 256, a cap of 1024 leaves 512 by 256.
    const int out_width = cap >= 1 && cap < SKIN_MAX_WIDTH ? cap : SKIN_MAX_WIDTH;
    const int out_height = cap >= 1 && cap < SKIN_MAX_HEIGHT ? cap : SKIN_MAX_HEIGHT;
    // Source texels per output texel in 16.16 fixed point, widened to 64 bits for the shift. A
    // skin 296 wide drawn 512 wide gives 37888, about 0.58.
    const uint32_t step = (uint32_t)(((int64_t)in_width << 16) / out_width);
    uint32_t *out = translated_skin;
    for (int r = 0; r < out_height; r++, out += out_width) {
        const byte *row = pixels + (size_t)((int64_t)r * in_height / out_height) * in_width;
        // Starting half a step in samples near the middle of each output texel and keeps the index
        // below in_width: in the 296 to 512 case the last column reads texel 295.
        uint32_t position = step >> 1;
        for (int x = 0; x < out_width; x++, position += step) out[x] = palette_rgba[translate[row[position >> 16]]];
    }
    glBindTexture(GL_TEXTURE_2D, r_player_textures + (GLuint)player);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, out_width, out_height, 0, GL_RGBA, GL_UNSIGNED_BYTE, translated_skin);
    // One level is uploaded, so the minifying filter must be one without mipmaps; OpenGL's default
    // would leave the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

// Resets the renderer for a new map. It needs cl.worldmodel and cl.model_precache filled in, since
// the leaves and lightmaps below are reached through them.
void R_BeginMap(void) {
    // the map's settings script; a name that could carry other commands runs none
    const char *map = server.active ? server.name : "";
    if (strpbrk(map, ";\n\r\"")) map = "";
    Cbuf_AddText(COM_TempFormat("exec maps/cfgs/%s.cfg\n", map));
    // Runs the script now, so that its settings are in force below; gl_keeptjunctions, for one,
    // decides how R_BuildAllLightmaps makes the polygons.
    Cbuf_Run();

    // Must be set before the lightmaps are built, as each stored light sample is multiplied by its
    // style's value: a sample of 100 becomes 26400, then 206 after the shift by 7.
    for (int i = 0; i < MAX_LIGHTSTYLE_VALUES; i++) r_lightstyle_values[i] = 264;

    memset(&r_worldentity, 0, sizeof(r_worldentity));
    r_worldentity.model = cl.worldmodel;
    if (cl.worldmodel)
        for (int i = 0; i < cl.worldmodel->numleaf_records; i++) cl.worldmodel->leafs[i].efrags = nullptr;
    // With no old leaf remembered, the first leaf the viewer is found in differs from it and
    // R_MarkVisibleLeaves does its work.
    r_viewleaf = r_oldviewleaf = nullptr;

    FxPart_Clear();
    Part_Clear();
    r_lighttest_counter = 0;

    R_BuildAllLightmaps();
    SCR_ClearHudPics();
}
