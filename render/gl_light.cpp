// Light styles and dynamic lights: style values from the client's patterns, surface
// marks of the dynamic lights and the light at a point.
#include "render/gl_light.h"

#include <cmath>

#include "client/client.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "render/gl_rsurf.h"
#include "render/gl_scene.h"
#include "render/model.h"
#include "render/render.h"

// Turns style patterns into brightness numbers, marks the surfaces that dynamic lights reach, and
// samples the lightmaps below a point. R_AnimateLightStyles fills the value table that
// R_LightPointNode later scales its samples by. R_PushDynamicLights hands each live light to
// R_MarkLightsByVisibility, which goes through the leaves of a compressed visibility row, or falls
// back to the BSP walk when the light's leaf has no row. Both routes end in R_MarkSurface, whose
// bits count only for the frame number stored beside them. The row route skips leaves not stamped
// with r_visframecount, so that stamping has to come first.
int32_t r_lightstyle_values[MAX_LIGHTSTYLE_VALUES];
int32_t r_lighttest_counter;
vec3_t r_lightspot;
plane_t *r_lightplane;

namespace {

constexpr int MAX_LIGHT_NODE_DEPTH = 1100;   // the loader refuses deeper trees

// The first mark in a frame clears the bits of older frames, and later lights add theirs: bits 1
// and 8 leave 9. Bits are therefore stale wherever dlightframe differs from r_framecount.
void R_MarkSurface(surface_t *surf, uint32_t bit) {
    if (surf->dlightframe != r_framecount) {
        surf->dlightbits = 0;
        surf->dlightframe = r_framecount;
    }
    surf->dlightbits |= bit;
}

// The light's test against the surfaces of one leaf seen from its own leaf.
void R_MarkLeafSurfaces(const dlight_t *light, uint32_t bit, leaf_t *leaf, float radius) {
    for (int i = 0; i < leaf->nummarksurfaces; i++) {
        surface_t *surf = leaf->firstmarksurface[i];
        // Several leaves can list the same surface. The stamp lets each light test it once,
        // because the counter goes up for every light that takes the visibility route.
        if (surf->lightstamp == r_lighttest_counter) continue;
        surf->lightstamp = r_lighttest_counter;
        float plane_d = R_PlaneDistance(surf->plane, light->origin);
        float d = (surf->flags & SURF_PLANEBACK) ? -plane_d : plane_d;
        // d is the light's height on the side the surface faces; a light up to a quarter unit
        // behind it still counts.
        if (d < -0.25f || d >= radius) continue;
        vec3_t impact;
        // The unflipped plane_d is needed here: the plane's normal is not turned round for
        // back-side surfaces, so using d would put the impact point off the plane.
        Vec_MA(light->origin, -plane_d, surf->plane->normal, impact);
        const texinfo_t *tex = surf->texinfo;
        float dist2 = d * d;
        for (int j = 0; j < 2; j++) {
            // c is the offset from the surface's low corner along one texture axis. Only the
            // overshoot adds distance: with extents 32 and c 60, over is 12 and adds 144.
            int c = (int)(Vec_Dot(impact, tex->vecs[j]) + tex->vecs[j][3] - surf->texturemins[j]);
            float over = 0;
            if (c < 0) over = (float)-c;
            else if (c > surf->extents[j] + 16) over = (float)(c - surf->extents[j] - 16);
            dist2 += over * over;
        }
        if (dist2 < radius * radius) R_MarkSurface(surf, bit);
    }
}

// The recursive light-point search below a node; returns whether it met a lit surface.
bool R_LightPointNode(nodebase_t *base, const vec3_t start, const vec3_t end, vec3_t color, int depth) {
    while (base->contents == 0 && depth < MAX_LIGHT_NODE_DEPTH) {
        node_t *node = static_cast<node_t *>(base);
        float front = R_PlaneDistance(node->plane, start);
        float back = R_PlaneDistance(node->plane, end);
        int side = front < 0;
        // Both ends lie on one side, so nothing is crossed here and the loop descends without
        // recursing.
        if ((back < 0) == side) {
            base = node->children[side];
            continue;
        }
        // The ends have opposite signs here, so the divisor cannot be zero. A front of 30 and a
        // back of -10 give 0.75.
        float frac = front / (front - back);
        vec3_t mid;
        for (int i = 0; i < 3; i++) mid[i] = start[i] + (end[i] - start[i]) * frac;
        // The half nearer the start goes first, so the first surface met along the line wins.
        if (R_LightPointNode(node->children[side], start, mid, color, depth + 1)) return true;

        // Stored before the surfaces are tested; a hit ends the whole search, so its own crossing
        // is what remains.
        Vec_Copy(mid, r_lightspot);
        r_lightplane = node->plane;
        model_t *world = cl.worldmodel;
        surface_t *surf = world->surfaces + node->firstsurface;
        for (int i = 0; i < node->numsurfaces; i++, surf++) {
            if (surf->flags & SURF_DRAWTILED) continue;
            const texinfo_t *tex = surf->texinfo;
            int s = (int)(Vec_Dot(mid, tex->vecs[0]) + tex->vecs[0][3]);
            int t = (int)(Vec_Dot(mid, tex->vecs[1]) + tex->vecs[1][3]);
            if (s < surf->texturemins[0] || t < surf->texturemins[1]) continue;
            int ds = s - surf->texturemins[0], dt = t - surf->texturemins[1];
            if (ds > surf->extents[0] || dt > surf->extents[1]) continue;
            // A surface without samples still ends the search as a hit, and adds no light.
            if (surf->samples) {
                // Lightmap samples lie 16 texels apart with one at each end, so extents of 32 give
                // 3 columns. An offset of 40 is column 2 with fraction 8.
                int smax = (surf->extents[0] >> 4) + 1, tmax = (surf->extents[1] >> 4) + 1;
                int fs = ds & 15, ft = dt & 15;
                int s0 = ds >> 4, t0 = dt >> 4;
                // the neighbours of the last column and row stay inside the surface
                int s1 = s0 + 1 < smax ? s0 + 1 : smax - 1;
                int t1 = t0 + 1 < tmax ? t0 + 1 : tmax - 1;
                const byte *lightmap = surf->samples;
                int size = smax * tmax * 3;
                float acc[4][3] = {};
                // Each style has a complete map of its own, stored one after another; 255 ends the
                // list.
                for (int m = 0; m < MAXLIGHTMAPS && surf->styles[m] != 255; m++) {
                    // 256 means unchanged brightness; a style at 300 turns a sample of 100 into
                    // 117 once the fraction is cut.
                    float scale = r_lightstyle_values[surf->styles[m]] / 256.0f;
                    const int at[4] = {(t0 * smax + s0) * 3, (t0 * smax + s1) * 3, (t1 * smax + s0) * 3,
                                       (t1 * smax + s1) * 3};
                    for (int k = 0; k < 4; k++)
                        for (int c = 0; c < 3; c++) acc[k][c] = (float)(int)(acc[k][c] + lightmap[at[k] + c] * scale);
                    lightmap += size;
                }
                for (int c = 0; c < 3; c++) {
                    int a = (int)acc[0][c], b = (int)acc[1][c], cc = (int)acc[2][c], d = (int)acc[3][c];
                    // Fixed-point blend in sixteenths: from 100 to 180 at fs 4 gives 120.
                    int top = a + (((b - a) * fs) >> 4);
                    int bottom = cc + (((d - cc) * fs) >> 4);
                    color[c] += (float)(top + (((bottom - top) * ft) >> 4));
                }
            }
            return true;
        }
        // the far side, from the crossing on
        return R_LightPointNode(node->children[!side], mid, end, color, depth + 1);
    }
    return false;
}

}   // namespace

