// Coronas, halos, centre print and the yes/no prompt.
// Coronas and halos are additive glows of the scene; the centre print and the prompt are 2D.
#include "render/render.h"

#include <GL/gl.h>

#include <cmath>

#include "client/client.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "particles/particles.h"
#include "platform/sys.h"
#include "render/model.h"
#include "sound/sound.h"

#include <SDL.h>

// ---- coronas ----

namespace {

// Slots 1 to 254 hold coronas: adding fills them from the top down, drawing walks them from the
// bottom up. With no slot free, a new corona is silently dropped.
constexpr int MAX_CORONAS = 255;   // slot 0 is never used
// CORONA_KEPT stays in its slot after drawing, CORONA_UNSEEN is drawn without the sight trace, and
// CORONA_DEPTH is traced and also drawn with the depth test on. Any other kind lasts for one draw,
// is traced and ignores depth.
constexpr int CORONA_KEPT = 1, CORONA_UNSEEN = 2, CORONA_DEPTH = 666;

struct corona_t {
    bool active;
    vec3_t origin;
    int32_t size;
    int32_t kind;
    int32_t alpha;   // its low byte
    byte red, green, blue;
    unsigned int texture;
};
corona_t coronas[MAX_CORONAS];

// A float truncated to an int32 and its low byte kept; out-of-range values cannot trap.
int32_t Corona_Truncate(float value) {
    // Written as a negated range so that a NaN, which fails both comparisons, also gives 0. The
    // upper bound is exclusive because 2147483648 does not fit in an int32.
    if (!(value > -2147483648.0f && value < 2147483648.0f)) return 0;
    return (int32_t)value;
}
// Wraps instead of clamping: 300 becomes 44 and -1 becomes 255, so callers must stay within 0 to
// 255 to get the shade they pass.
byte Corona_Byte(float value) { return (byte)(Corona_Truncate(value) & 255); }

// The additive billboard of corners origin +- 0.75 (right +- up) size.
void Corona_DrawBillboard(const vec3_t origin, float size, bool depth_test, unsigned int texture, byte red,
                          byte green, byte blue, byte alpha) {
    // no flare loaded: a bare square would be worse than no glow
    if (!texture) return;
    // Only fog and blending are remembered and put back. Dithering and the depth test are left on,
    // and the blend function, texture mode and colour end at fixed values whatever the caller had.
    const bool fog = glIsEnabled(GL_FOG), blend = glIsEnabled(GL_BLEND);
    if (fog) glDisable(GL_FOG);
    glEnable(GL_DITHER);
    if (depth_test) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_BLEND);
    // Adds the texel times alpha to what is already on screen, so black texels and an alpha of 0
    // change nothing.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glColor4ub(red, green, blue, alpha);
    vec3_t right, up;
    // Built from the view's own right and up vectors, so the square faces the viewer. With unit
    // vectors a size of 20 gives a square 30 units on a side.
    Vec_Scale(vright, 0.75f, right);
    Vec_Scale(vup, 0.75f, up);
    glPushMatrix();
    // The corners lie around zero, and the scale, issued last, acts on them first. Swapping the
    // two calls would multiply the origin by size as well.
    glTranslatef(origin[0], origin[1], origin[2]);
    glScalef(size, size, size);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex3f(right[0] + up[0], right[1] + up[1], right[2] + up[2]);
    glTexCoord2f(0, 0);
    glVertex3f(up[0] - right[0], up[1] - right[1], up[2] - right[2]);
    glTexCoord2f(1, 0);
    glVertex3f(-right[0] - up[0], -right[1] - up[1], -right[2] - up[2]);
    glTexCoord2f(1, 1);
    glVertex3f(right[0] - up[0], right[1] - up[1], right[2] - up[2]);
    glEnd();
    glPopMatrix();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (!blend) glDisable(GL_BLEND);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_DEPTH_TEST);
    if (fog) glEnable(GL_FOG);
}

