// Alias model drawing: the vertex normals and shade rows, the interpolated frames and
// flattened shadows of classic and second-generation models.
#include "render/gl_alias.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "render/gl_mdl.h"
#include "render/gl_mdl2.h"
#include "render/gl_vid.h"
#include "render/model.h"
#include "render/render.h"
#include "server/world.h"

// Draws alias models of two formats with vertices blended between two poses, lit from tables that
// are built once at program start. R_BuildShading fills the normals and, from them, the shade
// rows; while drawing, a vertex's normal byte indexes the two rows that alias_shadedots and
// alias_shadedots_next point to, and alias_shadelight colours the result. Callers set those
// pointers, the row blend and the light before drawing a model. The blend state lives in the
// entity: the first format keeps poses and a start time there, the second keeps lerp_ fields.
// Shadows reuse the same command lists, flattened onto the ground that R_GroundBelow traces.
float r_avertexnormals[NUM_VERTEX_NORMALS][3];
// The first index is the yaw step, the second the normal byte of a vertex.
float alias_shade_rows[ALIAS_SHADE_ROWS][ALIAS_SHADE_NORMALS];
vec3_t alias_shadelight;
// Both start on row 0, so they are valid before a caller picks rows. Each must point at a full row
// of ALIAS_SHADE_NORMALS factors, since normal bytes index it without a check.
const float *alias_shadedots = alias_shade_rows[0], *alias_shadedots_next = alias_shade_rows[0];
// Weight of the next row, 0 for the current row alone and 1 for the next alone; it smooths the
// light as a model turns between two yaw steps.
float alias_shadedots_blend;
// Ground point under the entity. R_SetupZ2AliasFrame writes it and GL_DrawZ2AliasShadow reads its
// height.
vec3_t alias_lightspot;

