// World surfaces and lightmaps: the visible leaves, the front-to-back world walk with
// its sky, water and mirror chains, brush entities, and the RGB lightmap blocks.
#include "render/gl_rsurf.h"

#include <GL/gl.h>
#include <SDL.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "core/zone.h"
#include "render/gl_light.h"
#include "render/gl_scene.h"
#include "render/gl_sky.h"
#include "render/gl_texman.h"
#include "render/gl_vid.h"
#include "render/gl_warp.h"
#include "render/model.h"
#include "render/render.h"

// Stamp of the current visible set. A node or leaf counts as visible when its visframe equals
// this, so raising it by one drops the old set without clearing anything.
int r_visframecount;
// Heads of lists linked through surface_t::texturechain. The world walk pushes onto them;
// R_DrawWorldModel empties the sky list and R_DrawWaterChain the water list once drawn.
surface_t *r_sky_chain, *r_water_chain;
// First of LIGHTMAP_BLOCKS consecutive texture names. Zero means not yet reserved; afterwards it
// is kept from map to map.
int r_lightmap_texture_base;

namespace {

constexpr int BLOCK_STRIDE = LIGHTMAP_SIZE * LIGHTMAP_BYTES;
constexpr int BLOCK_BYTES = LIGHTMAP_SIZE * BLOCK_STRIDE;
constexpr int MAX_LIGHTMAP_TEXELS = LIGHTMAP_MAX_SIDE * LIGHTMAP_MAX_SIDE;
// Largest difference per component between two unit directions that still counts as one straight
// line.
constexpr float COLINEAR_EPSILON = 0.001f;
// Limit on links followed in R_TextureAnimation, so that a cycle without a matching frame ends in
// an error, not an endless loop.
constexpr int MAX_ANIMATION_STEPS = 100;

byte *lightmap_memory;   // every block, taken once for the life of the program
// For each column of a block, the first free row. AllocBlock packs against this skyline and raises
// it.
int block_heights[LIGHTMAP_BLOCKS][LIGHTMAP_SIZE];
bool block_modified[LIGHTMAP_BLOCKS];
// Area changed in memory since the last upload, in texels; it has meaning while block_modified is
// set.
lightrect_t block_rect[LIGHTMAP_BLOCKS];
// Light of the surface being built: sized for the largest lightmap a block takes.
int32_t blocklights[MAX_LIGHTMAP_TEXELS * 3];

// Maps can be loaded with no GL context: the lightmaps and polygons are still built in memory and
// the upload is skipped.
bool R_HaveGL(void) { return SDL_GL_GetCurrentContext() != nullptr; }

// The empty rectangle has its corner at the far end and no size, so the first surface added pulls
// the corner to itself.
void R_ResetRect(int block) {
    block_modified[block] = false;
    block_rect[block] = {LIGHTMAP_SIZE, LIGHTMAP_SIZE, 0, 0};
}

// Light samples lie 16 texture units apart with one at both ends: an extent of 32 has 3.
int R_LightmapSide(int extent) { return (extent >> 4) + 1; }

// Adds a float amount to an accumulator without overflowing it.
void R_AddLight(int32_t *acc, float amount) {
    // The sum is made in double and limited before the cast, because converting an out-of-range
    // value to int32_t is undefined.
    double sum = (double)*acc + amount;
    if (sum > INT_MAX) sum = INT_MAX;
    else if (sum < INT_MIN) sum = INT_MIN;
    *acc = (int32_t)sum;
}

// Tells whether the surface's place lies wholly inside a block, which R_UpdateSurfaceLightmap
// needs before it computes an address to write to.
bool R_SurfaceFitsBlock(const surface_t *surf) {
    int smax = R_LightmapSide(surf->extents[0]), tmax = R_LightmapSide(surf->extents[1]);
    return surf->lightmaptexturenum >= 0 && surf->lightmaptexturenum < LIGHTMAP_BLOCKS && smax > 0 && tmax > 0 &&
           surf->light_s >= 0 && surf->light_t >= 0 && surf->light_s + smax <= LIGHTMAP_SIZE &&
           surf->light_t + tmax <= LIGHTMAP_SIZE;
}

// ---- binding and uploads ----

void R_SelectUnit(int unit) {
    // Does nothing without multitexturing, so callers may switch units unconditionally.
    if (mtex_available && mtex_select_fn) mtex_select_fn(unit ? mtex_unit1 : mtex_unit0);
}

// Binds a lightmap block, uploading the rows changed since its last bind.
void R_BindLightmap(int block) {
    // The bind must come first, as the upload below goes to the bound texture.
    glBindTexture(GL_TEXTURE_2D, r_lightmap_texture_base + block);
    if (!block_modified[block]) return;
    // Whole rows are sent, from column 0 across the full width, so the source needs no row-length
    // setting; the rectangle's left and width play no part here.
    const lightrect_t &r = block_rect[block];
    if (r.height > 0)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, r.top, LIGHTMAP_SIZE, r.height, GL_RGBA, GL_UNSIGNED_BYTE,
                        lightmap_memory + block * BLOCK_BYTES + r.top * BLOCK_STRIDE);
    R_ResetRect(block);
}

