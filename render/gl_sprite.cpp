// Sprite and picture models: the sprite loader (frames and timed groups, external frame
// images first), the frame choice by time, the drawing of both kinds of sprite, and the
// picture a picture model stands for.
#include "render/gl_sprite.h"

#include <cmath>
#include <cstring>

#include "client/client.h"
#include "core/console.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "render/gl_texman.h"
#include "render/model.h"
#include "render/render.h"
#include "render/gl_effects.h"
#include "render/gl_scene.h"
#include "render/gl_vid.h"
#include "core/mathlib.h"

namespace {

// Reads sprite files into hunk records and draws them as textured quads. Mod_LoadSpriteModel
// points the shared cursor sload at the file, and the header, groups and frames are then read
// strictly in file order through Sprite_Take, which stops at a truncated file. The finished
// sprite_t hangs on the model's cache.data, where R_DrawSpriteEntity finds it and
// R_PickSpriteFrame chooses the frame by entry number and time. Picture models take none of this
// path and only store a picture.
constexpr int SPRITE_EFFECT_NODEPTH = 32;
// Skips the depth test only while the world trace from sprite to eye is unblocked.
constexpr int SPRITE_EFFECT_NODEPTH_IF_SEEN = 52;
constexpr int SPRITE_EFFECT_HIDDEN = 54;

// Read cursor over the caller's bytes; pos is the offset of the next unread one. There is a single
// instance, so one sprite must be finished before another begins.
struct spriteload_t {
    model_t *mod;
    const byte *data;
    int length;
    int pos;
};
spriteload_t sload;

// Returns a pointer into the file's own bytes, not a copy. The count is 64 bits wide so that a
// pixel total can be checked before it is narrowed to int.
const byte *Sprite_Take(int64_t count) {
    if (!COM_SpanFits(sload.pos, count, 1, sload.length))
        Host_Error("Mod_LoadSpriteModel: %s is truncated", sload.mod->name);
    const byte *p = sload.data + sload.pos;
    sload.pos += (int)count;
    return p;
}
int32_t Sprite_Long(void) { return LE_Long(Sprite_Take(4)); }
float Sprite_Float(void) { return LE_Float(Sprite_Take(4)); }

}  // namespace

// Reads a 16-byte head and the pixels after it. The index only serves to build the texture name.
void Mod_ReadSpriteFrame(spriteframe_t **out, int index) {
    // Declarators are evaluated left to right, which these reads rely on. As arguments of one call
    // their order would not be guaranteed.
    int32_t origin_x = Sprite_Long(), origin_y = Sprite_Long();
    int32_t width = Sprite_Long(), height = Sprite_Long();
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass.
    if (width < 1 || height < 1 || (int64_t)width * height > SPRITE_MAX_PIXELS)
        Host_Error("Mod_LoadSpriteModel: %s has a frame of %d x %d", sload.mod->name, width, height);
    // Taken even if an external image replaces them, since the cursor must reach the next frame.
    const byte *pixels = Sprite_Take((int64_t)width * height);
    spriteframe_t *f = (spriteframe_t *)Hunk_AllocName((int)sizeof(spriteframe_t), mod_loadname);
    *out = f;
    f->width = width;
    f->height = height;
    // Edges are offsets from the entity's origin: origin (-16, 16) with 32 x 32 pixels gives up
    // 16, down -16, left -16, right 16.
    f->up = (float)origin_y;
    f->down = (float)origin_y - (float)height;
    f->left = (float)origin_x;
    f->right = (float)width + (float)origin_x;

    char name[300], stem[260];
    // The name is cut at its first dot, so frame 0 of "progs/fire.spr" looks for "progs/fire_0".
    // An external image changes only the texture; the quad keeps the size given in the sprite
    // file.
    Str_CopyBounded(stem, sload.mod->name, sizeof(stem));
    for (char *c = stem; *c; c++)
        if (*c == '.') {
            *c = 0;
            break;
        }
    Com_sprintf(name, sizeof(name), "%s_%i", stem, index);
    f->gl_texturenum = (int32_t)GL_LoadTextureFile(name, false, true);
    if (!f->gl_texturenum) {
        // The built-in pixels go under the full name, as in "progs/fire.spr_0", which differs from
        // the external image's name.
        Com_sprintf(name, sizeof(name), "%s_%i", sload.mod->name, index);
        f->gl_texturenum = (int32_t)GL_LoadTexture(name, width, height, pixels, true, true, 1);
    }
}