namespace {

constexpr int SHADE_EFFECT_RANDOM_ALPHA = 25;   // candles and lanterns flicker
constexpr int SHADE_EFFECT_JITTER = 26;
constexpr float SHADOW_TRACE = 4096;

// The vertex normals: the 162 vertices of a frequency-4 geodesic icosahedron (each face
// cut into 16, points pushed out to the unit sphere). Entry 0 is the icosahedron vertex
// (-0.525731, 0, 0.850651) and entry 1 is (-0.442863, 0.238856, 0.864188), which takes
// the place of the geodesic point nearest it; the others follow by falling z, then by
// rising angle about z (atan2 of y and x), a tie broken by x. Models whose normal bytes
// were made for another ordering light differently.
//
// The shade rows: row r lights a model turned by r x 22.5 degrees of yaw from a light
// that stands fixed in the world above and in front, along (1, 0, 1) / sqrt 2; in the
// model's own frame that light comes from yaw -r x 22.5. With d the dot product of a
// normal and that direction, the factor is 1 + d on the lit side and 1 + 0.3 d on the
// dark side (0.7 to 2, 1 side on). Normal bytes past the table get 1.
void R_BuildShading(void) {
    // The golden ratio. The 12 icosahedron corners are the cyclic orders of (0, ±1, ±p) scaled to
    // unit length: 4 sign pairs times 3 orders.
    const double p = (1 + std::sqrt(5.0)) / 2;
    double ico[12][3];
    int n = 0;
    for (int a : {-1, 1})
        for (int b : {-1, 1}) {
            double q[3][3] = {{0, (double)a, b * p}, {(double)a, b * p, 0}, {b * p, 0, (double)a}};
            for (auto &v : q) {
                double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                for (int i = 0; i < 3; i++) ico[n][i] = v[i] / len;
                n++;
            }
        }
    auto dist2 = [](const double *x, const double *y) {
        double d = 0;
        for (int i = 0; i < 3; i++) d += (x[i] - y[i]) * (x[i] - y[i]);
        return d;
    };
    // The smallest squared distance between two corners is the edge length squared; it identifies
    // the faces below.
    double edge = 1e9;
    for (int i = 0; i < 12; i++)
        for (int j = i + 1; j < 12; j++) edge = std::min(edge, dist2(ico[i], ico[j]));
    static double pts[NUM_VERTEX_NORMALS + 8][3];
    int count = 0;
    for (int i = 0; i < 12; i++)
        for (int j = i + 1; j < 12; j++)
            for (int k = j + 1; k < 12; k++) {
                // Three corners form a face when all three distances equal the edge, which picks
                // 20 of the triples. The tolerance absorbs rounding.
                if (std::fabs(dist2(ico[i], ico[j]) - edge) > 1e-6 || std::fabs(dist2(ico[j], ico[k]) - edge) > 1e-6 ||
                    std::fabs(dist2(ico[i], ico[k]) - edge) > 1e-6)
                    continue;
                // Weights a + b + c = 4 give 15 points on each face, pushed out to the sphere
                // afterwards. Without repeats that makes 12 corners, 3 inner points on each of 30
                // edges and 3 inside each of 20 faces: 12 + 90 + 60 = 162.
                for (int a = 0; a <= 4; a++)
                    for (int b = 0; a + b <= 4; b++) {
                        int c = 4 - a - b;
                        double q[3], len = 0;
                        for (int t = 0; t < 3; t++) {
                            q[t] = a * ico[i][t] + b * ico[j][t] + c * ico[k][t];
                            len += q[t] * q[t];
                        }
                        len = std::sqrt(len);
                        for (double &x : q) x /= len;
                        bool seen = false;
                        // Neighbouring faces produce the same corner and edge points, so a point
                        // within 1e-5 of an earlier one is skipped.
                        for (int s = 0; s < count && !seen; s++) seen = dist2(pts[s], q) < 1e-10;
                        if (!seen && count < NUM_VERTEX_NORMALS) std::memcpy(pts[count++], q, sizeof(q));
                    }
            }
    const double first[3] = {-0.525731, 0, 0.850651}, second[3] = {-0.442863, 0.238856, 0.864188};
    int nearest_first = 0, nearest_second = 0;
    // Finds the two generated points that the fixed entries replace, so neither direction appears
    // twice in the table.
    for (int s = 0; s < count; s++) {
        if (dist2(pts[s], first) < dist2(pts[nearest_first], first)) nearest_first = s;
        if (dist2(pts[s], second) < dist2(pts[nearest_second], second)) nearest_second = s;
    }
    int order[NUM_VERTEX_NORMALS], rest = 0;
    for (int s = 0; s < count; s++)
        if (s != nearest_first && s != nearest_second) order[rest++] = s;
    // Heights and angles within 1e-6 count as equal; otherwise rounding noise would decide the
    // order of points on one level, and with it which normal byte means which direction.
    std::sort(order, order + rest, [](int x, int y) {
        const double *a = pts[x], *b = pts[y];
        if (std::fabs(a[2] - b[2]) > 1e-6) return a[2] > b[2];
        double ax = std::atan2(a[1], a[0]), bx = std::atan2(b[1], b[0]);
        if (std::fabs(ax - bx) > 1e-6) return ax < bx;
        return a[0] < b[0];
    });
    for (int t = 0; t < 3; t++) {
        r_avertexnormals[0][t] = (float)first[t];
        r_avertexnormals[1][t] = (float)second[t];
    }
    // The 160 remaining points fill entries 2 to 161.
    for (int s = 0; s < rest && s + 2 < NUM_VERTEX_NORMALS; s++)
        for (int t = 0; t < 3; t++) r_avertexnormals[s + 2][t] = (float)pts[order[s]][t];

    for (int r = 0; r < ALIAS_SHADE_ROWS; r++) {
        // The light turns against the model's yaw. Row 4 stands for 90 degrees, so its light lies
        // at -90 degrees: about (0, -0.707, 0.707).
        double yaw = -r * (2 * MATH_PI / ALIAS_SHADE_ROWS);
        double light[3] = {std::cos(yaw) / std::sqrt(2.0), std::sin(yaw) / std::sqrt(2.0), 1 / std::sqrt(2.0)};
        for (int i = 0; i < ALIAS_SHADE_NORMALS; i++) {
            if (i >= NUM_VERTEX_NORMALS) {
                alias_shade_rows[r][i] = 1;
                continue;
            }
            double d = 0;
            for (int t = 0; t < 3; t++) d += r_avertexnormals[i][t] * light[t];
            // The dark side falls off more gently: d = 0.5 gives 1.5, d = -0.5 gives 0.85.
            alias_shade_rows[r][i] = (float)(d >= 0 ? 1 + d : 1 + 0.3 * d);
        }
    }
}

// Pure arithmetic with no GL: ready before any model is drawn, on every kind of server.
struct shading_init_t {
    // Runs during static initialisation, so no caller has to build the tables.
    shading_init_t() { R_BuildShading(); }
} shading_init;

// The light factor of a vertex between two poses' normals, moved toward the next row.
inline float R_ShadeOf(int normal1, int normal2, float blend) {
    float l1 = alias_shadedots[normal1] + (alias_shadedots[normal2] - alias_shadedots[normal1]) * blend;
    float l2 = alias_shadedots_next[normal1] + (alias_shadedots_next[normal2] - alias_shadedots_next[normal1]) * blend;
    return l1 == l2 ? l1 : l1 + (l2 - l1) * alias_shadedots_blend;
}

// The ground under a point: where a trace through the world's hull 0 stops going down.
bool R_GroundBelow(const vec3_t origin, vec3_t ground, vec3_t normal) {
    if (!cl.worldmodel || !cl.worldmodel->hulls[0].planes) return false;
    trace_t trace{};
    // The trace starts out as a miss: fraction 1, the end point SHADOW_TRACE units down and a zero
    // normal. The hull check then records what it hits.
    trace.fraction = 1;
    trace.all_solid = 1;
    vec3_t down = {origin[0], origin[1], origin[2] - SHADOW_TRACE};
    Vec_Copy(down, trace.end_pos);
    const hull_t *hull = &cl.worldmodel->hulls[0];
    SV_RecursiveHullCheck(hull, hull->firstclipnode, 0, 1, origin, down, &trace);
    Vec_Copy(trace.end_pos, ground);
    Vec_Copy(trace.plane_normal, normal);
    return true;
}

// pose_data is a byte offset from the header, and the poses lie back to back: with 100 vertices
// per pose, pose 3 starts at vertex 300. The pose is not checked here, so the drawing functions
// bring it into range first.
const trivertx_t *R_Pose(const aliasheader_t *h, int pose) {
    return (const trivertx_t *)(const void *)((const byte *)h + h->pose_data) + (size_t)pose * (size_t)h->verts_per_pose;
}

}  // namespace

