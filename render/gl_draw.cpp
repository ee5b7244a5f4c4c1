// 2D drawing, pictures and text.
// Not built yet: the unit's entry points have empty bodies until its code lands here;
// the start-up registers its cvars and the texture commands, and sets gl_max_size.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <GL/gl.h>

#include "core/cmd.h"
#include "core/cvar.h"
#include "render/gl_sky.h"
#include "render/gl_texman.h"
#include "render/render.h"

cvar_t gl_max_size = {"gl_max_size", "0", 0, 0, 0, 0, nullptr};
cvar_t pr_checkextension = {"pr_checkextension", "1", 0, 0, 0, 0, nullptr};
cvar_t gl_particle_limiter = {"gl_particle_limiter", "5", 0, 0, 0, 0, nullptr};

void Draw_Startup(void) {
    Cvar_RegisterVariable(&gl_max_size);
    Cvar_RegisterVariable(&pr_checkextension);
    Cvar_RegisterVariable(&gl_particle_limiter);
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    Cvar_SetNumber("gl_max_size", (float)max_size);
    Cmd_AddCommand("gl_texturemode", GL_Texturemode_f);
    Cmd_AddCommand("loadsky", Sky_LoadSky_f);
    Cmd_AddCommand("resetTextures", GL_ResetTextures_f);
}
void Draw_DiscIcon(void) {}
void Draw_ConsoleBackdrop(int lines) {}
void Draw_GlyphMainFont(int x, int y, int c) {}
void Draw_Glyph(int x, int y, int c) {}
void Draw_Text(int x, int y, const char *text, int count) {}
void Draw_TextHighSet(int x, int y, const char *text, int count) {}
void Draw_SetGlyphColor(float r, float g, float b) {}

int draw_mapshot_texture, draw_mapname_texture;