// A group is stored as its count, then all intervals, then all frames, hence the two separate
// loops.
void Mod_LoadSpriteGroup(spritegroup_t **out, int group_index) {
    // With 100 bytes left, the limit below is 100 / (4 + 16) = 5 frames.
    int32_t count = Sprite_Long();
    // every member needs its interval and a frame header: the file's length bounds the count
    if (count < 1 || count > (sload.length - sload.pos) / (4 + SPRITE_FRAME_HEAD))
        Host_Error("Mod_LoadSpriteGroup: %s has a group of %d frames", sload.mod->name, count);
    // The struct already holds one frame pointer, so only count - 1 more are added.
    spritegroup_t *g = (spritegroup_t *)Hunk_AllocName(
        (int)(sizeof(spritegroup_t) + sizeof(spriteframe_t *) * (size_t)(count - 1)), mod_loadname);
    *out = g;
    g->numframes = count;
    g->intervals = (float *)Hunk_AllocName(count * 4, mod_loadname);
    for (int i = 0; i < count; i++) {
        g->intervals[i] = Sprite_Float();
        // Written as a negated test so that NaN is refused too. The last interval later serves as
        // the divisor in R_PickSpriteFrame.
        if (!(g->intervals[i] > 0)) Host_Error("Mod_LoadSpriteGroup: interval<=0");
    }
    // Entry 2, frame 3 gets index 203, which goes into its texture name.
    for (int j = 0; j < count; j++) Mod_ReadSpriteFrame(&g->frames[j], group_index * 100 + j);
}

void Mod_LoadSpriteModel(model_t *mod, const byte *data, int length) {
    sload = spriteload_t{mod, data, length, 0};
    // Proves that the whole header is there; the cursor then returns to offset 4, past the
    // identifier. The eight 4-byte reads that follow end at 36, where the first entry starts.
    Sprite_Take(SPRITE_HEADER_SIZE);
    sload.pos = 4;
    int32_t version = Sprite_Long();
    if (version != SPRITE_VERSION)
        Sys_Fatal("%s has wrong version number (%i should be %i)", mod->name, version, SPRITE_VERSION);
    int32_t type = Sprite_Long();
    Sprite_Float();   // bounding radius: the bounds come from the largest frame
    int32_t maxwidth = Sprite_Long(), maxheight = Sprite_Long();
    int32_t numframes = Sprite_Long();
    float beamlength = Sprite_Float();
    int32_t synctype = Sprite_Long();
    // checked before anything is sized by it; each entry takes at least a kind and a frame header
    if (numframes < 1 || numframes > (length - SPRITE_HEADER_SIZE) / (4 + SPRITE_FRAME_HEAD))
        Host_Error("Mod_LoadSpriteModel: Invalid # of frames: %d\n", numframes);

    sprite_t *s = (sprite_t *)Hunk_AllocName(
        (int)(sizeof(sprite_t) + sizeof(spriteframedesc_t) * (size_t)(numframes - 1)), mod_loadname);
    s->type = type;
    s->maxwidth = maxwidth;
    s->maxheight = maxheight;
    s->numframes = numframes;
    s->beamlength = beamlength;
    mod->synctype = synctype;
    mod->numframes = numframes;
    // Integer halves: a width of 65 gives -32 to 32. Width bounds both x and y because the quad
    // can face any way around the vertical.
    int w = maxwidth / 2, h = maxheight / 2;
    mod->mins[0] = mod->mins[1] = (float)-w;
    mod->mins[2] = (float)-h;
    mod->maxs[0] = mod->maxs[1] = (float)w;
    mod->maxs[2] = (float)h;

    for (int i = 0; i < numframes; i++) {
        s->frames[i].kind = Sprite_Long();
        if (s->frames[i].kind == 0)
            Mod_ReadSpriteFrame((spriteframe_t **)&s->frames[i].ptr, i);
        else
            Mod_LoadSpriteGroup((spritegroup_t **)&s->frames[i].ptr, i);
    }
    mod->type = mod_sprite;
    // A non-zero effect_type makes R_DrawSpriteEntity run the model effects for this sprite.
    if (Str_Compare(mod->name, "progs/fire.spr") == 0) {
        mod->effect_type = 10;
        mod->effect_param = 10;
    }
    // hunk memory: never handed to the cache routines (only alias models go through them)
    mod->cache.data = s;
}

