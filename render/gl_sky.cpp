// Sky: the cloud layers cut from a map's sky texture, the six-sided sky box, and the
// weather that starts at every sky vertex.
#include "render/gl_sky.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "particles/particles.h"
#include "render/gl_texman.h"
#include "render/model.h"
#include "render/render.h"
#include "server/server.h"
#include "sound/sound.h"

// Builds two 128 x 128 cloud textures from one sky image, loads an optional six-sided box, and
// draws either kind around the viewer. Sky_InitLayers fills one shared buffer twice, uploading it
// after each fill. A non-empty sky_box_name is the switch: Sky_DrawLayersWithWeather then draws no
// clouds but still rolls weather at each vertex. Sky_DrawBox does not test that name, so the
// choice to call it lies with the caller.
GLuint sky_solid_texture, sky_alpha_texture;

namespace {

constexpr int SKY_LAYER = 128;   // each layer is 128 x 128, cut from a 256 x 128 image
// Staging buffer shared by both layers: each must be uploaded before the next overwrites it.
uint32_t sky_layer[SKY_LAYER * SKY_LAYER];

// The texture number is taken once and reused, so a later sky replaces the image under the same
// number. With 3 components GL drops the alpha, with 4 it keeps it.
void Sky_UploadLayer(GLuint *texture, int components) {
    if (!*texture) *texture = texture_counter++;
    glBindTexture(GL_TEXTURE_2D, *texture);
    glTexImage2D(GL_TEXTURE_2D, 0, components, SKY_LAYER, SKY_LAYER, 0, GL_RGBA, GL_UNSIGNED_BYTE, sky_layer);
    // No mipmaps are uploaded, and GL's default minifying filter needs them, so without this line
    // the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

}  // namespace

// The right half is the solid layer, the left half the alpha layer.
void Sky_InitLayers(const byte *pixels, int bytes_per_pixel) {
    // A source row spans both halves, 256 pixels: the solid pixel x = 0, y = 1 is at 256 + 128 =
    // 384.
    const int row = 2 * SKY_LAYER;
    uint32_t average = 0;
    if (bytes_per_pixel == 1) {
        // Sums cannot overflow: 128 * 128 * 255 is about 4.2 million.
        uint32_t r = 0, g = 0, b = 0;
        for (int y = 0; y < SKY_LAYER; y++)
            for (int x = 0; x < SKY_LAYER; x++) {
                uint32_t c = palette_rgba[pixels[y * row + SKY_LAYER + x]];
                sky_layer[y * SKY_LAYER + x] = c;
                r += c & 0xFF;
                g += (c >> 8) & 0xFF;
                b += (c >> 16) & 0xFF;
            }
        constexpr uint32_t count = SKY_LAYER * SKY_LAYER;
        // The top byte stays 0, so the average colour is fully transparent. It comes from the
        // solid half, which is why that half must be done first.
        average = (r / count) | (g / count) << 8 | (b / count) << 16;
    } else {
        for (int y = 0; y < SKY_LAYER; y++) memcpy(&sky_layer[y * SKY_LAYER], pixels + (y * row + SKY_LAYER) * 4, SKY_LAYER * 4);
    }
    Sky_UploadLayer(&sky_solid_texture, 3);

    for (int y = 0; y < SKY_LAYER; y++) {
        if (bytes_per_pixel == 1) {
            for (int x = 0; x < SKY_LAYER; x++) {
                byte index = pixels[y * row + x];
                // Index 0 marks a hole. Giving it the solid layer's average colour rather than
                // black keeps linear filtering from drawing dark rims around the clouds.
                sky_layer[y * SKY_LAYER + x] = index ? palette_rgba[index] : average;
            }
        } else {
            memcpy(&sky_layer[y * SKY_LAYER], pixels + y * row * 4, SKY_LAYER * 4);
        }
    }
    Sky_UploadLayer(&sky_alpha_texture, 4);
}

char sky_box_name[256];
GLuint sky_box_textures[6];

namespace {

// Face order of the texture numbers.
constexpr const char *sky_suffixes[6] = {"rt", "bk", "lf", "ft", "up", "dn"};
// These values index both sky_suffixes and sky_box_textures, so the three orders must stay the
// same.
enum { SKY_RT, SKY_BK, SKY_LF, SKY_FT, SKY_UP, SKY_DN };

// Each face falls back on its own, so a box can mix its own pictures with default ones. A face
// whose two loads both fail keeps number 0. The longest path takes 8 + 255 + 2 characters and the
// terminator, 266 bytes, and fits the buffer.
void Sky_LoadBoxFaces(void) {
    char path[300];
    for (int i = 0; i < 6; i++) {
        snprintf(path, sizeof(path), "gfx/env/%s%s", sky_box_name, sky_suffixes[i]);
        sky_box_textures[i] = GL_LoadTextureFile(path, false, true);
        if (!sky_box_textures[i]) {
            snprintf(path, sizeof(path), "gfx/env/hevrosky%s", sky_suffixes[i]);
            sky_box_textures[i] = GL_LoadTextureFile(path, true, true);
        }
    }
}

// A random value in 0..scale * 32767.
float Sky_Roll(float scale) { return (float)(COM_Random() & 0x7FFF) * scale; }

// Drops whole multiples of 128, one texture repeat, so the picture does not jump while the
// coordinates stay small: 300 becomes 300 - 256 = 44.
float Sky_Scroll(float speed) {
    float scroll = speed * (float)host_wallclock * 0.1f;
    // The negated test also catches NaN, which must not reach the int cast below either.
    if (!(std::fabs(scroll) < 2147483520.0f)) return std::fmod(scroll, 128.0f);   // beyond an int
    return scroll - (float)((int)scroll & ~127);
}

// Scales the direction from eye to vertex to length 378 and uses its x and y, so the clouds depend
// on the view direction and not on the distance. A flatten above 1 lengthens z, which shrinks x
// and y: for (300, 0, 400) and no scroll, s is 1.77 with flatten 1 and about 0.72 with 3.
void Sky_LayerCoords(const float *v, float flatten, float scroll, float *s, float *t) {
    vec3_t dir;
    Vec_Subtract(v, r_origin, dir);
    dir[2] *= flatten;
    float length = Vec_Length(dir);
    // A vertex exactly at the eye has no direction; 0 avoids the division.
    float f = length > 0 ? 378 / length : 0;
    *s = (scroll + dir[0] * f) / 128;
    *t = (scroll + dir[1] * f) / 128;
}

// Both rolls must pass. With r_autozing at 22, the first passes for 328 of the 32768 raw values
// and the second, 100 times stricter, for 4.
void Sky_Lightning(const float *v) {
    if (Sky_Roll(0.06714072f) >= r_autozing.value) return;
    if (Sky_Roll(0.06714072f) * 100 >= r_autozing.value) return;
    vec3_t p;
    Vec_Copy(v, p);
    p[2] -= 5;
    Corona_AddWhite(p, 600, 0, 90);
    p[2] -= 1000;
    for (int i = 0; i < 3; i++) {
        // The offsets of -100 to 100 add up over the loop, so the third trail can end 300 units
        // aside on each axis.
        p[0] += Sky_Roll(0.006103702f) - 100;
        p[1] += Sky_Roll(0.006103702f) - 100;
        CL_SparkTrail(v, p);
    }
    // One missing sound silences all three, but the flash and trails have already been made.
    if (!cl_sfx_lhit || !cl_sfx_lstart || !cl_sfx_thunder) return;
    vec3_t at;
    Vec_Copy(v, at);
    at[2] -= 128;
    if (COM_Random() & 1) S_StartSfx(-1, 0, cl_sfx_lhit, at, 1, 1);
    if (COM_Random() & 1) S_StartSfx(-1, 1, cl_sfx_lstart, at, 1, 1);
    S_StartSfx(-1, 2, cl_sfx_thunder, at, 1, 1);
}

// Each effect is turned on by its cvar or by a flag of the texture, and tx may be null. The rolls
// run from 0 to 100, so a rain texture with r_autorain at 0 gives a drop for about 9 in 100
// vertices.
void Sky_Weather(const texture_t *tx, const float *v) {
    bool rain = r_autorain.value || (tx && tx->skyrain);
    if (rain && Sky_Roll(0.003051851f) < r_autorain.value + 9) Part_RainDrop(v);
    if (r_autozing.value) Sky_Lightning(v);
    bool snow = r_autosnow.value || (tx && tx->skysnow);
    if (snow && Sky_Roll(0.003051851f) < r_autosnow.value + 1) Part_SnowFlake(v);
    bool light = r_autolightday.value || (tx && tx->skylight);
    if (light && Sky_Roll(0.003051851f) < r_autolightday.value + 2) Part_LightShaft(v);
}

// Leaves out the weather, so the second pass over a surface does not roll it again. The caller
// binds the texture and sets the blending.
void Sky_DrawLayer(const surface_t *surf, float flatten, float scroll) {
    for (const poly_t *p = surf->polys; p; p = p->next) {
        glBegin(GL_POLYGON);
        for (int i = 0; i < p->numverts; i++) {
            float s, t;
            Sky_LayerCoords(p->verts[i], flatten, scroll, &s, &t);
            glTexCoord2f(s, t);
            glVertex3fv(p->verts[i]);
        }
        glEnd();
    }
}

}  // namespace

// A null name counts as empty. Clearing the name also zeroes the face numbers, so none of the old
// box stays in use.
void Sky_SetBoxName(const char *name) {
    snprintf(sky_box_name, sizeof(sky_box_name), "%s", name ? name : "");
    if (sky_box_name[0])
        Sky_LoadBoxFaces();
    else
        memset(sky_box_textures, 0, sizeof(sky_box_textures));
}

void Sky_LoadSky_f(void) {
    if (Cmd_ArgCount() == 1) {
        if (sky_box_name[0])
            Con_Message("Current sky: %s\n", sky_box_name);
        else
            Con_Message("Error: No skybox has been set\n");
    } else if (Cmd_ArgCount() == 2) {
        Sky_SetBoxName(Cmd_ArgAt(1));
    } else {
        Con_Message("Usage: loadsky skyname\n");
    }
}

// The cube is centred on r_origin and moves with the viewer, so its faces never come nearer.
void Sky_DrawBox(void) {
    constexpr float d = 3072;
    struct face_t {
        int texture;
        float corners[4][3];
    };
    // Listed by direction, not in texture order, so each face names its texture: "ft" lies at +x,
    // "rt" at +y.
    static constexpr face_t faces[6] = {
        {SKY_FT, {{d, -d, d}, {d, -d, -d}, {d, d, -d}, {d, d, d}}},
        {SKY_BK, {{-d, d, d}, {-d, d, -d}, {-d, -d, -d}, {-d, -d, d}}},
        {SKY_RT, {{d, d, d}, {d, d, -d}, {-d, d, -d}, {-d, d, d}}},
        {SKY_LF, {{-d, -d, d}, {-d, -d, -d}, {d, -d, -d}, {d, -d, d}}},
        {SKY_UP, {{d, -d, d}, {d, d, d}, {-d, d, d}, {-d, -d, d}}},
        {SKY_DN, {{d, d, -d}, {d, -d, -d}, {-d, -d, -d}, {-d, d, -d}}},
    };
    // The values are 1/512 and 511/512, half a texel inside a 256-wide picture, which keeps
    // filtering from blending in the opposite edge at the seams.
    static constexpr float coords[4][2] = {
        {0.998047f, 0.001953f}, {0.998047f, 0.998047f}, {0.001953f, 0.998047f}, {0.001953f, 0.001953f}};
    for (const face_t &face : faces) {
        glBindTexture(GL_TEXTURE_2D, sky_box_textures[face.texture]);
        glBegin(GL_QUADS);
        for (int i = 0; i < 4; i++) {
            glTexCoord2fv(coords[i]);
            glVertex3f(r_origin[0] + face.corners[i][0], r_origin[1] + face.corners[i][1],
                       r_origin[2] + face.corners[i][2]);
        }
        glEnd();
    }
}

void Sky_DrawLayersWithWeather(surface_t *surf) {
    const texture_t *tx = surf->texinfo ? surf->texinfo->texture : nullptr;
    bool box = sky_box_name[0] != 0;
    float scroll = 0;
    if (!box) {
        glBindTexture(GL_TEXTURE_2D, sky_solid_texture);
        scroll = Sky_Scroll(sv_skyvalue.value);
    }
    for (const poly_t *p = surf->polys; p; p = p->next) {
        if (!box) glBegin(GL_POLYGON);
        for (int i = 0; i < p->numverts; i++) {
            const float *v = p->verts[i];
            // Without a box this runs between glBegin and glEnd, where GL allows little but vertex
            // data, so the weather code must not bind textures or change state.
            Sky_Weather(tx, v);
            if (box) continue;
            float s, t;
            Sky_LayerCoords(v, sv_skydim.value, scroll, &s, &t);
            glTexCoord2f(s, t);
            glVertex3fv(v);
        }
        if (!box) glEnd();
    }
    if (box) return;
    // The alpha layer goes over the solid one, so it must come second. Its flattening and speed
    // have their own cvars, which lets the layers drift apart.
    glBindTexture(GL_TEXTURE_2D, sky_alpha_texture);
    glEnable(GL_BLEND);
    Sky_DrawLayer(surf, sv_skyflattern.value, Sky_Scroll(sv_skyspeedscale.value));
    glDisable(GL_BLEND);
}

void Sky_DrawSkyChain(surface_t *first) {
    for (surface_t *s = first; s; s = s->texturechain) Sky_DrawLayersWithWeather(s);
}
