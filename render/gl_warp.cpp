// Warped and special surfaces: sky and liquid faces cut into small polygons at load,
// the turbulent drawing with its automatic liquid effects, and the flash light.
#include "render/gl_warp.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "client/client.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "core/zone.h"
#include "particles/particles.h"
#include "render/model.h"
#include "render/gl_scene.h"
#include "render/render.h"
#include "server/server.h"

namespace {

// Holds for whole faces and for cut pieces alike. The checks rely on Sys_Fatal not returning,
// since fixed arrays of this size are filled right after them.
constexpr int SUBDIVIDE_MAX_VERTS = 60;
// A piece gets each vertex of its parent and at most one crossing per edge.
constexpr int SUBDIVIDE_PIECE_VERTS = 2 * SUBDIVIDE_MAX_VERTS;
// Each split halves a piece along one axis; no sane face needs more levels or pieces.
constexpr int SUBDIVIDE_MAX_DEPTH = 64;
constexpr int SUBDIVIDE_MAX_PIECES = 16384;
constexpr float TURBSCALE = 40.74365894697049f;   // 256 / (2 pi)

// Carries what the recursion shares: Warp_SubdivideSurface sets it, Warp_SubdividePoly counts in
// it and Warp_StorePoly links its result to the surface. A direct call of Warp_SubdividePoly
// therefore needs a surface set here first.
struct warp_state_t {
    surface_t *surface;   // the surface being cut
    int depth;
    int pieces;
};
warp_state_t warp;

// 8 x sin(2 pi i / 256)
struct turbsin_t {
    float v[256];
    constexpr turbsin_t() : v() {}
};
// The table is filled on the first call and only read afterwards, so the drawing loops fetch the
// reference once per call or vertex at little cost.
const turbsin_t &Warp_SineTable(void) {
    static turbsin_t table = [] {
        turbsin_t t;
        for (int i = 0; i < 256; i++) t.v[i] = (float)(8 * std::sin(2 * MATH_PI * i / 256));
        return t;
    }();
    return table;
}

// The sine-table entry for an angle in table units: the truncated value's low byte,
// kept defined for hostile coordinates far outside the int range.
int Warp_SineIndex(double x) {
    // Converting a NaN or an infinity to an integer is undefined, so such an angle takes entry 0.
    if (!std::isfinite(x)) return 0;
    // The remainder lies within -255..255 and the mask wraps negatives round: -1.5 truncates to -1
    // and gives entry 255.
    return (int)(int64_t)std::fmod(std::trunc(x), 256.0) & 255;
}

// A fresh random integer scaled to 0..range.
int64_t Warp_Chance(int64_t range) { return (int64_t)(COM_Random() & 0x7FFF) * range / 32767; }

// Turns one finished piece into a poly_t at the head of the surface's list, so the pieces end up
// in reverse order of cutting. Record and vertices share one hunk block, with verts pointing just
// behind the record.
void Warp_StorePoly(int numverts, const float *verts) {
    size_t bytes = sizeof(poly_t) + (size_t)numverts * sizeof(float) * POLY_VERTEX_SIZE;
    poly_t *poly = (poly_t *)Hunk_AllocName((int)bytes, "polys");
    poly->verts = (float(*)[POLY_VERTEX_SIZE])(poly + 1);
    poly->next = warp.surface->polys;
    poly->chain = nullptr;
    poly->flags = warp.surface->flags;
    poly->numverts = numverts;
    warp.surface->polys = poly;
    const texinfo_t *tex = warp.surface->texinfo;
    for (int i = 0; i < numverts; i++, verts += 3) {
        float *out = poly->verts[i];
        Vec_Copy(verts, out);
        // These are bare projections on the s and t vectors: the offsets in vecs[][3] are not
        // added and nothing is divided by the texture size. The drawing code applies its own
        // scale. The lightmap pair stays 0.
        out[3] = Vec_Dot(verts, tex->vecs[0]);
        out[4] = Vec_Dot(verts, tex->vecs[1]);
        out[5] = out[6] = 0;
    }
}

}  // namespace

void Warp_BoundPoly(int numverts, const float *verts, vec3_t mins, vec3_t maxs) {
    mins[0] = mins[1] = mins[2] = 9999;
    maxs[0] = maxs[1] = maxs[2] = -9999;
    for (int i = 0; i < numverts; i++, verts += 3)
        for (int j = 0; j < 3; j++) {
            if (verts[j] < mins[j]) mins[j] = verts[j];
            if (verts[j] > maxs[j]) maxs[j] = verts[j];
        }
}