// The file's bytes are not used: the picture comes from the cache by the model's own name.
// A dedicated server draws nothing, so it loads no picture.
void Mod_LoadPicModel(model_t *mod, const byte *, int) {
    mod->picture = sys_dedicated ? nullptr : Draw_CachePic(mod->name);
    mod->type = mod_picture;
}

// The model's data must be loaded; the drawing code checks that first. The loader refuses fewer
// than one entry, so the remainder is defined.
spriteframe_t *R_PickSpriteFrame(entity_t *ent) {
    const sprite_t *s = (const sprite_t *)ent->model->cache.data;
    int entry = ent->frame % s->numframes;
    // C++ keeps the sign of a remainder: frame -1 of 4 entries gives -1, which becomes 3.
    if (entry < 0) entry += s->numframes;
    const spriteframedesc_t &d = s->frames[entry];
    if (d.kind == 0) return (spriteframe_t *)d.ptr;
    const spritegroup_t *g = (const spritegroup_t *)d.ptr;
    // The intervals are end times, so the last one is the length of the cycle.
    const float full = g->intervals[g->numframes - 1];
    double t = ent->syncbase + cl.time;
    t = std::fmod(t, full);   // a tiny interval would take t / full past any integer
    // With end times 0.1, 0.2 and 0.3, time 1.45 wraps to 0.25 and falls through to the last
    // frame. A negative time stays below the first end time and gives the first frame.
    for (int i = 0; i < g->numframes - 1; i++)
        if (g->intervals[i] > t) return g->frames[i];
    return g->frames[g->numframes - 1];
}

void R_DrawSpriteEntity(entity_t *ent) {
    model_t *m = ent->model;
    // Runs before the hidden test, so a hidden sprite still gives off its effects.
    if (m->effect_type) R_RunModelEffects(ent);
    if (ent->effect_number == SPRITE_EFFECT_HIDDEN) return;
    const sprite_t *s = (const sprite_t *)m->cache.data;
    if (!s) return;
    // With depth writes off, the see-through parts of the quad do not hide what is drawn later.
    glDepthMask(GL_FALSE);
    const spriteframe_t *f = R_PickSpriteFrame(ent);
    vec3_t forward, right, up;
    // Oriented sprites take their axes from the entity's angles; the others use the view's own
    // axes and so face the viewer.
    if (s->type == SPR_ORIENTED) {
        Math_AngleBasis(ent->angles, forward, right, up);
    } else {
        Vec_Copy(vup, up);
        Vec_Copy(vright, right);
    }
    bool no_depth = ent->effect_number == SPRITE_EFFECT_NODEPTH ||
                    (ent->effect_number == SPRITE_EFFECT_NODEPTH_IF_SEEN &&
                     R_WorldTraceFraction(ent->origin, r_origin) > 0.9999f);
    if (no_depth) glDisable(GL_DEPTH_TEST);
    glColor4f(1, 1, 1, ent->alpha);
    // GL_REPLACE, the mode put back at the end, would ignore the alpha set by glColor4f.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, (GLuint)f->gl_texturenum);
    const float scale = ent->scale;
    // Turns frame offsets into a world position: v = 16, h = -16 at scale 2 lies 32 units up and
    // 32 to the left of the origin.
    auto corner = [&](float v, float h) {
        vec3_t p;
        for (int i = 0; i < 3; i++) p[i] = ent->origin[i] + (up[i] * v + right[i] * h) * scale;
        glVertex3fv(p);
    };
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    corner(f->down, f->left);
    glTexCoord2f(0, 0);
    corner(f->up, f->left);
    glTexCoord2f(1, 0);
    corner(f->up, f->right);
    glTexCoord2f(1, 1);
    corner(f->down, f->right);
    glEnd();
    // Puts back the state changed above; the depth test is turned on again only if it was turned
    // off here.
    if (no_depth) glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glColor4f(1, 1, 1, 1);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}