// Picks the pose for the frame, moves the entity's blend state on and draws the command list.
// Vertices are sent in packed byte units without h->scale, so the scale and offset have to come
// from the current matrix. It also sets frame_interval, which GL_DrawAliasBlendedShadow uses for
// its own blend.
void GL_DrawAliasBlendedFrame(int frame, aliasheader_t *h, entity_t *ent) {
    float alpha = ent->alpha;
    // Later rules override earlier ones: the entity's alpha, then chase_trans for the viewed
    // entity in chase view, then the random flicker, then the jitter value below.
    if (CL_CvarOr("chase_active", 0) && ent == &cl_entities[cl.viewentity]) {
        float trans = CL_CvarOr("chase_trans", 0);
        if (trans) alpha = trans;
    }
    if (ent->effect_number == SHADE_EFFECT_RANDOM_ALPHA) alpha = (float)(std::rand() % 100) * 0.01f;
    if (frame < 0 || frame >= h->num_frames) {
        Con_DevMessage("GL_DrawAliasBlendedFrame: no such frame %d\n", frame);
        frame = 0;
    }
    const aliasframedesc_t &desc = h->frames[frame];
    int pose = desc.first_pose;
    if (desc.pose_count > 1) {
        ent->frame_interval = desc.interval;
        // A frame group plays by client time: with first_pose 6, 4 poses, an interval of 0.1 and
        // cl.time 1.35, 13 % 4 = 1 selects pose 7.
        pose += (int)(cl.time / desc.interval) % desc.pose_count;
    } else {
        ent->frame_interval = 0.1f;
    }
    float blend;
    if (pose == ent->pose2) {
        // Real time since the pose changed, scaled by slowmo, as a share of the interval: 0.05 s
        // of 0.1 at slowmo 1 is 0.5. While paused the blend is 1, so the model rests fully in its
        // latest pose.
        blend = (float)((host_wallclock - ent->frame_start_time) * slowmo.value / ent->frame_interval);
        if (cl.paused || blend > 1) blend = 1;
    } else {
        // The pose changed, so the old target becomes the starting pose and the blend begins again
        // at 0.
        ent->frame_start_time = host_wallclock;
        ent->pose1 = ent->pose2;
        ent->pose2 = pose;
        blend = 0;
    }
    if (ent->pose1 < 0 || ent->pose1 >= h->num_poses) ent->pose1 = pose;   // a state left by another model
    // Written as a negated test so that NaN becomes 0 as well as negative values.
    if (!(blend >= 0)) blend = 0;

    const trivertx_t *v1 = R_Pose(h, ent->pose1), *v2 = R_Pose(h, ent->pose2);
    const int32_t *order = (const int32_t *)(const void *)((const byte *)h + h->commands);
    const bool fullbright = ent->model->fullbright != 0;
    const bool jitter = ent->effect_number == SHADE_EFFECT_JITTER;
    if (jitter && blend > 0) alpha = 0.2f;
    // Each run starts with a count, negative for a fan and positive for a strip, and a count of 0
    // ends the list. Every vertex has two floats of texture coordinates; the pose vertices are
    // stored in command order, so v1 and v2 simply step along.
    while (int count = *order++) {
        glBegin(count < 0 ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP);
        if (count < 0) count = -count;
        for (; count; count--, v1++, v2++, order += 2) {
            float st[2];
            // The floats sit in an int32 stream; memcpy takes their bits without breaking the
            // aliasing rules.
            std::memcpy(st, order, 8);
            glTexCoord2f(st[0], st[1]);
            if (fullbright) {
                glColor4f(1, 1, 1, ent->alpha);
            } else {
                float l = R_ShadeOf(v1->normal, v2->normal, blend);
                glColor4f(l * alias_shadelight[0], l * alias_shadelight[1], l * alias_shadelight[2], alpha);
            }
            float p[3];
            for (int i = 0; i < 3; i++) {
                float f = blend;
                // Throws each axis off by a random step, past the two poses: at blend 0.5 the
                // factor ranges from -1.5 to 1.5.
                if (jitter) f = (float)(count % 2) + blend - (float)(std::rand() % 3);
                p[i] = v1->v[i] + f * (v2->v[i] - v1->v[i]);
            }
            glVertex3fv(p);
        }
        glEnd();
    }
    // Puts the colour back to opaque white, so later drawing does not inherit the last vertex's
    // light.
    glColor4f(1, 1, 1, 1);
}