// Cuts at the first axis that allows it, hands both halves to itself and returns; each half is
// then tried from axis 0 again. A piece that no axis can cut is stored. Depth goes up on entry and
// down at both exits, so it counts nesting, while pieces counts stored polygons over the whole
// face.
void Warp_SubdividePoly(int numverts, float *verts) {
    if (numverts > SUBDIVIDE_MAX_VERTS) Sys_Fatal("numverts = %i", numverts);
    if (++warp.depth > SUBDIVIDE_MAX_DEPTH) Sys_Fatal("Warp_SubdividePoly: a face is cut too deep");
    vec3_t mins, maxs;
    Warp_BoundPoly(numverts, verts, mins, maxs);
    float size = gl_subdivide_size.value;
    for (int axis = 0; axis < 3; axis++) {
        // The cut lies on the multiple of size nearest the middle of the box, a grid shared by all
        // faces of the model. With size 128 and a span of 0..300 the middle 150 gives 128; the
        // part 128..300 is then cut at 256, leaving 0..128, 128..256 and 256..300.
        float m = size * std::floor((mins[axis] + maxs[axis]) * 0.5f / size + 0.5f);
        // Both sides must keep at least 8 units, which avoids slivers and ends the recursion. The
        // negated tests also skip the axis when m is NaN, as it becomes with a size of zero.
        if (!(maxs[axis] - m >= 8) || !(m - mins[axis] >= 8)) continue;

        float dist[SUBDIVIDE_MAX_VERTS + 1];
        for (int i = 0; i < numverts; i++) dist[i] = verts[i * 3 + axis] - m;
        // Repeating the first distance, like the first vertex below, lets the loop treat the
        // closing edge from last to first vertex as any other.
        dist[numverts] = dist[0];
        Vec_Copy(verts, verts + numverts * 3);   // the first vertex behind the last

        // The spare row is for the closing vertex that the recursive call writes behind its
        // polygon. A piece may exceed SUBDIVIDE_MAX_VERTS here and still fit; the recursive call
        // then rejects it before copying anything.
        float front[SUBDIVIDE_PIECE_VERTS + 1][3], back[SUBDIVIDE_PIECE_VERTS + 1][3];
        int f = 0, b = 0;
        const float *v = verts;
        for (int i = 0; i < numverts; i++, v += 3) {
            // A vertex exactly on the cut goes to both pieces. That is why an edge touching the
            // cut with either end is passed over below: a computed crossing would duplicate that
            // vertex.
            if (dist[i] >= 0) Vec_Copy(v, front[f++]);
            if (dist[i] <= 0) Vec_Copy(v, back[b++]);
            if (dist[i] == 0 || dist[i + 1] == 0) continue;
            if ((dist[i] > 0) == (dist[i + 1] > 0)) continue;
            // The share of the edge before the crossing: distances 32 and -96 give 32 / 128 =
            // 0.25. The signs differ here, so the divisor cannot be zero.
            float frac = dist[i] / (dist[i] - dist[i + 1]);
            for (int j = 0; j < 3; j++) front[f][j] = back[b][j] = v[j] + frac * (v[3 + j] - v[j]);
            f++;
            b++;
        }
        Warp_SubdividePoly(f, front[0]);
        Warp_SubdividePoly(b, back[0]);
        warp.depth--;
        return;
    }
    if (++warp.pieces > SUBDIVIDE_MAX_PIECES) Sys_Fatal("Warp_SubdividePoly: a face is cut in too many pieces");
    Warp_StorePoly(numverts, verts);
    warp.depth--;
}

void Warp_SubdivideSurface(surface_t *surf) {
    // Checked before the loop, because verts has room for this many vertices plus the closing one.
    if (surf->numedges > SUBDIVIDE_MAX_VERTS) Sys_Fatal("numverts = %i", surf->numedges);
    float verts[SUBDIVIDE_MAX_VERTS + 1][3];
    int numverts = 0;
    for (int i = 0; i < surf->numedges; i++) {
        int32_t lindex = loadmodel->surfedges[surf->firstedge + i];
        // The sign of a surfedge gives the direction: a positive one starts at v[0] of its edge, a
        // negative one walks the edge backwards and starts at v[1]. Taking only the start vertex
        // of each lists every corner once.
        const edge_t *edge = &loadmodel->edges[lindex > 0 ? lindex : -lindex];
        const float *pos = loadmodel->vertexes[lindex > 0 ? edge->v[0] : edge->v[1]].position;
        Vec_Copy(pos, verts[numverts++]);
    }
    warp.surface = surf;
    warp.depth = 0;
    warp.pieces = 0;
    Warp_SubdividePoly(numverts, verts[0]);
}