// Traces from the view origin to the glow's centre, so a corona shows or vanishes as a whole. Only
// a result of exactly 1 counts as visible; the end and normal are not read.
bool Corona_Visible(const corona_t &c) {
    vec3_t end, normal;
    return CL_TraceWorldAndBrushes(r_origin, c.origin, end, normal, true) == 1;
}

}  // namespace

// Clears just the flags, since adding rewrites the other fields before it sets active. This is
// also what ends a CORONA_KEPT glow, which drawing leaves in place.
void Corona_ClearAll(void) {
    for (corona_t &c : coronas) c.active = false;
}

void Corona_AddTextured(const vec3_t origin, float size, int kind, float alpha, float red, float green, float blue,
                        unsigned int texture) {
    for (int i = MAX_CORONAS - 1; i >= 1; i--) {
        corona_t &c = coronas[i];
        if (c.active) continue;
        Vec_Copy(origin, c.origin);
        // The fraction is lost here: 7.9 is drawn as 7, and anything below 1 collapses to nothing.
        c.size = Corona_Truncate(size);
        c.kind = kind;
        // Kept whole and cut to its low byte only when drawn, so 256 comes out as 0.
        c.alpha = Corona_Truncate(alpha);
        c.red = Corona_Byte(red);
        c.green = Corona_Byte(green);
        c.blue = Corona_Byte(blue);
        c.texture = texture;
        c.active = true;
        return;
    }
}

// The flare texture is read at the time of the call and stored in the slot. If it is still 0 then,
// the corona takes a slot but draws nothing.
void Corona_Add(const vec3_t origin, float size, int kind, float alpha, float red, float green, float blue) {
    Corona_AddTextured(origin, size, kind, alpha, red, green, blue, part_flare_texture);
}

void Corona_AddWhite(const vec3_t origin, float size, int kind, float alpha) {
    Corona_AddTextured(origin, size, kind, alpha, 255, 255, 255, part_flare_texture);
}

int Corona_IsActive(int slot) { return slot >= 1 && slot < MAX_CORONAS && coronas[slot].active; }

void Corona_DrawAll(void) {
    for (int i = 1; i < MAX_CORONAS; i++) {
        corona_t &c = coronas[i];
        if (!c.active) continue;
        // Released before the sight trace, so a hidden one-draw corona is dropped too and does not
        // pop up later. Whoever wants it to last must add it again for each draw.
        if (c.kind != CORONA_KEPT) c.active = false;
        if (c.kind != CORONA_UNSEEN && !Corona_Visible(c)) continue;
        Corona_DrawBillboard(c.origin, (float)c.size, c.kind == CORONA_DEPTH, c.texture, c.red, c.green, c.blue,
                             (byte)(c.alpha & 255));
    }
}

// Draws at once, without a slot or a sight trace. Unlike a stored corona, the scale keeps its
// fraction.
void R_DrawFlareBillboard(const vec3_t origin, float scale, int depth_test, float alpha) {
    Corona_DrawBillboard(origin, scale, depth_test != 0, part_flare_texture, 255, 255, 255, Corona_Byte(alpha));
}

// ---- halos ----

namespace {

// Halo_MakeRing relies on four steps to a quarter turn, so another count needs a new cosine table
// and new index arithmetic.
constexpr int HALO_SEGMENTS = 16;
constexpr int HALO_FLAME_EFFECT = 15;   // a flame's halo: raised, its colour by distance

struct halo_ring_t {
    float cosines[HALO_SEGMENTS + 1], sines[HALO_SEGMENTS + 1];
};

constexpr halo_ring_t Halo_MakeRing(void) {
    // 22.5-degree steps; the last point closes the ring
    constexpr double c[5] = {1.0, 0.92387953251128674, 0.70710678118654757, 0.38268343236508984, 0.0};
    halo_ring_t ring{};
    for (int i = 0; i <= HALO_SEGMENTS; i++) {
        // q is the quarter and k the step within it; the sine of step k is the cosine of step 4 -
        // k. For i = 5, q and k are both 1, giving -0.383 and 0.924, the point at 112.5 degrees.
        // For i = 16 the mask brings q back to 0, so the last point equals the first exactly.
        const int q = (i / 4) & 3, k = i % 4;
        double cs = 0, sn = 0;
        switch (q) {
        case 0: cs = c[k], sn = c[4 - k]; break;
        case 1: cs = -c[4 - k], sn = c[k]; break;
        case 2: cs = -c[k], sn = -c[4 - k]; break;
        default: cs = c[4 - k], sn = -c[k]; break;
        }
        ring.cosines[i] = (float)cs;
        ring.sines[i] = (float)sn;
    }
    return ring;
}
constexpr halo_ring_t halo_ring = Halo_MakeRing();

}  // namespace