void R_AnimateLightStyles(void) {
    // Patterns advance ten letters a second: at time 1.25 a pattern of 5 letters shows index 12 %
    // 5 = 2, and a 'c' there gives 50.
    int i = (int)std::floor(cl.time * 10);
    for (int j = 0; j < ANIMATED_STYLES; j++) {
        const lightstyle_t *style = &cl_lightstyle[j];
        int length = style->length;
        if (length <= 0 || length >= MAX_STYLESTRING) {
            r_lightstyle_values[j] = STYLE_NO_PATTERN;
            continue;
        }
        int k = i % length;
        // A negative clock gives a negative remainder, which would index before the pattern.
        if (k < 0) k += length;
        r_lightstyle_values[j] = (style->map[k] - 'a') * 25;
    }
}

void R_PushDynamicLights(void) {
    if (!cl.worldmodel) return;
    for (int i = 0; i < MAX_DLIGHTS; i++) {
        const dlight_t *l = &cl_dlights[i];
        if (l->die < cl.time || !l->radius) continue;
        // The mask keeps the shift inside the 32-bit word, so lights whose indices differ by 32
        // share a bit.
        R_MarkLightsByVisibility(l, 1u << (i & 31), cl.worldmodel);
    }
}

void R_MarkLightsByVisibility(const dlight_t *light, uint32_t bit, model_t *model) {
    if (!model->nodes || !model->leafs) return;
    leaf_t *leaf = Mod_PointInLeaf(light->origin, model);
    if (!leaf->compressed_vis) {
        R_MarkLightsOnNode(light, bit, model->nodes, model);
        return;
    }
    r_lighttest_counter++;
    // This route tests with twice the light's radius, while the BSP walk uses the radius itself.
    float radius = 2 * light->radius;
    vec3_t mins, maxs;
    for (int j = 0; j < 3; j++) {
        mins[j] = light->origin[j] - radius;
        maxs[j] = light->origin[j] + radius;
    }
    // the compressed row, bounded by the leaf count and the end of the lump
    const byte *in = leaf->compressed_vis;
    const byte *end = model->visdata + model->vis_size;
    int count = model->numleafs;
    // Bit n stands for leaf n + 1, so the last record bounds the count at one less than the number
    // of records.
    if (count > model->numleaf_records - 1) count = model->numleaf_records - 1;
    int leafnum = 0;
    while (leafnum < count && in < end) {
        byte bits = *in++;
        // A zero byte is followed by a run length in bytes: 0 then 3 skips 24 leaves.
        if (!bits) {
            if (in >= end) break;
            leafnum += 8 * *in++;
            continue;
        }
        for (int b = 0; b < 8 && leafnum < count; b++, leafnum++) {
            if (!(bits & (1 << b))) continue;
            leaf_t *l = &model->leafs[leafnum + 1];
            if (l->visframe != r_visframecount || l->contents == CONTENTS_SOLID) continue;
            if (l->minmaxs[0] > maxs[0] || l->minmaxs[3] < mins[0] || l->minmaxs[1] > maxs[1] ||
                l->minmaxs[4] < mins[1] || l->minmaxs[2] > maxs[2] || l->minmaxs[5] < mins[2])
                continue;
            R_MarkLeafSurfaces(light, bit, l, radius);
        }
    }
}