// Sends vertices only; the caller sets colour, blending and texture state. The blend uses the
// start time and interval that GL_DrawAliasBlendedFrame left in the entity. Without a world to
// trace, nothing is drawn.
void GL_DrawAliasBlendedShadow(aliasheader_t *h, int pose1, int pose2, entity_t *ent) {
    if (pose1 < 0 || pose1 >= h->num_poses) pose1 = 0;
    if (pose2 < 0 || pose2 >= h->num_poses) pose2 = 0;
    float blend = (float)((host_wallclock - ent->frame_start_time) / (ent->frame_interval > 0 ? ent->frame_interval : 0.1f));
    if (!(blend >= 0)) blend = 0;
    if (blend > 1) blend = 1;
    vec3_t ground, n;
    if (!R_GroundBelow(ent->origin, ground, n)) return;
    float yaw = ent->angles[1] * (float)(MATH_PI / 180);
    float s = std::sin(yaw), c = std::cos(yaw);
    float height = ent->origin[2] - ground[2];
    const trivertx_t *v1 = R_Pose(h, pose1), *v2 = R_Pose(h, pose2);
    const int32_t *order = (const int32_t *)(const void *)((const byte *)h + h->commands);
    while (int count = *order++) {
        glBegin(count < 0 ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP);
        if (count < 0) count = -count;
        for (; count; count--, v1++, v2++, order += 2) {
            // Applies the model's scale and offset here, unlike the frame drawing, so the current
            // matrix must not apply them again.
            float x1 = v1->v[0] * h->scale[0] + h->scale_origin[0], y1 = v1->v[1] * h->scale[1] + h->scale_origin[1];
            float x2 = v2->v[0] * h->scale[0] + h->scale_origin[0], y2 = v2->v[1] * h->scale[1] + h->scale_origin[1];
            float x = x1 + blend * (x2 - x1), y = y1 + blend * (y2 - y1);
            // On flat ground, normal (0, 0, 1), this is just -height: an origin 24 units up puts
            // the shadow at z = -24. On a slope the bracket is minus the dot product of the
            // yaw-turned point and the normal's horizontal part, which tilts the shadow, and the
            // first term raises it, by 4 units for a normal z of 0.8.
            float z = (1 - n[2]) * 20 + (s * n[0] * y - c * n[0] * x - s * n[1] * x - c * n[1] * y) - height;
            glVertex3f(x, y, z);
        }
        glEnd();
    }
}