// ---- polygons ----

void R_EmitTexturedPoly(const poly_t *p) {
    // A vertex holds its position in 0 to 2, texture coordinates in 3 and 4, and lightmap
    // coordinates in 5 and 6.
    glBegin(GL_POLYGON);
    for (int i = 0; i < p->numverts; i++) {
        glTexCoord2f(p->verts[i][3], p->verts[i][4]);
        glVertex3fv(p->verts[i]);
    }
    glEnd();
}

void R_EmitLightmapPoly(const poly_t *p) {
    glBegin(GL_POLYGON);
    for (int i = 0; i < p->numverts; i++) {
        glTexCoord2f(p->verts[i][5], p->verts[i][6]);
        glVertex3fv(p->verts[i]);
    }
    glEnd();
}

// Calls mtex_coord_fn without a test; R_DrawSurface has checked it before choosing this path.
void R_EmitMultitexturePoly(const poly_t *p) {
    glBegin(GL_POLYGON);
    for (int i = 0; i < p->numverts; i++) {
        mtex_coord_fn(mtex_unit0, p->verts[i][3], p->verts[i][4]);
        mtex_coord_fn(mtex_unit1, p->verts[i][5], p->verts[i][6]);
        glVertex3fv(p->verts[i]);
    }
    glEnd();
}

void R_DrawSurfaceOutline(const surface_t *surf) {
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    for (const poly_t *p = surf->polys; p; p = p->next) {
        glBegin(GL_LINE_LOOP);
        for (int i = 0; i < p->numverts; i++) glVertex3fv(p->verts[i]);
        glEnd();
    }
    glEnable(GL_TEXTURE_2D);
}

// Turns the surface's edge list into a polygon with both sets of coordinates. Needs light_s and
// light_t, so the surface must have its lightmap place first.
void R_BuildSurfacePolygon(const model_t *model, surface_t *surf) {
    int count = surf->numedges;
    // One allocation holds the header and the vertices behind it, so verts points just past the
    // header and has room for numedges entries.
    size_t bytes = sizeof(poly_t) + (size_t)count * sizeof(float) * POLY_VERTEX_SIZE;
    poly_t *poly = (poly_t *)Hunk_AllocName((int)bytes, "polys");
    poly->verts = (float(*)[POLY_VERTEX_SIZE])(poly + 1);
    poly->next = surf->polys;
    poly->flags = surf->flags;
    surf->polys = poly;
    const texinfo_t *tex = surf->texinfo;
    // A missing texture, or one without a size, is treated as 16 wide, which avoids dividing by
    // zero.
    float width = tex->texture && tex->texture->width > 0 ? (float)tex->texture->width : 16;
    float height = tex->texture && tex->texture->height > 0 ? (float)tex->texture->height : 16;
    for (int i = 0; i < count; i++) {
        // The sign gives the direction: 7 starts at edge 7's first vertex, -7 at edge 7's second,
        // so that neighbouring faces can share an edge.
        int e = model->surfedges[surf->firstedge + i];
        const float *vec = e >= 0 ? model->vertexes[model->edges[e].v[0]].position
                                  : model->vertexes[model->edges[-e].v[1]].position;
        float *v = poly->verts[i];
        Vec_Copy(vec, v);
        float s = Vec_Dot(vec, tex->vecs[0]) + tex->vecs[0][3];
        float t = Vec_Dot(vec, tex->vecs[1]) + tex->vecs[1][3];
        v[3] = s / width;
        v[4] = t / height;
        // Block coordinates from 0 to 1, with 8 added to hit the middle of a sample. A point 24
        // units past the minimum with light_s 10 gives 24 + 160 + 8 = 192, or column 12 of the
        // block.
        v[5] = (s - surf->texturemins[0] + surf->light_s * 16 + 8) / (LIGHTMAP_SIZE * 16);
        v[6] = (t - surf->texturemins[1] + surf->light_t * 16 + 8) / (LIGHTMAP_SIZE * 16);
    }
    // Drops vertices lying on a straight line between their neighbours, when the cvar allows it
    // and the surface isn't under water.
    if (!gl_keeptjunctions.value && !(surf->flags & SURF_UNDERWATER)) {
        // Stops at three vertices, so that a polygon is left to draw.
        for (int i = 0; i < count && count > 3; i++) {
            const float *prev = poly->verts[(i + count - 1) % count];
            const float *self = poly->verts[i];
            const float *next = poly->verts[(i + 1) % count];
            vec3_t v1, v2;
            Vec_Subtract(self, prev, v1);
            Math_Normalize(v1);
            // Measured from prev as well, so equal directions to self and next mean that self adds
            // no corner.
            Vec_Subtract(next, prev, v2);
            Math_Normalize(v2);
            if (std::fabs(v1[0] - v2[0]) <= COLINEAR_EPSILON && std::fabs(v1[1] - v2[1]) <= COLINEAR_EPSILON &&
                std::fabs(v1[2] - v2[2]) <= COLINEAR_EPSILON) {
                for (int j = i + 1; j < count; j++) memcpy(poly->verts[j - 1], poly->verts[j], sizeof(poly->verts[j]));
                count--;
                i--;   // the vertex now at i is tested again
            }
        }
    }
    poly->numverts = count;
}