void R_MarkLightsOnNode(const dlight_t *light, uint32_t bit, node_t *start, model_t *model) {
    // an explicit stack: the walk recurses into one child and continues with the other
    node_t *stack[MAX_LIGHT_NODE_DEPTH];
    int depth = 0;
    nodebase_t *base = start;
    for (;;) {
        if (base->contents != 0) {
            if (!depth) return;
            base = stack[--depth];
            continue;
        }
        node_t *node = static_cast<node_t *>(base);
        const plane_t *plane = node->plane;
        float d = R_PlaneDistance(plane, light->origin);
        // The plane is out of reach, so only the side holding the light can have lit surfaces.
        if (d > light->radius) {
            base = node->children[0];
            continue;
        }
        if (d < -light->radius) {
            base = node->children[1];
            continue;
        }
        float r2 = light->radius * light->radius;
        surface_t *surf = model->surfaces + node->firstsurface;
        for (int i = 0; i < node->numsurfaces; i++, surf++) {
            vec3_t impact;
            Vec_MA(light->origin, -d, plane->normal, impact);
            const texinfo_t *tex = surf->texinfo;
            float dist[2];
            for (int j = 0; j < 2; j++) {
                // The nearest point of the surface's rectangle is found by clamping: with extents
                // 64, c 70 clamps to 64 and leaves a distance of 6.
                float c = Vec_Dot(impact, tex->vecs[j]) + tex->vecs[j][3] - surf->texturemins[j];
                int clamped = (int)(c + 0.5f);
                if (clamped < 0) clamped = 0;
                else if (clamped > surf->extents[j]) clamped = surf->extents[j];
                dist[j] = c - (float)clamped;
            }
            if (dist[0] * dist[0] + dist[1] * dist[1] + d * d < r2) R_MarkSurface(surf, bit);
        }
        nodebase_t *c0 = node->children[0], *c1 = node->children[1];
        if (c0->contents != 0 && c1->contents != 0) {
            base = c0;   // a leaf: ends this branch
            continue;
        }
        if (c0->contents != 0) {
            base = c1;
            continue;
        }
        if (c1->contents != 0) {
            base = c0;
            continue;
        }
        // At most one child waits per level, and the guard keeps a deeper tree from writing past
        // the stack.
        if (depth < MAX_LIGHT_NODE_DEPTH) stack[depth++] = static_cast<node_t *>(c1);
        base = c0;
    }
}

void R_LightPointColor(const vec3_t point, vec3_t color) {
    model_t *world = cl.worldmodel;
    // Without lightmaps the point counts as fully lit, and r_ambient is not used.
    if (!world || !world->lightdata || !world->nodes) {
        Vec_Set(color, 255, 255, 255);
        return;
    }
    float ambient = r_ambient.value;
    Vec_Set(color, ambient, ambient, ambient);
    vec3_t end = {point[0], point[1], point[2] - LIGHTPOINT_DEPTH};
    // The search adds to the ambient colour already set, so a miss leaves ambient alone.
    R_LightPointNode(world->nodes, point, end, color, 0);
}
