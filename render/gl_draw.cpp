// 2D drawing in console coordinates: cached pictures, wad pictures, the fonts and text
// with colour codes, the crosshair script, fills, fades, the backdrop and the loading screen.
#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/wad.h"
#include "render/gl_scripts.h"
#include "render/gl_sky.h"
#include "render/gl_texman.h"
#include "render/gl_vid.h"
#include "render/render.h"

// Draws flat pictures, text and fills with immediate-mode OpenGL, in a space of vid.conwidth by
// vid.conheight units that Draw_Setup2DProjection maps onto the viewport. Draw_Startup loads the
// fonts, the crosshair script and the fixed pictures; further pictures go into two tables that
// only grow, one filled from files by Draw_CachePic and one from wad lumps by Draw_LoadWadPic, so
// the glpic_t pointers they return stay valid. Between calls the code expects texturing on, a
// GL_REPLACE texture environment and a white colour. Functions that tint a texture switch to
// GL_MODULATE and put both back, except Draw_SetGlyphColor, whose setting stays for the glyphs
// that follow.
cvar_t gl_max_size = {"gl_max_size", "0", 0, 0, 0, 0, nullptr};
cvar_t pr_checkextension = {"pr_checkextension", "1", 0, 0, 0, 0, nullptr};
cvar_t gl_particle_limiter = {"gl_particle_limiter", "5", 0, 0, 0, 0, nullptr};
cvar_t scr_centertime = {"scr_centertime", "2", 0, 0, 0, 0, nullptr};
cvar_t scr_printspeed = {"scr_printspeed", "8", 0, 0, 0, 0, nullptr};

int draw_mapshot_texture, draw_mapname_texture;
GLuint draw_shiny_texture;
GLuint draw_caustic_textures[DRAW_CAUSTIC_COUNT];
const char draw_build_string[] = "VelZ 22:53:46 Sep 17 2002";