// ---- turbulent surfaces ----

void Warp_SurfaceCharEffect(int character, const vec3_t point) {
    vec3_t p, dir;
    Vec_Copy(point, p);
    switch (character) {
    case 'd':
        // A 'd' surface is a rare 'r': it goes on only when the remainder is 62 or less, on top of
        // the chance already taken by the caller.
        if (COM_Random() % 32000 > 62) break;
        [[fallthrough]];
    case 'r':
        for (int j = 0; j < 3; j++) p[j] += (float)(COM_Random() % 32 - 16);
        Part_RainDrop(p);
        break;
    case 'l':
        Part_LightShaftSpread(p, 0);
        break;
    case 'p':
        for (int j = 0; j < 3; j++) p[j] += (float)(COM_Random() % 64 - 32);
        for (int j = 0; j < 3; j++) dir[j] = (float)(COM_Random() % 16 - 8);
        Part_ParticleLineTimed(p, dir, 1, 55, 55, 255, 16, COM_Random() % 8);
        break;
    case 's':
        for (int j = 0; j < 3; j++) p[j] += (float)(COM_Random() % 32 - 16);
        Part_SnowFlake(p);
        break;
    default:
        break;
    }
}

// Walks the polygons once for two jobs, drawing and effects. Character surfaces and no_draw
// textures issue no GL calls but still run the vertex loop, so their effects appear. The first
// three letters after lowering decide between teleporter, lava and character handling; anything
// else counts as water.
void Warp_DrawTurbulentPolys(surface_t *surf) {
    const texture_t *tx = surf->texinfo->texture;
    const char *name = tx ? tx->name : "";
    bool tele = !strncmp(name, "*te", 3);
    bool lava = !strncmp(name, "*la", 3);
    bool charsurf = !strncmp(name, "*lu", 3);
    int character = charsurf ? (unsigned char)name[3] : 0;
    bool nodraw = tx && tx->no_draw;
    bool waterfx = nodraw || (tx && tx->waterfx);
    bool lava_fx = tx && tx->lava_fx, tele_fx = tx && tx->tele_fx;
    bool draw = !charsurf && !nodraw;
    // The effect flags are tested first and need a texture, so name[8] is read only from the
    // 16-byte name field and fx_color only through a valid pointer.
    bool coloured = (waterfx || lava_fx || tele_fx) && name[8] >= '0' && name[8] <= '9';
    int r = coloured ? tx->fx_color[0] : 0, g = coloured ? tx->fx_color[1] : 0, b = coloured ? tx->fx_color[2] : 0;

    const turbsin_t &sine = Warp_SineTable();
    double now = host_wallclock;
    float wave = r_wave.value, zwater = mod_zwater.value;
    for (const poly_t *p = surf->polys; p; p = p->next) {
        if (p->numverts <= 0) continue;
        vec3_t point;
        Vec_Copy(p->verts[0], point);   // the effects wander from the first vertex
        // The effect calls in the loop run between glBegin and glEnd, where GL accepts little
        // besides vertex data, so they must not draw or change GL state themselves.
        if (draw) glBegin(GL_POLYGON);
        for (int i = 0; i < p->numverts; i++) {
            const float *v = p->verts[i];
            float os = v[3], ot = v[4];
            // Each coordinate is shifted by a sine of the other one, at most 8 units before
            // scaling. One wave spans 2 pi / 0.125, about 50 units.
            float s = (os + sine.v[Warp_SineIndex((ot * 0.125 + now) * TURBSCALE)]) * 0.015f;
            float t = (ot + sine.v[Warp_SineIndex((os * 0.125 + now) * TURBSCALE)]) * 0.015f;
            // Each coordinate moves halfway to the current vertex or stays, at random, which
            // scatters the effects inside the polygon's box instead of on its corners.
            for (int j = 0; j < 3; j++)
                if (COM_Random() & 1) point[j] = (point[j] + v[j]) * 0.5f;

            if (charsurf && COM_Random() % 1000 < 2) Warp_SurfaceCharEffect(character, point);
            // Warp_Chance(128) < 2 holds for random values 0 to 511 of 32768, so 1 vertex in 64
            // per call. The same test with 512 gives 1 in 256, and with 16 it gives 1 in 8.
            if (!lava && tele && (r_autotele.value || tele_fx) && Warp_Chance(128) < 2) {
                if (r_autotele.value == 1) Part_ImplodeGlow(point);
                else Part_FocusHaze(point);
            }
            if (!lava && !tele && (r_autofogwater.value || waterfx) && Warp_Chance(512) < 2) {
                if (coloured) Part_SurfaceFog(point, r, g, b, (int)r_autofogwater.value);
                else Part_SurfaceMist(point);
            }
            if (lava && (r_autolava.value || lava_fx) && Warp_Chance(16) < 2) {
                if (r_autolava.value == 2 && Warp_Chance(64) < 2) {
                    if (coloured) Part_SurfaceFog(point, r, g, b, (int)r_autolava.value);
                    else Part_LavaMist(point);
                }
                // The mask limits the random burst argument: 7 allows 0 to 7, while an r_autolava
                // of 2 allows just 0 or 2.
                int mask = lava_fx ? 7 : (int)r_autolava.value;
                Part_LavaBurst(point, (COM_Random() + 1) & mask);
            }
            if (r_autobubbleglobal.value && Warp_Chance(500) < 10) {
                // The lowered height stays in point, so effects at the polygon's later vertices
                // start from there.
                point[2] -= (float)Warp_Chance(2400);
                Part_WaterBubble(point);
            }
            if (!draw) continue;
            float z = v[2];
            // The shift depends only on position and time, so a corner shared by neighbouring
            // polygons moves equally in each and no gap opens.
            if (wave)
                z += wave * std::sin(v[0] * 0.02f + (float)now) * std::sin(v[1] * 0.02f + (float)now) *
                     std::sin(v[2] * 0.02f + (float)now);
            if (zwater) z += zwater;
            glTexCoord2f(s, t);
            glVertex3f(v[0], v[1], z);
        }
        if (draw) glEnd();
    }
}