// Draws a shallow cone as a triangle fan: a coloured tip moved towards the viewer by the radius
// and a black rim around the entity. Interpolation between them makes the soft edge, with no
// texture needed.
void Glow_DrawEntityHalo(entity_t *ent) {
    const model_t *model = ent->model;
    if (!model) return;
    const float radius = model->glow_radius;
    vec3_t delta;
    Vec_Subtract(ent->origin, r_origin, delta);
    const float distance = Vec_Length(delta);
    // Closer than the radius, the tip could land at or behind the eye, so no halo is drawn.
    if (distance < radius) return;

    vec3_t origin;
    Vec_Copy(ent->origin, origin);
    float color[3] = {model->glow_color[0], model->glow_color[1], model->glow_color[2]};
    if (model->effect_type == HALO_FLAME_EFFECT) {
        origin[2] += 4;
        // The flame glow grows with distance and replaces the model's colour: at 512 units f is
        // 0.375, giving 0.375, 0.2625 and 0.15. Past about 1365 units f exceeds 1 and OpenGL
        // clamps the red.
        const float f = 0.75f * distance / 1024;
        color[0] = f, color[1] = 0.7f * f, color[2] = 0.4f * f;
    }
    const bool fog = glIsEnabled(GL_FOG), blend = glIsEnabled(GL_BLEND);
    if (fog) glDisable(GL_FOG);
    // The glow must not write depth, or it would hide things drawn behind its surface later.
    glDepthMask(GL_FALSE);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    // Alpha plays no part here: the vertex colour is added as it is, and the black rim adds
    // nothing.
    glBlendFunc(GL_ONE, GL_ONE);
    glBegin(GL_TRIANGLE_FAN);
    glColor3fv(color);
    glVertex3f(origin[0] - radius * vpn[0], origin[1] - radius * vpn[1], origin[2] - radius * vpn[2]);
    glColor3f(0, 0, 0);
    // Counting down runs the rim counter-clockwise as the viewer sees it; counting up would turn
    // the fan's face away, which matters when back faces are culled.
    for (int i = HALO_SEGMENTS; i >= 0; i--) {
        const float c = halo_ring.cosines[i] * radius, s = halo_ring.sines[i] * radius;
        glVertex3f(origin[0] + vup[0] * c + vright[0] * s, origin[1] + vup[1] * c + vright[1] * s,
                   origin[2] + vup[2] * c + vright[2] * s);
    }
    glEnd();
    glColor3f(1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (!blend) glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    if (fog) glEnable(GL_FOG);
}

// ---- centre print ----

namespace {

constexpr int CENTER_TEXT_SIZE = 1024;   // at most 1023 characters
constexpr int CENTER_LINE_MAX = 40, CENTER_PARAGRAPH_MAX = 4090;
// More than the text buffer can hold, so the character budget does not run out when typing is off.
constexpr int CENTER_UNLIMITED = 9999;

struct centerprint_t {
    char text[CENTER_TEXT_SIZE];
    // Counted down in host frame time, while typing and fading are measured from start in client
    // time.
    float time_left;
    double start;      // client time of its arrival
    int lines;
    int erase_lines;   // the most lines shown, for the screen
};
centerprint_t center;

// Any letter after the slash makes a prefix, even one without a layout of its own; such text is
// drawn in the default place with the prefix hidden. text[1] is read first, so the buffer needs
// two bytes even for an empty string.
bool CenterPrint_HasPrefix(const char *text) {
    const char c = text[1];
    return text[0] == '/' && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

// One glyph of line character j by the prefix's layout; x and y are the centred line's.
void CenterPrint_DrawGlyph(char layout, const char *text, const char *line, int j, int x, int y) {
    const int c = (byte)line[j];
    const int width = (int)vid.conwidth, height = (int)vid.conheight;
    const int low = y + (int)((float)height * 0.4f);
    switch (layout) {
    // The coordinates are swapped: the line runs down the screen, and each further line becomes a
    // column 8 pixels to the right.
    case 'Y': Draw_Glyph(y, x + 8 * j, c); break;
    case 'D': Draw_GlyphMainFont(20 + 16 * j, low, c); break;
    case 'A': Draw_Glyph(20 + 8 * j, low, c); break;
    case 'H': Draw_GlyphMainFont(20 + 8 * j, low, c); break;
    case 'N': {
        // The first four characters are the slash, the letter and two digits that place the text
        // in tenths of the screen. On a 640 by 480 screen "/N53Hi" puts the H at x = 32 + 320 =
        // 352 and y = 144.
        if (j < 4) break;
        const int dx = (byte)text[2] - '0', dy = (byte)text[3] - '0';
        Draw_Glyph(8 * j + width * dx / 10, height * dy / 10, c);
        break;
    }
    case 'O': {
        // a screen narrower than 136 pixels still wraps at one column
        const int m = width / 8 - 16 > 0 ? width / 8 - 16 : 1;
        // Wraps by character count, not by word. At a width of 320, m is 24, so character 30 falls
        // on row 1 at x = 240 - 192 + 4 = 52, 12 pixels below row 0.
        Draw_Glyph(8 * j - 8 * m * (j / m) + 4, (int)((float)height * 0.4f) + 12 * (j / m), c);
        break;
    }
    default: Draw_Glyph(x + 8 * j, y, c); break;
    }
}

void CenterPrint_Render(void) {
    const char *text = center.text;
    const bool prefixed = CenterPrint_HasPrefix(text);
    const char layout = prefixed ? text[1] : 0;
    int remaining = CENTER_UNLIMITED;
    // The text types itself out: at a speed of 8, 2.5 seconds give a budget of 20. Prefix
    // characters and those of earlier lines use it up too.
    if (cl.intermission || layout == 'T')
        remaining = (int)(scr_printspeed.value * (float)(cl.time - center.start));
    const int line_max = layout == 'O' ? CENTER_PARAGRAPH_MAX : CENTER_LINE_MAX;
    int y = center.lines > 4 ? 48 : (int)((float)vid.conheight * 0.35f);

    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    const char *start = text;
    for (bool running = true; running;) {
        int length = 0;
        while (length < line_max && start[length] && start[length] != '\n') length++;
        float alpha = 1;
        if (!cl.intermission && centerfade.value) {
            const float e = (float)(cl.time - center.start);
            // Rises to full over the first second and falls to nothing over the next, so 1.5
            // seconds gives 0.5. With fading on, the print is gone after two seconds even if
            // time_left is longer.
            alpha = e < 1 ? e : 2 - e;
        }
        // a faded-out line is not drawn, its characters still count
        const bool visible = alpha > 0;
        if (visible) glColor4f(1, 1, 1, alpha);
        const int x = ((int)vid.conwidth - 8 * length) / 2;
        for (int j = 0; j < length; j++) {
            if (visible && (!prefixed || j >= 2)) CenterPrint_DrawGlyph(layout, text, start, j, x, y);
            // Counted after drawing, so a budget of 0 still shows the first character.
            if (--remaining < 0) {
                running = false;
                break;
            }
        }
        if (!running) break;
        y += 8;
        while (*start && *start != '\n') start++;
        if (!*start) break;
        start++;
    }
    glColor4f(1, 1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

}  // namespace

void CenterPrint_Begin(const char *text) {
    Str_CopyBounded(center.text, text, sizeof(center.text));
    center.time_left = scr_centertime.value;
    center.start = cl.time;
    if (print_center_to_console.value) Con_Message("%s\n", center.text);
    // Counted from the bounded copy, so newlines cut off with the tail do not affect the layout.
    // Text without a newline, even empty, counts as one line.
    center.lines = 1;
    for (const char *p = center.text; *p; p++)
        if (*p == '\n') center.lines++;
}

// The text stays in place, so an intermission, which ignores the timer, still draws it.
void CenterPrint_ClearTimer(void) { center.time_left = 0; }

void CenterPrint_Tick(void) {
    scr_copy_top = 1;
    if (center.erase_lines < center.lines) center.erase_lines = center.lines;
    // Runs down even while the keys go elsewhere, so a message can expire without having been
    // seen.
    center.time_left -= (float)host_frame_seconds;
    if ((center.time_left > 0 || cl.intermission) && key_dest == key_game) CenterPrint_Render();
}

// Draws any text at once, without prefix, typing or fade. Characters are 20 pixels apart and rows
// 30: ten characters on a 640 wide screen start at x = 220. Lines are cut at 40 characters.
void CenterPrint_DrawLarge(const char *text) {
    int y = (int)((float)vid.conheight * 0.35f);
    for (const char *start = text;;) {
        int length = 0;
        while (length < CENTER_LINE_MAX && start[length] && start[length] != '\n') length++;
        const int x = ((int)vid.conwidth - 20 * length) / 2;
        for (int j = 0; j < length; j++) Draw_Glyph(x + 20 * j, y, (byte)start[j]);
        y += 30;
        while (*start && *start != '\n') start++;
        if (!*start) break;
        start++;
    }
}

// ---- the yes/no prompt ----

namespace {

constexpr int PROMPT_TEXT_SIZE = 1024, PROMPT_LINE_MAX = 40;

struct prompt_t {
    char text[PROMPT_TEXT_SIZE];
    bool dialog;   // the next refresh draws the question
};
prompt_t prompt;

// Only a press answers: a release still queued from before does not.
bool Prompt_IsAnswer(int key) { return (key == 'y' || key == 'n' || key == K_ESCAPE) && key_down[key]; }

}  // namespace

// True only during the first refresh in Prompt_AskYesNo; the flag is down again before the wait
// for a key begins.
int Prompt_IsShown(void) { return prompt.dialog; }

// Blocks the caller until a key answers: 1 for y, 0 for n or escape. With no one to ask it returns
// 1, so callers must accept yes as the unattended answer.
int Prompt_AskYesNo(const char *text) {
    // No one to ask: a dedicated server, or a run with no window to take the keys.
    if (sys_dedicated || !SDL_WasInit(SDL_INIT_VIDEO)) return 1;
    Str_CopyBounded(prompt.text, text, sizeof(prompt.text));
    prompt.dialog = true;
    // The question has to be drawn before the wait, because the loop below does not refresh the
    // screen.
    SCR_RefreshScreen();
    prompt.dialog = false;
    S_ClearBuffer();
    // The key that opened the prompt must not answer it; each message is taken alone so
    // that no key typed meanwhile reaches the game, and what follows the answer waits.
    key_last_pressed = 0;
    while (!Prompt_IsAnswer(key_last_pressed)) {
        key_counter = -1;   // the key handler keeps the next key to itself
        // The caller is held here, so a request to quit has to be checked on each pass.
        if (Plat_QuitRequested()) Sys_Leave();
        // Waits only when no message was taken, so queued input is worked through without a pause,
        // with the answer tested after each message.
        if (!Sys_PumpOneMessage()) Sys_WaitForInput(50);
    }
    // With dialog now false, this refresh replaces the question left on the screen.
    SCR_RefreshScreen();
    return key_last_pressed == 'y';
}

void Prompt_DrawText(void) {
    const char *start = prompt.text;
    int y = (int)((float)vid.conheight * 0.35f);
    for (;;) {
        int length = 0;
        while (length < PROMPT_LINE_MAX && start[length] && start[length] != '\n') length++;
        // a count of 0 would draw the whole rest of the text
        if (length > 0) Draw_Text(((int)vid.conwidth - 8 * length) / 2, y, start, length);
        // An empty line still moves down a row, so blank lines in the question keep their space.
        y += 8;
        while (*start && *start != '\n') start++;
        if (!*start) break;
        start++;
    }
}