// ---- lightmaps ----

void R_UpdateSurfaceLightmap(surface_t *surf) {
    // Counts the surface before any return, so sky and water are in the total too.
    r_wpolys++;
    if (surf->flags & (SURF_DRAWSKY | SURF_DRAWTURB)) return;
    if (!r_dynamic.value) return;
    // cached_dlight forces one more rebuild after a dynamic light has gone, which takes its light
    // out of the lightmap again.
    bool rebuild = surf->dlightframe == r_framecount || surf->cached_dlight;
    // Style 255 ends the list. A style whose value differs from the one last built in makes the
    // lightmap out of date.
    for (int m = 0; m < MAXLIGHTMAPS && surf->styles[m] != 255 && !rebuild; m++)
        if (r_lightstyle_values[surf->styles[m]] != surf->cached_light[m]) rebuild = true;
    if (!rebuild || !lightmap_memory || !R_SurfaceFitsBlock(surf)) return;
    int block = surf->lightmaptexturenum;
    int smax = R_LightmapSide(surf->extents[0]), tmax = R_LightmapSide(surf->extents[1]);
    lightrect_t &r = block_rect[block];
    block_modified[block] = true;
    // Grows the rectangle to cover this surface. Moving the top up adds the same amount to the
    // height, so the bottom edge stays: top 40, height 10 and a surface at 30 give top 30, height
    // 20. An empty rectangle has no height to keep and gets it from the later tests.
    if (surf->light_t < r.top) {
        if (r.height) r.height += r.top - surf->light_t;
        r.top = surf->light_t;
    }
    if (surf->light_s < r.left) {
        if (r.width) r.width += r.left - surf->light_s;
        r.left = surf->light_s;
    }
    if (r.width + r.left < surf->light_s + smax) r.width = surf->light_s + smax - r.left;
    if (r.height + r.top < surf->light_t + tmax) r.height = surf->light_t + tmax - r.top;
    // Block first, then row, then texel within the row; the stride passed on skips the rest of the
    // block's row.
    byte *dest = lightmap_memory + block * BLOCK_BYTES + surf->light_t * BLOCK_STRIDE + surf->light_s * LIGHTMAP_BYTES;
    R_BuildSurfaceLightmap(surf, dest, BLOCK_STRIDE);
}

// ---- surface drawing forms ----

void R_DrawOverlays(surface_t *surf) {
    // These extras follow the finished surface and are reached from the opaque multitexture form
    // alone, not from the two-pass one.
    if (gl_caustics.value && (surf->flags & SURF_UNDERWATER)) Warp_DrawCausticPass(surf);
    if (gl_geocaustics.value) Warp_DrawCausticPassStill(surf);
    if (surf->flags & SURF_GRX) Warp_SpawnGrass(surf);
    if (gl_detail.value) Warp_DrawDetailPass(surf);
}