void Warp_SpawnFlashLight(const vec3_t point) {
    dlight_t *d = CL_AllocDynamicLight(0);
    Vec_Copy(point, d->origin);
    d->radius = 300;
    d->decay = 300;
    d->color[0] = 1;
    d->color[1] = 0;
    d->color[2] = 1;
    d->die = (float)cl.time + 0.5f;
}

void Warp_SpawnSurfaceParticles(surface_t *surf, int height, int rate) {
    for (const poly_t *p = surf->polys; p; p = p->next)
        for (int i = 0; i < p->numverts; i++) {
            vec3_t point;
            Vec_Copy(p->verts[i], point);
            point[2] += (float)Warp_Chance(height);
            // The 64-bit product keeps a large rate from overflowing. A rate of 1 passes 1 vertex
            // in 16; a rate of 0 passes each one, since the scaled value is then 0.
            if (Warp_Chance((int64_t)rate * 32) >= 2) continue;
            Part_LavaBurst(point, (COM_Random() + 1) & 7);
            if (Warp_Chance(64) < 2) Part_LavaMist(point);
        }
}

// ---- overlay passes ----

namespace {

enum class overlay_coords_t { scaled, environment, caustic_moving, caustic_still, plain };

// One overlay pass as data: the texture, how it mixes with the colour, the blend factors and the
// way its coordinates are made. scale is read only for scaled coordinates.
struct overlay_t {
    GLuint texture;
    GLint env;
    const float *colour;   // null: the current colour
    GLenum src, dst;
    overlay_coords_t coords;
    float scale;
};

constexpr float DETAIL_COLOUR[4] = {0, 0, 1, 0.1f};
constexpr float FAINT_WHITE[4] = {1, 1, 1, 0.01f};
constexpr float CAUSTIC_FRAME_COLOUR[4] = {1, 1, 1, 0.3f};
constexpr float CAUSTIC_SCALE = -0.0234375f;
constexpr int CAUSTIC_FRAME_CYCLE = 31;

void Warp_OverlayCoords(const overlay_t &o, const float *v, float *st) {
    const turbsin_t &sine = Warp_SineTable();
    switch (o.coords) {
    case overlay_coords_t::scaled:
        st[0] = o.scale * v[3];
        st[1] = o.scale * v[4];
        break;
    case overlay_coords_t::environment: {
        const float *m = r_world_matrix;
        // Transforms the vertex by r_world_matrix, stored column by column, with the translation
        // in 12 to 14. The x and y of the resulting unit direction become the coordinates, so the
        // reflection slides as the view changes.
        vec3_t e = {m[0] * v[0] + m[4] * v[1] + m[8] * v[2] + m[12], m[1] * v[0] + m[5] * v[1] + m[9] * v[2] + m[13],
                    m[2] * v[0] + m[6] * v[1] + m[10] * v[2] + m[14]};
        Math_Normalize(e);
        st[0] = e[0];
        st[1] = e[1];
        break;
    }
    case overlay_coords_t::caustic_moving:
    case overlay_coords_t::caustic_still: {
        // The still variant uses a constant phase, which freezes the same ripple in place.
        double phase = o.coords == overlay_coords_t::caustic_moving ? host_wallclock * 0.5 : 5;
        st[0] = (v[3] + sine.v[Warp_SineIndex((v[4] * 0.5 + phase) * TURBSCALE)]) * CAUSTIC_SCALE;
        st[1] = (v[4] + sine.v[Warp_SineIndex((v[3] * 0.5 + phase) * TURBSCALE)]) * CAUSTIC_SCALE;
        break;
    }
    case overlay_coords_t::plain:
        st[0] = v[3];
        st[1] = v[4];
        break;
    }
}

// A pass with no texture loaded is left out: drawn untextured it would only tint or
// double the colour beneath.
void Warp_DrawOverlay(const surface_t *surf, const overlay_t &o) {
    // Leaving before any state is touched also means the state reset at the end is skipped.
    // Blending is not enabled here: the caller must have it on for the factors to count.
    if (!o.texture) return;
    glBindTexture(GL_TEXTURE_2D, o.texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, o.env);
    if (o.colour) glColor4fv(o.colour);
    glBlendFunc(o.src, o.dst);
    for (const poly_t *p = surf->polys; p; p = p->next) {
        glBegin(GL_POLYGON);
        for (int i = 0; i < p->numverts; i++) {
            float st[2];
            Warp_OverlayCoords(o, p->verts[i], st);
            glTexCoord2fv(st);
            glVertex3fv(p->verts[i]);
        }
        glEnd();
    }
    // Later drawing finds replace mode, ordinary alpha blending and white again, whatever was set
    // before the pass. The overlay's texture stays bound.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
}

}  // namespace

