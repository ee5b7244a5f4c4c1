// 2D drawing, pictures and text.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "render/render.h"

void Draw_Startup(void) {}
void Draw_DiscIcon(void) {}
void Draw_ConsoleBackdrop(int lines) {}
void Draw_GlyphMainFont(int x, int y, int c) {}
void Draw_Glyph(int x, int y, int c) {}
void Draw_Text(int x, int y, const char *text, int count) {}
void Draw_TextHighSet(int x, int y, const char *text, int count) {}
void Draw_SetGlyphColor(float r, float g, float b) {}

int draw_mapshot_texture, draw_mapname_texture;