// ---- second generation ----

namespace {

// The position of a packed vertex of a frame, between two frames.
inline void Z2_Lerp(const z2frame_t *a, const z2frame_t *b, int v, float blend, float out[3]) {
    for (int i = 0; i < 3; i++) {
        float pa = a->verts[v].v[i] * a->scale[i] + a->translate[i];
        float pb = b->verts[v].v[i] * b->scale[i] + b->translate[i];
        out[i] = pa * (1 - blend) + pb * blend;
    }
}

}  // namespace

// Both frame numbers must be in range already; R_SetupZ2AliasFrame sees to that. The commands hold
// three words per vertex, two texture floats and a vertex index, so vertices are looked up rather
// than stepped through.
void GL_DrawZ2AliasFrame(entity_t *ent, const z2block_t *b, int previous, int frame, float blend) {
    const z2frame_t *f1 = Z2_Frame(b, previous), *f2 = Z2_Frame(b, frame);
    const bool fullbright = ent->model->fullbright != 0;
    const int32_t *c = Z2_Commands(b);
    while (int count = *c++) {
        glBegin(count < 0 ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP);
        if (count < 0) count = -count;
        for (; count; count--, c += 3) {
            float st[2];
            std::memcpy(st, c, 8);
            int v = c[2];
            if (fullbright) {
                glColor4f(1, 1, 1, ent->alpha);
            } else {
                float l = R_ShadeOf(f1->verts[v].normal, f2->verts[v].normal, blend) * r_ambient2.value;
                glColor4f(l * alias_shadelight[0], l * alias_shadelight[1], l * alias_shadelight[2], ent->alpha);
            }
            glTexCoord2f(st[0], st[1]);
            float p[3];
            Z2_Lerp(f1, f2, v, blend, p);
            glVertex3fv(p);
        }
        glEnd();
    }
    glColor4f(1, 1, 1, 1);
}