namespace {

constexpr int MAX_WAD_PICS = 512;   // the status bar alone takes about 150
constexpr int CROSSHAIR_SLOTS = 10;
constexpr int PLAYER_PIC_SIDE = 64;

struct cachepic_t {
    char name[MAX_PIC_NAME];
    glpic_t pic;
};

cachepic_t menu_cachepics[MAX_CACHED_PICS];
int menu_numcachepics;
// Set with the first message about a full table, so that a picture asked for on every frame does
// not flood the console.
bool cache_full_reported;
glpic_t wad_pics[MAX_WAD_PICS];
char wad_pic_names[MAX_WAD_PICS][WAD_NAME_LEN + 1];
int num_wad_pics;

glpic_t missing_pic;   // zero-sized: drawing it shows nothing
glpic_t *conback, *disc_pic, *backtile_pic;
GLuint char_texture, char_texture_alt, player_pic_texture;

// Palette indices of gfx/menuplyr.lmp, kept by Draw_CachePic because recolouring needs the indices
// and not the uploaded texture.
std::vector<byte> menuplyr_pixels;
int menuplyr_width, menuplyr_height;

// Slots start zeroed and nothing fills in defaults, so a script has to set the sizes, the alpha
// and the colours of each slot it wants shown.
struct crosshair_t {
    float xsize, ysize, alpha, red, green, blue;
};
crosshair_t crosshairs[CROSSHAIR_SLOTS];
GLuint crosshair_textures[CROSSHAIR_SLOTS];
// Cleared when the script file cannot be loaded; Draw_ScriptedCrosshair then ignores its slot and
// draws the built-in plus in white at 32 x 32.
int crosshair_script = 1;

// Sets neither colour nor texture environment: the caller's apply. With y growing downwards, t0
// belongs to the top edge.
void Draw_TexturedQuad(GLuint texnum, float x0, float y0, float x1, float y1, float s0, float t0, float s1,
                       float t1) {
    glBindTexture(GL_TEXTURE_2D, texnum);
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex2f(x0, y0);
    glTexCoord2f(s1, t0);
    glVertex2f(x1, y0);
    glTexCoord2f(s1, t1);
    glVertex2f(x1, y1);
    glTexCoord2f(s0, t1);
    glVertex2f(x0, y1);
    glEnd();
}

void Draw_PlainQuad(float x0, float y0, float x1, float y1) {
    // With texturing left on, the fill would be coloured by whatever texture was last bound. It
    // goes back on at the end because the textured functions do not enable it themselves.
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
    glEnable(GL_TEXTURE_2D);
}

// Selects the whole texture and clears the script, so a caller that wants a script must set it
// after this call, as Draw_Startup does for conback.
void Draw_SetPic(glpic_t *pic, int width, int height, GLuint texnum) {
    pic->width = width;
    pic->height = height;
    pic->texnum = texnum;
    pic->s0 = pic->t0 = 0;
    pic->s1 = pic->t1 = 1;
    pic->script = 0;
}

// The glyph's texture coordinates in the 16 x 16 sheet.
inline void Draw_GlyphQuadVertices(float x, float y, int c, float size) {
    // The low four bits give the column and the high four the row: 'A' is 65, so column 1 and row
    // 4, which gives s = 0.0625 and t = 0.25. Only vertices are issued, so the caller must have
    // bound the sheet and opened glBegin(GL_QUADS).
    const float s = (float)(c & 15) * 0.0625f, t = (float)((c >> 4) & 15) * 0.0625f;
    glTexCoord2f(s, t);
    glVertex2f(x, y);
    glTexCoord2f(s + 0.0625f, t);
    glVertex2f(x + size, y);
    glTexCoord2f(s + 0.0625f, t + 0.0625f);
    glVertex2f(x + size, y + size);
    glTexCoord2f(s, t + 0.0625f);
    glVertex2f(x, y + size);
}

void Draw_OneGlyph(GLuint texture, int x, int y, int c) {
    c &= 255;
    // A glyph is 8 units high: at y = -7 its last row still shows, at -8 nothing does.
    if (c == ' ' || y < -7) return;
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    Draw_GlyphQuadVertices((float)x, (float)y, c, 8);
    glEnd();
}

// Text with the colour codes; high adds 128 to every glyph row, size is the glyph side.
void Draw_CodedText(int x, int y, const char *text, int count, bool high, int size) {
    if (y < -7) return;
    // A count of zero or less means the whole string. A positive count is used as it is, so it
    // must not reach past the end of the text.
    const int length = count > 0 ? count : Str_Length(text);
    // Under GL_REPLACE the colour codes would have no effect on the glyphs.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, char_texture);
    glBegin(GL_QUADS);
    const int edge = (int)vid.conwidth - 16;
    for (int i = 0; i < length;) {
        const byte c = (byte)text[i];
        if (c == '&' && i + 1 < length && (text[i + 1] == 'f' || text[i + 1] == 'r')) {
            if (text[i + 1] == 'f') {
                // A colour code cut short by the end of the text stops the drawing, so no digit is
                // read past length.
                if (i + 7 > length) break;
                // Three digits from 0 to 9 scale to 0 to 1, and seven characters are consumed in
                // all. "&f9000 *" therefore sets pure red and goes on at the '*'.
                glColor3f((float)(text[i + 2] - '0') / 9, (float)(text[i + 3] - '0') / 9,
                          (float)(text[i + 4] - '0') / 9);
                i += 7;
            } else {
                if (i + 4 > length) break;
                glColor3f(1, 1, 1);
                i += 2;
            }
            continue;
        }
        // The OR leaves codes that are already 128 or more unchanged. A space issues no quad but
        // still advances x below.
        if (c != ' ') Draw_GlyphQuadVertices((float)x, (float)y, high ? (c | 128) : c, (float)size);
        x += size;
        if (x > edge) y += size;
        i++;
    }
    glEnd();
    // A code without a closing "&r" would otherwise tint whatever is drawn next.
    glColor3f(1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

// Reads "scripts/crosshair.txt": slot names, then blocks of "file" and "set" lines.
void Draw_ParseCrosshairScript(const char *text) {
    // The parser has two states: outside braces a word picks the slot, inside them words are keys
    // with values. With -1, values are still read but not stored.
    int slot = -1;
    bool inside = false;
    while ((text = COM_NextToken(text)) != nullptr) {
        if (!inside) {
            if (!strcmp(token_text, "{")) {
                inside = true;
                continue;
            }
            // Only the first character counts, so "12" picks slot 1.
            slot = token_text[0] - '0';
            // a name that is not a digit names no slot: its block is read and dropped
            if (slot < 0 || slot >= CROSSHAIR_SLOTS) slot = -1;
            continue;
        }
        if (!strcmp(token_text, "}")) {
            inside = false;
        } else if (!strcmp(token_text, "file")) {
            // A script that ends right after a key ends the parse here, before the stale token
            // could be taken for the value.
            if (!(text = COM_NextToken(text))) break;
            if (slot >= 0) crosshair_textures[slot] = GL_LoadTextureFile(token_text, false, true);
        } else if (!strcmp(token_text, "set")) {
            char key[MAX_TOKEN];
            if (!(text = COM_NextToken(text))) break;
            // The next COM_NextToken call overwrites token_text, so the key has to be copied
            // before its value is read.
            Str_CopyBounded(key, token_text, sizeof(key));
            if (!(text = COM_NextToken(text))) break;
            // Skipped only after the value has been consumed, which keeps the parser in step with
            // the script.
            if (slot < 0) continue;
            const float value = (float)atof(token_text);
            crosshair_t *ch = &crosshairs[slot];
            if (!strcmp(key, "alpha")) ch->alpha = value;
            else if (!strcmp(key, "xsize")) ch->xsize = value;
            else if (!strcmp(key, "ysize")) ch->ysize = value;
            else if (!strcmp(key, "red")) ch->red = value;
            else if (!strcmp(key, "green")) ch->green = value;
            else if (!strcmp(key, "blue")) ch->blue = value;
        }
    }
}

// Bytes of a picture file: false when its sizes are not positive and modest or its
// pixels do not fit in the file.
bool Draw_PicFileFits(const byte *data, int length, int *width, int *height) {
    // The length is tested before the two 4-byte sizes are read. On this path the outputs stay
    // unset, so callers may use them only after a true result.
    if (!data || length < 8) return false;
    *width = LE_Long(data);
    *height = LE_Long(data + 4);
    // A 320 x 200 picture, for example, needs 8 + 64000 = 64008 bytes.
    return *width > 0 && *height > 0 && *width <= MAX_PIC_SIDE && *height <= MAX_PIC_SIDE &&
           COM_SpanFits(8, *height, *width, length);
}

}  // namespace

void Draw_LoadCrosshairScript(void) {
    byte rgba[32 * 32 * 4] = {};
    for (int row = 0; row < 32; row++)
        for (int col = 0; col < 32; col++) {
            // Two bars, each 10 texels long and 2 thick, crossing in the middle of the 32 x 32
            // image.
            const bool plus = (row >= 11 && row <= 20 && (col == 15 || col == 16)) ||
                              (col >= 11 && col <= 20 && (row == 15 || row == 16));
            byte *p = &rgba[(row * 32 + col) * 4];
            // Every texel is white and only alpha tells the plus from its surroundings, so
            // filtering brings no dark fringe to the edges and the slot's colour can tint it
            // freely.
            p[0] = p[1] = p[2] = 255;
            p[3] = plus ? 214 : 0;
        }
    // Loaded before the script is parsed, so that a "file" line for slot 1 can replace it.
    crosshair_textures[1] = GL_LoadTexture("crosshair1", 32, 32, rgba, true, true, 4);

    byte *text = COM_LoadFile("scripts/crosshair.txt", LOAD_TEMP);
    if (!text) {
        Con_Message(" &f9000 *Failed to load crosshair script &r\n");
        crosshair_script = 0;
        return;
    }
    // the file is not terminated: copy it to a string of its own
    std::string script((const char *)text, (size_t)com_filesize);
    Con_Message(" *Loaded crosshair script\n");
    Draw_ParseCrosshairScript(script.c_str());
}

void Draw_ScriptedCrosshair(int slot) {
    float r = 1, g = 1, b = 1, a = 1, xsize = 32, ysize = 32;
    GLuint texture = crosshair_textures[1];
    if (crosshair_script) {
        if (slot < 0 || slot >= CROSSHAIR_SLOTS) return;
        const crosshair_t *ch = &crosshairs[slot];
        r = ch->red, g = ch->green, b = ch->blue, a = ch->alpha;
        xsize = ch->xsize, ysize = ch->ysize;
        texture = crosshair_textures[slot];
    }
    if (!texture) return;   // a slot the script left empty shows nothing
    // The offsets are fixed whatever sizes the script gives: at 640 x 480 the top left corner is
    // at (304, 232), and larger sizes extend the picture to the right and down.
    const float x = (float)(vid.conwidth / 2 - 16), y = (float)(vid.conheight / 2 - 8);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(r, g, b, a);
    Draw_TexturedQuad(texture, x, y, x + xsize, y + ysize, 0, 0, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
}

void Draw_LoadConsoleFont(void) {
    Cvar_RegisterVariable(&scr_centertime);
    Cvar_RegisterVariable(&scr_printspeed);
    // A replacement image wins; the wad's sheet is used only when there is none.
    char_texture = GL_LoadTextureFile("gfx/wad/conchars", false, false);
    if (!char_texture) {
        lumpinfo_t *lump = W_GetLumpinfo("conchars");
        // The lump is read as bare pixels without a size header, so it must hold at least 128 *
        // 128 = 16384 bytes.
        if (lump->size < 128 * 128) Sys_Fatal("Draw_LoadConsoleFont: conchars is too short");
        std::vector<byte> sheet(wad_base + lump->filepos, wad_base + lump->filepos + 128 * 128);
        // Index 0 is the sheet's background and 255 the transparent index, so this makes the
        // background see-through. It is done on a copy, which leaves the wad's bytes in memory as
        // they were.
        for (byte &b : sheet)
            if (b == 0) b = 255;
        char_texture = GL_LoadTexture("charset", 128, 128, sheet.data(), false, true, 1);
    }
    char_texture_alt = GL_LoadTextureFile("gfx/wad/concharsalt", false, false);
    // With no alternate sheet both numbers name the same texture, so Draw_Glyph needs no check
    // when gl_fontalt is on.
    if (!char_texture_alt) char_texture_alt = char_texture;
}

// Never returns null: on failure the caller gets a picture with texnum 0, which Draw_PicQuad
// skips.
glpic_t *Draw_CachePic(const char *path) {
    for (int i = 0; i < menu_numcachepics; i++)
        if (!strcmp(path, menu_cachepics[i].name)) return &menu_cachepics[i].pic;
    if (Str_Length(path) >= MAX_PIC_NAME) {
        Con_Message("Draw_CachePic: name too long: '%s'\n", path);
        return &missing_pic;
    }
    if (menu_numcachepics == MAX_CACHED_PICS) {
        if (!cache_full_reported) Con_Message("menu_numcachepics == MAX_CACHED_PICS: '%s' not loaded\n", path);
        cache_full_reported = true;
        return &missing_pic;
    }
    // The entry is claimed before the file is read, so a missing or bad file is remembered as an
    // empty picture and not tried again at the next call.
    cachepic_t *entry = &menu_cachepics[menu_numcachepics++];
    Str_Copy(entry->name, path);
    glpic_t *pic = &entry->pic;
    Draw_SetPic(pic, 0, 0, 0);   // a file that cannot be used stays an empty picture

    // The file at path itself is required even when a replacement image exists, because its header
    // gives the size to show.
    const byte *data = COM_LoadFile(path, LOAD_TEMP);
    const int length = com_filesize;
    int width, height;
    if (!data) {
        Con_Message("Draw_CachePic: failed to load '%s'\n", path);
        return pic;
    }
    if (!Draw_PicFileFits(data, length, &width, &height)) {
        Con_Message("Draw_CachePic: '%s' is not a picture of a usable size\n", path);
        return pic;
    }
    // the temporary buffer is not ours across the loads below
    std::vector<byte> pixels(data + 8, data + 8 + (size_t)width * height);
    if (!strcmp(path, "gfx/menuplyr.lmp")) {
        menuplyr_pixels = pixels;
        menuplyr_width = width;
        menuplyr_height = height;
    }
    GLuint texnum = 0;
    // A replacement normally keeps the original's size on screen: a 640 x 400 image for a 320 x
    // 200 picture is still drawn at 320 x 200. Pictures under "pics/" take the size of the image.
    int shown_width = width, shown_height = height;
    if (byte *image = GL_LoadImageRGBA(path, false)) {
        texnum = GL_LoadTexture(path, image_width, image_height, image, false,
                                GL_HasAlpha(image, image_width, image_height), 4);
        free(image);
        if (!strncmp(path, "pics/", 5)) shown_width = image_width, shown_height = image_height;
    }
    // Reached with 0 when there was no replacement or its upload gave no texture; the palette
    // pixels serve instead.
    if (!texnum) texnum = GL_LoadTexture(path, width, height, pixels.data(), false, true, 1);
    Draw_SetPic(pic, shown_width, shown_height, texnum);
    return pic;
}

glpic_t *Draw_LoadWadPic(const char *lump) {
    for (int i = 0; i < num_wad_pics; i++)
        if (!strcmp(wad_pic_names[i], lump)) return &wad_pics[i];
    lumpinfo_t *info = W_GetLumpinfo(lump);
    // the wad's loader checked the picture's size against its lump and made it host order
    const byte *data = wad_base + info->filepos;
    const int32_t width = LE_Long(data), height = LE_Long(data + 4);
    if (num_wad_pics == MAX_WAD_PICS) Sys_Fatal("Draw_LoadWadPic: too many wad pictures");
    if (info->type != TYP_PICTURE || width <= 0 || height <= 0 || width > MAX_PIC_SIDE || height > MAX_PIC_SIDE ||
        !COM_SpanFits(8, height, width, info->size))
        Sys_Fatal("Draw_LoadWadPic: %s is not a picture", lump);
    glpic_t *pic = &wad_pics[num_wad_pics];
    Str_CopyBounded(wad_pic_names[num_wad_pics], lump, sizeof(wad_pic_names[0]));
    // The slot counts as used only after the checks above have passed.
    num_wad_pics++;
    GLuint texnum = 0;
    if (COM_FileIsPresent(COM_TempFormat("gfx/wad/%s.tga", lump)) ||
        COM_FileIsPresent(COM_TempFormat("gfx/wad/%s.pcx", lump))) {
        char name[MAX_IMAGE_PATH];
        snprintf(name, sizeof(name), "gfx/wad/%s", lump);
        texnum = GL_LoadTextureFile(name, false, false);
    }
    if (!texnum) texnum = GL_LoadTexture(lump, width, height, data + 8, false, true, 1);
    // The lump's size is kept for a replacement texture too, so layouts built on it do not shift.
    Draw_SetPic(pic, width, height, texnum);
    return pic;
}

void Draw_Startup(void) {
    Cvar_RegisterVariable(&gl_max_size);
    Cvar_RegisterVariable(&pr_checkextension);
    Cvar_RegisterVariable(&gl_particle_limiter);
    Con_Message("Loading Scripts\n");
    Rscript_LoadScripts();
    Mscript_LoadScripts();
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    // Overwrites the default of 0 with the driver's limit, before the first texture is loaded
    // below.
    Cvar_SetNumber("gl_max_size", (float)max_size);
    Cmd_AddCommand("gl_texturemode", GL_Texturemode_f);
    Cmd_AddCommand("loadsky", Sky_LoadSky_f);
    Cmd_AddCommand("resetTextures", GL_ResetTextures_f);
    Draw_LoadConsoleFont();
    Draw_LoadCrosshairScript();

    const byte *data = COM_LoadFile("gfx/conback.lmp", LOAD_TEMP);
    // Needed even if a replacement for the backdrop exists, since the file is read and checked
    // first.
    if (!data) Sys_Fatal("Couldn't load gfx/conback.lmp");
    int width, height;
    if (!Draw_PicFileFits(data, com_filesize, &width, &height))
        Sys_Fatal("gfx/conback.lmp is not a picture of a usable size");
    // Copied because the replacement lookup below may load into the same temporary buffer.
    std::vector<byte> pixels(data + 8, data + 8 + (size_t)width * height);
    static glpic_t conback_pic;
    conback = &conback_pic;
    GLuint texnum = GL_LoadTextureFile("gfx/conback", false, false);
    if (!texnum) texnum = GL_LoadTexture("conback", width, height, pixels.data(), false, false, 1);
    Draw_SetPic(conback, (int)vid.conwidth, (int)vid.conheight, texnum);
    // Finds something only because Rscript_LoadScripts ran earlier, and has to follow Draw_SetPic,
    // which clears the field.
    conback->script = Rscript_FindByName("conback");

    // Reserves a texture number only; Draw_PlayerPicRecoloured uploads the image at each call.
    player_pic_texture = texture_counter++;
    disc_pic = Draw_LoadWadPic("disc");
    backtile_pic = Draw_LoadWadPic("backtile");
    GL_LoadTextureFile("gfx/mapshots/blankpic", false, false);
    GL_LoadTextureFile("gfx/mapshots/blankname", false, false);
    draw_shiny_texture = GL_LoadTextureFile("textures/shiny", false, true);
    for (int i = 0; i < DRAW_CAUSTIC_COUNT; i++)
        draw_caustic_textures[i] = GL_LoadTextureFile(COM_TempFormat("textures/caustics/caust%i", i), false, true);
}

void Draw_PicQuad(int x, int y, const glpic_t *pic) {
    if (!pic->texnum) return;
    Draw_TexturedQuad(pic->texnum, (float)x, (float)y, (float)(x + pic->width), (float)(y + pic->height), pic->s0,
                      pic->t0, pic->s1, pic->t1);
}

void Draw_PicWithAlpha(int x, int y, const glpic_t *pic, float alpha) {
    // Returns before any GL state is changed, so there is nothing to restore.
    if (!pic->texnum) return;
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, alpha);
    Draw_PicQuad(x, y, pic);
    glColor4f(1, 1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

void Draw_PlayerPicRecoloured(int x, int y, const glpic_t *pic, const byte *translation) {
    if (menuplyr_pixels.empty()) return;   // the player picture was never cached
    static uint32_t image[PLAYER_PIC_SIDE * PLAYER_PIC_SIDE];
    for (int i = 0; i < PLAYER_PIC_SIDE; i++) {
        // Nearest-neighbour scaling to 64 x 64: with a height of 56, output row 32 reads source
        // row 28 and row 63 reads row 55, so the index stays below the height.
        const byte *row = &menuplyr_pixels[(size_t)(i * menuplyr_height / PLAYER_PIC_SIDE) * menuplyr_width];
        for (int j = 0; j < PLAYER_PIC_SIDE; j++) {
            const byte p = row[j * menuplyr_width / PLAYER_PIC_SIDE];
            // Transparency is decided on the source index, before translation, so a colour that
            // translates to 255 stays opaque.
            image[i * PLAYER_PIC_SIDE + j] = p == 255 ? 0 : (palette_rgba[translation[p]] | 0xFF000000u);
        }
    }
    glBindTexture(GL_TEXTURE_2D, player_pic_texture);
    // One texture serves all players and is respecified each time, so the quad has to be drawn
    // before the next call replaces the image.
    glTexImage2D(GL_TEXTURE_2D, 0, 4, PLAYER_PIC_SIDE, PLAYER_PIC_SIDE, 0, GL_RGBA, GL_UNSIGNED_BYTE, image);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    Draw_TexturedQuad(player_pic_texture, (float)x, (float)y, (float)(x + pic->width), (float)(y + pic->height), 0,
                      0, 1, 1);
}

void Draw_ConsoleBackdrop(int lines) {
    if (!conback) return;
    // The backdrop slides down with the console: with 240 of 480 lines open, y is -240 and the
    // lower half of the picture shows.
    const float y = (float)(lines - (int)vid.conheight);
    Draw_TexturedQuad(conback->texnum, 0, y, (float)vid.conwidth, y + (float)vid.conheight, 0, 0, 1, 1);
    const int length = Str_Length(draw_build_string);
    // Right-aligned with a margin of one glyph: 25 characters at a width of 640 start at 640 - 200
    // - 8 = 432.
    Draw_Text((int)vid.conwidth - 8 * length - 8, lines - 16, draw_build_string, 0);
}

void Draw_TileBackground(int x, int y, int w, int h) {
    if (!backtile_pic) return;
    // Texture coordinates come from the screen position, one repeat per 64 units, so separately
    // drawn areas join without a seam. This relies on the texture wrapping.
    Draw_TexturedQuad(backtile_pic->texnum, (float)x, (float)y, (float)(x + w), (float)(y + h), (float)x / 64,
                      (float)y / 64, (float)(x + w) / 64, (float)(y + h) / 64);
}

void Draw_FillPaletteRect(int x, int y, int w, int h, int index) {
    // The index wraps to 0-255 and each palette entry takes three bytes. Without a palette the
    // current colour is used.
    const byte *rgb = host_palette ? host_palette + (index & 255) * 3 : nullptr;
    if (rgb) glColor3f(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f);
    Draw_PlainQuad((float)x, (float)y, (float)(x + w), (float)(y + h));
    glColor3f(1, 1, 1);
}

void Draw_DimScreen(void) {
    // Depends on the blending that Draw_Setup2DProjection enables; without it the screen would
    // turn black.
    glColor4f(0, 0, 0, 0.75f);
    Draw_PlainQuad(0, 0, (float)vid.conwidth, (float)vid.conheight);
    glColor4f(1, 1, 1, 1);
}

void Draw_DiscIcon(void) {
    if (!disc_pic || !vid_initialized) return;
    // Drawing to the front buffer shows the icon at once, without waiting for a buffer swap.
    // GL_BACK must be selected again, or the following frames would be drawn in view.
    glDrawBuffer(GL_FRONT);
    Draw_PicQuad((int)vid.conwidth - 24, 0, disc_pic);
    glDrawBuffer(GL_BACK);
}

void Draw_MapshotLoadingScreen(void) {
    if (!mapshots.value) return;
    glClear(GL_COLOR_BUFFER_BIT);
    const float w = (float)(vid.conwidth / 2), h = (float)(vid.conheight / 2);
    // The name is 256 x 128 units, centred across: at 640 x 480 it covers (192, 48) to (448, 176).
    Draw_TexturedQuad((GLuint)draw_mapname_texture, w - 128, h - 192, w + 128, h - 64, 0, 0, 1, 1);
    Draw_TexturedQuad((GLuint)draw_mapshot_texture, 0, 0, (float)vid.conwidth, (float)vid.conheight, 0, 0, 1, 1);
}

void Draw_Setup2DProjection(void) {
    int x, y, w, h;
    GL_GetViewport(&x, &y, &w, &h);
    glViewport(x, y, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Passing the height as the bottom edge puts the origin at the top left with y growing
    // downwards, whatever the window's size in pixels.
    glOrtho(0, vid.conwidth, vid.conheight, 0, -99999, 99999);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Without the depth test later draws cover earlier ones, so call order decides what is on top.
    // These settings remain after the call, so 3D drawing has to set its own.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
}

void Draw_GlyphMainFont(int x, int y, int c) { Draw_OneGlyph(char_texture, x, y, c); }

void Draw_Glyph(int x, int y, int c) { Draw_OneGlyph(gl_fontalt.value ? char_texture_alt : char_texture, x, y, c); }

void Draw_Text(int x, int y, const char *text, int count) { Draw_CodedText(x, y, text, count, false, 8); }

void Draw_TextHighSet(int x, int y, const char *text, int count) { Draw_CodedText(x, y, text, count, true, 8); }

void Draw_TextScaled(int x, int y, const char *text, int count, int size) {
    // Whole multiples of the 8-unit glyph, at least one: a size of 8 gives 8-unit glyphs, 10 gives
    // 16-unit ones.
    const int s = size / 5 > 1 ? size / 5 : 1;
    Draw_CodedText(x, y, text, count, false, s * 8);
}

void Draw_SetGlyphColor(float r, float g, float b) {
    const bool white = r == 1 && g == 1 && b == 1;
    // The single-glyph functions leave the environment alone, so the tint lasts until it is
    // changed; pass 1, 1, 1 to return to the normal state. Draw_CodedText also resets it.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, white ? GL_REPLACE : GL_MODULATE);
    glColor3f(r, g, b);
}

// Null until Draw_Startup has loaded the backdrop.
const glpic_t *Draw_ConsoleBackgroundPic(void) { return conback; }