void Warp_DrawDetailPass(surface_t *surf) {
    // These factors add source times destination twice, so a mid-grey texel of 0.5 leaves the
    // surface unchanged, darker ones darken and lighter ones brighten. The cast drops the fraction
    // of the cvar: 2.7 scales by 2.
    Warp_DrawOverlay(surf, {part_detail_texture, GL_DECAL, DETAIL_COLOUR, GL_DST_COLOR, GL_SRC_COLOR,
                            overlay_coords_t::scaled, (float)(int)gl_detailscale.value});
}

void Warp_DrawDetailPassWith(surface_t *surf, unsigned int texture, float scale) {
    Warp_DrawOverlay(surf, {texture, GL_DECAL, DETAIL_COLOUR, GL_DST_COLOR, GL_SRC_COLOR, overlay_coords_t::scaled, scale});
}

void Warp_DrawEnvPass(surface_t *surf) {
    // Only this environment pass obeys gl_envmap; the two variants below leave that choice to
    // their callers.
    if (!gl_envmap.value) return;
    Warp_DrawOverlay(surf, {draw_shiny_texture, GL_MODULATE, nullptr, GL_ZERO, GL_SRC_COLOR,
                            overlay_coords_t::environment, 1});
}

void Warp_DrawEnvPassAdd(surface_t *surf) {
    Warp_DrawOverlay(surf, {draw_shiny_texture, GL_REPLACE, nullptr, GL_ONE, GL_SRC_COLOR,
                            overlay_coords_t::environment, 1});
}

void Warp_DrawEnvPassModulate(surface_t *surf) {
    Warp_DrawOverlay(surf, {part_geodetail_texture, GL_MODULATE, FAINT_WHITE, GL_DST_COLOR, GL_SRC_COLOR,
                            overlay_coords_t::environment, 1});
}

void Warp_DrawCausticPass(surface_t *surf) {
    Warp_DrawOverlay(surf, {draw_shiny_texture, GL_MODULATE, FAINT_WHITE, GL_DST_COLOR, GL_SRC_COLOR,
                            overlay_coords_t::caustic_moving, 1});
}