void R_DrawFullbright(const texture_t *t, const surface_t *surf) {
    if (t->fullbright_texturenum < 0 || !gl_fbr.value) return;
    glBindTexture(GL_TEXTURE_2D, t->fullbright_texturenum);
    // Modulate is for this pass; the mode goes back to replace below, which the other drawing code
    // here expects to find.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (const poly_t *p = surf->polys; p; p = p->next) R_EmitTexturedPoly(p);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

// The translucent form draws at alpha, with no overlays and no fullbright pass.
void R_DrawSurfaceMultitexture(surface_t *surf, bool translucent, float alpha) {
    // The choice of frame depends on r_currententity, so callers set that before drawing.
    texture_t *t = R_TextureAnimation(surf->texinfo->texture);
    if (gl_dither.value) glEnable(GL_DITHER);
    else glDisable(GL_DITHER);
    glBindTexture(GL_TEXTURE_2D, t->gl_texturenum);
    if (translucent) {
        glColor4f(1, 1, 1, alpha);
        // Alpha in the current colour takes effect under modulate; replace would take colour and
        // alpha from the texture.
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        if (cl.worldmodel && cl.worldmodel->is_bsp30) glEnable(GL_ALPHA_TEST);
    }
    R_SelectUnit(1);
    // Unit 1 multiplies the lightmap onto the result of unit 0.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    R_BindLightmap(surf->lightmaptexturenum);
    for (const poly_t *p = surf->polys; p; p = p->next) R_EmitMultitexturePoly(p);
    glDisable(GL_TEXTURE_2D);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // Unit 0 must be active again before the overlays and the fullbright pass, whose binds and
    // mode changes apply to the active unit.
    R_SelectUnit(0);
    if (translucent) {
        glDisable(GL_ALPHA_TEST);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glColor4f(1, 1, 1, 1);
        return;
    }
    R_DrawOverlays(surf);
    R_DrawFullbright(t, surf);
}

// Fallback without multitexturing: the textured polygons go first, then the lightmap over the same
// polygons.
void R_DrawSurfaceTwoPass(surface_t *surf, bool translucent, float alpha) {
    texture_t *t = R_TextureAnimation(surf->texinfo->texture);
    glBindTexture(GL_TEXTURE_2D, t->gl_texturenum);
    if (translucent) {
        glColor4f(1, 1, 1, alpha);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    for (const poly_t *p = surf->polys; p; p = p->next) R_EmitTexturedPoly(p);
    R_BindLightmap(surf->lightmaptexturenum);
    // Multiplies what is on screen by the lightmap: 200 under a light of 128 becomes about 100.
    glBlendFunc(GL_ZERO, GL_SRC_COLOR);
    for (const poly_t *p = surf->polys; p; p = p->next) R_EmitLightmapPoly(p);
    if (!translucent && t->fullbright_texturenum >= 0 && gl_fbr.value) {
        glBindTexture(GL_TEXTURE_2D, t->fullbright_texturenum);
        // Weighs by the source's own colour: black texels leave the screen as it is, full ones
        // replace it.
        glBlendFunc(GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        for (const poly_t *p = surf->polys; p; p = p->next) R_EmitTexturedPoly(p);
    }
    // Puts back the usual alpha blending, which the lightmap pass has changed in either case.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    if (translucent) glColor4f(1, 1, 1, 1);
}

void R_DrawSurface(surface_t *surf, bool translucent, float alpha) {
    if (mtex_available && mtex_coord_fn) R_DrawSurfaceMultitexture(surf, translucent, alpha);
    else R_DrawSurfaceTwoPass(surf, translucent, alpha);
}

// ---- the world walk ----

void R_WorldSurface(surface_t *surf) {
    // The outline test comes first, so in wireframe no surface joins a chain. Chained surfaces are
    // pushed at the front; as the walk goes from near to far, the lists run from far to near.
    if (r_wireframe_repeat || gl_wireonly.value) {
        R_DrawSurfaceOutline(surf);
    } else if (surf->flags & SURF_DRAWSKY) {
        surf->texturechain = r_sky_chain;
        r_sky_chain = surf;
    } else if (surf->flags & SURF_DRAWTURB) {
        surf->texturechain = r_water_chain;
        r_water_chain = surf;
    } else if ((surf->flags & SURF_MIRROR) && r_mirroralpha.value < 1 && !r_mirror_pass) {
        // Besides announcing a mirror, this flag makes R_MarkVisibleLeaves return early.
        r_mirror = 1;
        surf->texturechain = r_mirror_chain;
        r_mirror_chain = surf;
    } else {
        R_DrawSurface(surf, false, 1);
    }
    if (gl_showpolys.value) R_DrawSurfaceOutline(surf);
    // Comes after the drawing, so a rebuilt lightmap reaches the texture when its block is next
    // bound.
    R_UpdateSurfaceLightmap(surf);
}

// Walks the tree near side first. Leaves mark their surfaces with r_framecount; the nodes above
// then draw the marked surfaces lying on their planes.
void R_RecursiveWorldNode(nodebase_t *base) {
    if (base->contents == CONTENTS_SOLID || base->visframe != r_visframecount) return;
    if (R_CullEntityBox(base->minmaxs, base->minmaxs + 3)) return;
    // Negative contents mean a leaf, which decides the cast; other values belong to a node.
    if (base->contents < 0) {
        leaf_t *leaf = static_cast<leaf_t *>(base);
        for (int i = 0; i < leaf->nummarksurfaces; i++) leaf->firstmarksurface[i]->visframe = r_framecount;
        if (leaf->efrags) R_StoreEfrags(&leaf->efrags);
        return;
    }
    node_t *node = static_cast<node_t *>(base);
    float d = R_PlaneDistance(node->plane, r_modelorg);
    // The side holding the viewer is 0 in front of the plane or on it, 1 behind it.
    int side = d >= 0 ? 0 : 1;
    R_RecursiveWorldNode(node->children[side]);
    surface_t *surf = cl.worldmodel->surfaces + node->firstsurface;
    for (int i = 0; i < node->numsurfaces; i++, surf++) {
        // Surfaces not marked by a leaf visited this frame are left out.
        if (surf->visframe != r_framecount) continue;
        bool back = (surf->flags & SURF_PLANEBACK) != 0;
        // Skips faces turned away: at d = 50 a SURF_PLANEBACK surface is dropped, at d = -50 it is
        // kept. Underwater surfaces are exempt and drawn from both sides.
        if (!(surf->flags & SURF_UNDERWATER) && back != (d < 0)) continue;
        R_WorldSurface(surf);
    }
    R_RecursiveWorldNode(node->children[!side]);
}

}   // namespace

// Gives null before the first R_BuildAllLightmaps and for a block out of range; otherwise a
// pointer into the live memory, not a copy.
byte *R_LightmapBlock(int block) {
    if (!lightmap_memory || block < 0 || block >= LIGHTMAP_BLOCKS) return nullptr;
    return lightmap_memory + block * BLOCK_BYTES;
}

// The modified flag is optional; pass null when it isn't wanted.
const lightrect_t *R_LightmapRect(int block, bool *modified) {
    if (block < 0 || block >= LIGHTMAP_BLOCKS) return nullptr;
    if (modified) *modified = block_modified[block];
    return &block_rect[block];
}

// Stamps the leaves seen from the viewer's leaf, and the nodes above them, for
// R_RecursiveWorldNode to follow.
void R_MarkVisibleLeaves(void) {
    // The set depends on the leaf alone, so it is kept while the viewer stays there; r_novis makes
    // it anew at each call.
    if ((r_oldviewleaf == r_viewleaf && !r_novis.value) || r_mirror) return;
    model_t *world = cl.worldmodel;
    if (!world || !world->leafs || !r_viewleaf) return;
    r_visframecount++;
    r_oldviewleaf = r_viewleaf;
    const byte *vis = r_novis.value ? mod_allvisible : Mod_VisForLeaf(r_viewleaf, world);
    int count = world->numleafs;
    // Bit i stands for leaf i + 1, so the last usable bit is two below the number of records.
    if (count > world->numleaf_records - 1) count = world->numleaf_records - 1;
    if (count > MAX_MAP_LEAFS_VIS) count = MAX_MAP_LEAFS_VIS;
    for (int i = 0; i < count; i++) {
        // Bit 10, for example, is bit 2 of byte 1 and stands for leaf 11.
        if (!(vis[i >> 3] & (1 << (i & 7)))) continue;
        nodebase_t *n = &world->leafs[i + 1];
        // Climbing stops at the first stamped ancestor, since everything above it was stamped on
        // an earlier climb.
        while (n && n->visframe != r_visframecount) {
            n->visframe = r_visframecount;
            n = n->parent;
        }
    }
}

void R_DrawWorldModel(void) {
    model_t *world = cl.worldmodel;
    if (!world || !world->nodes) return;
    r_worldentity.model = world;
    r_currententity = &r_worldentity;
    // The world has no transform of its own, so the viewer's position serves as it is;
    // R_DrawBrushEntity overwrites r_modelorg for its own model.
    Vec_Copy(r_origin, r_modelorg);
    glColor4f(1, 1, 1, 1);
    R_RecursiveWorldNode(world->nodes);
    if (gl_wireframe.value) {
        glDisable(GL_DEPTH_TEST);
        // The second walk draws outlines in place of surfaces, with the depth test off so that
        // hidden edges show as well.
        r_wireframe_repeat = 1;
        R_RecursiveWorldNode(world->nodes);
        r_wireframe_repeat = 0;
        glEnable(GL_DEPTH_TEST);
    }
    // The chain is filled during the walk, so the sky comes after it; with no sky surface met, the
    // box isn't drawn either. Clearing the head starts the next frame empty.
    if (r_sky_chain) {
        if (sky_box_name[0]) Sky_DrawBox();
        if (r_dosky.value) Sky_DrawSkyChain(r_sky_chain);
        r_sky_chain = nullptr;
    }
}

void R_DrawBrushEntity(entity_t *ent) {
    model_t *clmodel = ent->model;
    if (!clmodel || clmodel->type != mod_brush || !clmodel->surfaces) return;
    bool rotated = ent->angles[0] || ent->angles[1] || ent->angles[2];
    vec3_t mins, maxs;
    // A turned model may leave its own box, so the cull box is built from its radius and holds at
    // any angle.
    if (rotated) {
        for (int i = 0; i < 3; i++) {
            mins[i] = ent->origin[i] - clmodel->radius;
            maxs[i] = ent->origin[i] + clmodel->radius;
        }
    } else {
        Vec_Add(ent->origin, clmodel->mins, mins);
        Vec_Add(ent->origin, clmodel->maxs, maxs);
    }
    if (R_CullEntityBox(mins, maxs)) return;

    // Brings the viewer into the model's space, where the surface planes are given, so that the
    // facing test below works.
    Vec_Subtract(r_origin, ent->origin, r_modelorg);
    if (rotated) {
        vec3_t temp, forward, right, up;
        Vec_Copy(r_modelorg, temp);
        Math_AngleBasis(ent->angles, forward, right, up);
        // The model's second axis points left, hence the minus on right. At a yaw of 90, a viewer
        // 100 along the world's y axis ends up 100 along the model's x axis.
        r_modelorg[0] = Vec_Dot(temp, forward);
        r_modelorg[1] = -Vec_Dot(temp, right);
        r_modelorg[2] = Vec_Dot(temp, up);
    }

    // Marks dynamic lights on models whose surfaces start past 0; the others are drawn without new
    // marks.
    if (clmodel->firstmodelsurface != 0 && clmodel->nodes) {
        int head = clmodel->hulls[0].firstclipnode;
        if (head >= 0 && head < clmodel->numnodes)
            for (int k = 0; k < MAX_DLIGHTS; k++) {
                const dlight_t *l = &cl_dlights[k];
                if (l->die < cl.time || !l->radius) continue;
                // R_AddColoredDynamicLights tests the same k & 31 bit, so the two must stay in
                // step.
                R_MarkLightsOnNode(l, 1u << (k & 31), clmodel->nodes + head, clmodel);
            }
    }

    glPushMatrix();
    // OpenGL applies the last call to a vertex first: roll, pitch, yaw, then the move to the
    // entity's origin.
    glTranslatef(ent->origin[0], ent->origin[1], ent->origin[2]);
    glRotatef(ent->angles[1], 0, 0, 1);
    glRotatef(ent->angles[0], 0, 1, 0);
    glRotatef(ent->angles[2], 1, 0, 0);

    int first = clmodel->firstmodelsurface, count = clmodel->nummodelsurfaces;
    // The sum is made in 64 bits so it can't wrap. A bad range draws nothing but still reaches
    // glPopMatrix.
    if (first < 0 || count < 0 || (int64_t)first + count > clmodel->numsurfaces) count = 0;
    surface_t *surf = clmodel->surfaces + first;
    for (int i = 0; i < count; i++, surf++) {
        float dot = R_PlaneDistance(surf->plane, r_modelorg);
        bool back = (surf->flags & SURF_PLANEBACK) != 0;
        // Faces seen within 0.01 of edge-on are skipped along with those turned away.
        if (!((back && dot < -0.01f) || (!back && dot > 0.01f))) continue;
        if (r_wireframe_repeat || gl_wireonly.value) {
            R_DrawSurfaceOutline(surf);
            continue;
        }
        if (surf->flags & SURF_DRAWSKY) continue;   // sky belongs to the world's chain
        if (surf->flags & SURF_DRAWTURB) {
            glBindTexture(GL_TEXTURE_2D, R_TextureAnimation(surf->texinfo->texture)->gl_texturenum);
            Warp_DrawTurbulentPolys(surf);
        } else {
            // Unlike in the world walk, the update comes before the drawing, so the new light
            // shows in the same frame.
            R_UpdateSurfaceLightmap(surf);
            const texture_t *t = surf->texinfo->texture;
            R_DrawSurface(surf, ent->alpha != 1 || (t && t->has_alpha), ent->alpha);
        }
        if (gl_showpolys.value) R_DrawSurfaceOutline(surf);
    }
    glPopMatrix();
}

// Draws and empties the chain left by the world walk; r_wateralpha is limited to 0 to 1, and at 1
// the blend state isn't touched.
void R_DrawWaterChain(void) {
    if (!r_water_chain) return;
    float alpha = r_wateralpha.value;
    if (alpha < 0) alpha = 0;
    if (alpha > 1) alpha = 1;
    if (alpha < 1) {
        glColor4f(1, 1, 1, alpha);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    for (surface_t *s = r_water_chain; s; s = s->texturechain) {
        glBindTexture(GL_TEXTURE_2D, R_TextureAnimation(s->texinfo->texture)->gl_texturenum);
        Warp_DrawTurbulentPolys(s);
    }
    if (alpha < 1) {
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glColor4f(1, 1, 1, 1);
    }
    r_water_chain = nullptr;
}

// Returns the frame to show now. A nonzero frame on the current entity switches to the alternate
// sequence, if the texture has one.
texture_t *R_TextureAnimation(texture_t *base) {
    if (r_currententity && r_currententity->frame && base->alternate_anims) base = base->alternate_anims;
    if (!base->anim_total) return base;
    // Time counts in tenths of a second and wraps at anim_total: at 1.27 seconds with a total of
    // 8, tick 12 gives 4. The remainder is taken in double, so a long time can't overflow the int.
    int r = (int)std::fmod(std::floor(cl.time * 10), (double)base->anim_total);
    if (r < 0) r += base->anim_total;
    int steps = 0;
    // A frame covers anim_min up to but not including anim_max; the links are followed until one
    // holds r.
    while (base->anim_min > r || base->anim_max <= r) {
        base = base->anim_next;
        if (!base) Sys_Fatal("R_TextureAnimation: broken cycle");
        if (++steps > MAX_ANIMATION_STEPS) Sys_Fatal("R_TextureAnimation: infinite cycle");
    }
    return base;
}

// Finds room for a w by h lightmap, returns the block and stores the place in x and y. The first
// block with room wins, and in it the lowest spot, leftmost on a tie.
int AllocBlock(int w, int h, int *x, int *y) {
    for (int texnum = 0; texnum < LIGHTMAP_BLOCKS; texnum++) {
        int *heights = block_heights[texnum];
        int best = LIGHTMAP_SIZE;
        for (int i = 0; i < LIGHTMAP_SIZE - w; i++) {
            int best2 = 0, j;
            for (j = 0; j < w; j++) {
                // A column as high as the best spot so far rules this position out. With heights 5
                // 5 2 2 2 and w = 2, column 0 gives 5, then column 2 gives 2 and wins.
                if (heights[i + j] >= best) break;
                if (heights[i + j] > best2) best2 = heights[i + j];
            }
            if (j == w) {
                *x = i;
                *y = best = best2;
            }
        }
        // When no position was found, best is still LIGHTMAP_SIZE, so any height above 0 moves on
        // to the next block.
        if (best + h > LIGHTMAP_SIZE) continue;
        for (int i = 0; i < w; i++) heights[*x + i] = best + h;
        return texnum;
    }
    Host_Error("AllocBlock: full, %i unable to find room for %i by %i lightmap", LIGHTMAP_BLOCKS, w, h);
}

// Sums the surface's light styles and dynamic lights in blocklights, then writes them as four
// bytes per texel. It also records what went in, for R_UpdateSurfaceLightmap to compare with
// later.
void R_BuildSurfaceLightmap(surface_t *surf, byte *dest, int stride) {
    surf->cached_dlight = surf->dlightframe == r_framecount;
    int smax = R_LightmapSide(surf->extents[0]), tmax = R_LightmapSide(surf->extents[1]);
    if (smax <= 0 || tmax <= 0 || smax > LIGHTMAP_MAX_SIDE || tmax > LIGHTMAP_MAX_SIDE) return;
    int size = smax * tmax;
    model_t *world = cl.worldmodel;
    if (world && world->lightdata) {
        memset(blocklights, 0, sizeof(blocklights[0]) * 3 * (size_t)size);
        const byte *lightmap = surf->samples;
        // In a lit world a surface without samples stays black, apart from dynamic lights.
        if (lightmap)
            for (int m = 0; m < MAXLIGHTMAPS && surf->styles[m] != 255; m++) {
                int scale = r_lightstyle_values[surf->styles[m]];
                surf->cached_light[m] = scale;
                // Samples are three bytes each, and the styles' maps follow one another, hence the
                // step of 3 * size after each style.
                for (int i = 0; i < 3 * size; i++) blocklights[i] += lightmap[i] * scale;
                lightmap += 3 * size;
            }
        if (surf->dlightframe == r_framecount) R_AddColoredDynamicLights(surf);
    } else {
        // no light in the world: every channel comes out full
        for (int i = 0; i < 3 * size; i++) blocklights[i] = 255 << 7;
    }
    const int32_t *bl = blocklights;
    for (int t = 0; t < tmax; t++, dest += stride) {
        byte *out = dest;
        for (int s = 0; s < smax; s++) {
            for (int c = 0; c < 3; c++, bl++) {
                // Seven bits are fraction: 26400 becomes 206, and 32768 or more is held at 255. A
                // negative sum also comes out as 255.
                int32_t v = *bl;
                *out++ = v < 0 || v >= 32768 ? 255 : (byte)(v >> 7);
            }
            *out++ = 255;
        }
    }
}

// Adds to blocklights, so it must run after the styles are summed and before the bytes are
// written.
void R_AddColoredDynamicLights(surface_t *surf) {
    int smax = R_LightmapSide(surf->extents[0]), tmax = R_LightmapSide(surf->extents[1]);
    if (smax > LIGHTMAP_MAX_SIDE || tmax > LIGHTMAP_MAX_SIDE) return;
    const texinfo_t *tex = surf->texinfo;
    for (int lnum = 0; lnum < MAX_DLIGHTS; lnum++) {
        if (!(surf->dlightbits & (1u << (lnum & 31)))) continue;
        const dlight_t *l = &cl_dlights[lnum];
        if (l->die < cl.time) continue;
        float dist = R_PlaneDistance(surf->plane, l->origin);
        // What is left of the radius in the surface's plane: radius 300 at distance 100 leaves
        // 200, and with a minlight of 32 the light ends 168 from its centre.
        float rad = l->radius - std::fabs(dist);
        if (rad < l->minlight) continue;
        float minlight = rad - l->minlight;
        vec3_t impact;
        // The light's centre dropped onto the plane, then expressed in the lightmap's own texture
        // units.
        Vec_MA(l->origin, -dist, surf->plane->normal, impact);
        float local0 = Vec_Dot(impact, tex->vecs[0]) + tex->vecs[0][3] - surf->texturemins[0];
        float local1 = Vec_Dot(impact, tex->vecs[1]) + tex->vecs[1][3] - surf->texturemins[1];
        // Written as a negated test so that NaN is skipped too; past here the casts to int are in
        // range.
        if (!(std::fabs(local0) < 1e8f) || !(std::fabs(local1) < 1e8f)) continue;
        int ls = (int)local0, lt = (int)local1;
        float factor[3];
        for (int c = 0; c < 3; c++) factor[c] = (float)(int)(l->color[c] * 256);
        int32_t *bl = blocklights;
        for (int t = 0; t < tmax; t++) {
            int td = std::abs(lt - t * 16);
            for (int s = 0; s < smax; s++, bl += 3) {
                int sd = std::abs(ls - s * 16);
                // Distance without a square root, the longer side plus half the shorter: 30 and 40
                // give 55 where the true value is 50.
                int d = sd > td ? sd + (td >> 1) : td + (sd >> 1);
                if (d < minlight)
                    for (int c = 0; c < 3; c++) R_AddLight(&bl[c], (rad - (float)d) * factor[c]);
            }
        }
    }
}

// Packs, lights and uploads the lightmaps of a new map. The light styles and cl.model_precache
// must be set beforehand.
void R_BuildAllLightmaps(void) {
    memset(block_heights, 0, sizeof(block_heights));
    r_framecount = 1;
    if (!r_lightmap_texture_base) {
        r_lightmap_texture_base = (int)texture_counter;
        texture_counter += LIGHTMAP_BLOCKS;
    }
    // Taken once and reused by later maps, as are the texture names above.
    if (!lightmap_memory) {
        lightmap_memory = (byte *)calloc(LIGHTMAP_BLOCKS, BLOCK_BYTES);
        if (!lightmap_memory) Sys_Fatal("R_BuildAllLightmaps: no memory for the lightmaps");
    }
    for (int i = 0; i < LIGHTMAP_BLOCKS; i++) R_ResetRect(i);
    // Models start at 1 and the first empty entry ends the list.
    for (int j = 1; j < MAX_MODELS; j++) {
        model_t *m = cl.model_precache[j];
        if (!m) break;
        // Names with '*' are parts of a map whose surfaces sit in that map's own array, so they
        // are built with it and would otherwise be done twice.
        if (m->name[0] == '*' || m->type != mod_brush || !m->surfaces) continue;
        for (int i = 0; i < m->numsurfaces; i++) {
            surface_t *surf = &m->surfaces[i];
            if (surf->flags & (SURF_DRAWSKY | SURF_DRAWTURB)) continue;
            int smax = R_LightmapSide(surf->extents[0]), tmax = R_LightmapSide(surf->extents[1]);
            // The place comes first: the light is written there, and the polygon's lightmap
            // coordinates are computed from it.
            surf->lightmaptexturenum = AllocBlock(smax, tmax, &surf->light_s, &surf->light_t);
            byte *dest = lightmap_memory + surf->lightmaptexturenum * BLOCK_BYTES + surf->light_t * BLOCK_STRIDE +
                         surf->light_s * LIGHTMAP_BYTES;
            R_BuildSurfaceLightmap(surf, dest, BLOCK_STRIDE);
            R_BuildSurfacePolygon(m, surf);
        }
    }
    if (!R_HaveGL()) return;
    R_SelectUnit(1);
    // A block's first lightmap lands at column 0, so a zero height there means that this block and
    // those after it are empty.
    for (int i = 0; i < LIGHTMAP_BLOCKS && block_heights[i][0]; i++) {
        // The whole block is sent below, so no change is left pending.
        R_ResetRect(i);
        glBindTexture(GL_TEXTURE_2D, r_lightmap_texture_base + i);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, LIGHTMAP_BYTES, LIGHTMAP_SIZE, LIGHTMAP_SIZE, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     lightmap_memory + i * BLOCK_BYTES);
    }
    R_SelectUnit(0);
}