// Needs alias_lightspot to hold the ground under this entity, and uses the frames and blend of the
// model just drawn so the outline matches.
void GL_DrawZ2AliasShadow(entity_t *ent, const z2block_t *b, int previous, int frame, float blend) {
    const z2frame_t *f1 = Z2_Frame(b, previous), *f2 = Z2_Frame(b, frame);
    const float height = ent->origin[2] - alias_lightspot[2];
    const int32_t *c = Z2_Commands(b);
    while (int count = *c++) {
        glBegin(count < 0 ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP);
        if (count < 0) count = -count;
        for (; count; count--, c += 3) {
            float p[3];
            Z2_Lerp(f1, f2, c[2], blend, p);
            // Flattens the model to 1 unit above the ground: an origin 24 units up gives z = -23.
            // The last term tilts the shadow with the entity's angles; p[0] = 5 with angles[0] =
            // 10 lowers it by 1.
            p[2] = 1 - height - 0.02f * (p[0] * ent->angles[0] + p[1] * ent->angles[2]);
            glVertex3fv(p);
        }
        glEnd();
    }
}

// Updates the entity's blend state, draws the model and then, if wanted, its shadow. An
// out-of-range frame is reported and drawn as frame 0.
void R_SetupZ2AliasFrame(int frame, void *block, entity_t *ent) {
    const z2block_t *b = (const z2block_t *)block;
    if (frame < 0 || frame >= b->num_frames) {
        Con_DevMessage("R_SetupZ2AliasFrame: no such frame %d\n", frame);
        frame = 0;
    }
    float blend;
    // A different model starts with both frames the same, so nothing is blended from frames of the
    // old one.
    if (ent->lerp_model != ent->model) {
        ent->lerp_model = ent->model;
        ent->lerp_prev_frame = ent->lerp_frame = frame;
        ent->lerp_start_time = (float)cl.time;
        blend = 0;
    } else if (frame == ent->lerp_frame) {
        // The factor 10 makes a change of frame last 0.1 s: 0.04 s after it the blend is 0.4.
        blend = (float)((cl.time - ent->lerp_start_time) * 10);
    } else {
        ent->lerp_prev_frame = ent->lerp_frame;
        ent->lerp_frame = frame;
        ent->lerp_start_time = (float)cl.time;
        blend = 0;
    }
    if (blend > 1) blend = 1;
    if (!(blend >= 0)) blend = 0;
    // a state from a block of more frames must not index past this one's
    if (ent->lerp_prev_frame < 0 || ent->lerp_prev_frame >= b->num_frames) ent->lerp_prev_frame = frame;

    // Modulate lets the vertex colours light the skin; replace is set again afterwards, before the
    // shadow and any early return.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    GL_DrawZ2AliasFrame(ent, b, ent->lerp_prev_frame, frame, blend);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);

    if (!r_shadows.value || ent->model->noshadow) return;
    vec3_t ground, normal;
    if (!R_GroundBelow(ent->origin, ground, normal)) return;
    // Hands the ground point to GL_DrawZ2AliasShadow, which does not trace for itself.
    Vec_Copy(ground, alias_lightspot);
    glPushMatrix();
    glDisable(GL_TEXTURE_2D);
    // The shadow writes no depth, so it cannot hide what is drawn after it.
    glDepthMask(GL_FALSE);
    // The shadow fades as the model's lowest point rises: for an opaque entity, 5 units up gives
    // alpha 0.75 and 20 units gives 0.
    glColor4f(0, 0, 0, ent->alpha - ((ent->origin[2] + ent->model->mins[2]) - ground[2]) / 20);
    GL_DrawZ2AliasShadow(ent, b, ent->lerp_prev_frame, frame, blend);
    glDepthMask(GL_TRUE);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    glPopMatrix();
}

// Returns 0 when the block has no skins; a skin number out of range is reported and skin 0 is
// used.
int Z2Alias_SkinTexture(void *block, int skin) {
    const z2block_t *b = (const z2block_t *)block;
    if (b->num_skins < 1) return 0;
    if (skin < 0 || skin >= b->num_skins) {
        Con_DevMessage("R_DrawAliasEntity: no such skin # %d\n", skin);
        skin = 0;
    }
    return b->skins[skin];
}