void Warp_DrawCausticPassStill(surface_t *surf) {
    Warp_DrawOverlay(surf, {part_geodetail_texture, GL_MODULATE, FAINT_WHITE, GL_DST_COLOR, GL_SRC_COLOR,
                            overlay_coords_t::caustic_still, 1});
}

void Warp_DrawCausticFrames(surface_t *surf) {
    double frame = std::floor(host_gametime * 20);
    // Twenty frames per unit of game time, wrapped to 0..30: time 2.0 gives frame 40 and index 9.
    // The remainder is taken before the cast so a huge time cannot overflow the int, and a
    // negative one is lifted by a full cycle.
    int index = std::isfinite(frame) ? (int)std::fmod(frame, (double)CAUSTIC_FRAME_CYCLE) : 0;
    if (index < 0) index += CAUSTIC_FRAME_CYCLE;
    Warp_DrawOverlay(surf, {draw_caustic_textures[index], GL_MODULATE, CAUSTIC_FRAME_COLOUR, GL_ZERO, GL_SRC_COLOR,
                            overlay_coords_t::plain, 1});
}

// ---- grass ----

namespace {

constexpr int GRASS_KEY = 7;   // shifts the placement pattern of every grass model alike

// One grass model at a vertex where sin(h) reaches the density; false when no temporary
// entity is left.
bool Warp_PlaceGrass(model_t *model, const float *v, int64_t h, float density, float lift, float yaw_turns) {
    // The choice depends only on h, so a vertex gives the same answer on each call and the grass
    // keeps its place. A density above 1 places nothing, -1 or less accepts each vertex. A skipped
    // vertex is no failure, hence true.
    if (std::sin((double)h) < density) return true;
    entity_t *ent = CL_AllocTempEntity();
    if (!ent) return false;
    Vec_Set(ent->origin, v[0] + 1, v[1] + 1, v[2] + lift);
    ent->model = model;
    Vec_Set(ent->angles, 0, (float)(std::sin(yaw_turns * (double)h) * 360), 0);
    int64_t frames = model->numframes > 0 ? model->numframes : 1;
    // h offsets the starting frame so neighbouring plants do not move in step.
    double frame = std::trunc(r_grasspeed.value * cl.time + (double)(h % frames));
    int64_t f = std::isfinite(frame) && std::fabs(frame) < 1e15 ? (int64_t)frame % frames : 0;
    // A negative h or speed can leave a negative remainder: with 10 frames, -3 becomes 7.
    ent->frame = (int32_t)(f < 0 ? f + frames : f);
    return true;
}

// The integer part of a vertex's coordinate sum, or false when it is beyond any map.
bool Warp_VertexSum(const float *v, int64_t *sum) {
    double total = (double)v[0] + v[1] + v[2];
    // Written as a negation so that a NaN sum is refused too; the limit keeps the later cast and
    // the multiplication by GRASS_KEY far inside 64 bits.
    if (!(std::fabs(total) < 1e9)) return false;
    *sum = (int64_t)total;
    return true;
}

}  // namespace

void Warp_SpawnGrass(surface_t *surf) {
    if (!r_autograss.value || !part_grass_model) return;
    for (const poly_t *p = surf->polys; p; p = p->next)
        for (int i = 0; i < p->numverts; i++) {
            int64_t sum;
            if (!Warp_VertexSum(p->verts[i], &sum)) continue;
            // A coordinate sum of 33 gives h = 40 and sin 0.745, which grows grass at density 0.5;
            // a sum of 35 gives sin(42) = -0.917 and does not. A false result ends the whole
            // surface, as no entity is left for further vertices.
            if (!Warp_PlaceGrass(part_grass_model, p->verts[i], sum + GRASS_KEY, r_grassdensity.value, 1, 1)) return;
        }
}

void Warp_SpawnGrassModel(surface_t *surf, model_t *model, float density) {
    if (!r_autograss.value || !model) return;
    for (const poly_t *p = surf->polys; p; p = p->next)
        for (int i = 0; i < p->numverts; i++) {
            int64_t sum;
            if (!Warp_VertexSum(p->verts[i], &sum)) continue;
            // Multiplying by the key instead of adding it makes a different pattern from
            // Warp_SpawnGrass on the same vertices; lift and yaw factor differ as well.
            if (!Warp_PlaceGrass(model, p->verts[i], GRASS_KEY * (sum + 1), density, 2, 2)) return;
        }
}
