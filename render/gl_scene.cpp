// Scene rendering: the view, frustum and projection, the world, the entities far to
// near by medium, water, coronas and particles, mirrors, fog zones and the screen blends.
#include "render/gl_scene.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "client/client.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "particles/particles.h"
#include "render/gl_alias.h"
#include "render/gl_effects.h"
#include "render/gl_hud.h"
#include "render/gl_light.h"
#include "render/gl_mdl.h"
#include "render/gl_rsurf.h"
#include "render/gl_vid.h"
#include "render/model.h"
#include "render/render.h"
#include "server/world.h"
#include "sound/sound.h"

// Draws the 3D view. R_RenderView clears the buffers, runs R_RenderScene for the main view, runs
// it again from a reflected viewpoint for mirror surfaces, then adds the weapon model and the
// screen blends. Each scene pass derives origin, axes, leaf, frustum and matrices from r_view,
// then draws the world, the entities beyond the water surface, the water, and the entities on the
// viewer's side. These globals are overwritten by each pass, so R_RenderMirrors copies what it
// needs from the main one first.
vec3_t r_origin, vpn, vright, vup;
viewdef_t r_view;
leaf_t *r_viewleaf, *r_oldviewleaf;
plane_t r_frustum[FRUSTUM_PLANES];
int r_framecount;
entity_t *r_currententity;
vec3_t r_modelorg;
int r_wpolys, r_epolys;
float r_depthmin = 0, r_depthmax = 1;
float r_world_matrix[16];
int r_wireframe_repeat;
int r_mirror, r_mirror_pass;
plane_t *r_mirror_plane;
surface_t *r_mirror_chain;
int r_drawing_viewmodel;
vec3_t r_sun_position = {30, 40, 800};

namespace {

constexpr int EFFECT_HIDDEN = 54;        // faded out by distance
constexpr int EFFECT_ALWAYS_LERP = 51;
constexpr int EFFECT_FULLBRIGHT_ONLY = 5;
constexpr int ITEM_INVISIBILITY = 0x80000;
constexpr float SHADOW_DEPTH = 4096;

// Cvars other units register, found by name once they exist.
struct foreign_cvar_t {
    const char *name;
    // Returned by R_Foreign for as long as no cvar of this name is found.
    float fallback;
    cvar_t *var;
};
foreign_cvar_t cv_firstperson = {"firstperson", 0, nullptr};
foreign_cvar_t cv_chase_active = {"chase_active", 0, nullptr};
foreign_cvar_t cv_mod_lsig = {"mod_lsig", 0, nullptr};
foreign_cvar_t cv_mod_focus = {"mod_focus", 0, nullptr};
foreign_cvar_t cv_brightness = {"brightness", 1, nullptr};
foreign_cvar_t cv_dbrightness = {"dbrightness", 0, nullptr};
foreign_cvar_t cv_developer = {"developer", 0, nullptr};

// The lookup is repeated until it succeeds, since the owner may register its cvar later; after
// that only the cached pointer is read. Brightness counts as 1 until SCR_InitScreen has registered
// it, which leaves the picture unchanged.
float R_Foreign(foreign_cvar_t *c) {
    if (!c->var) c->var = Cvar_Lookup(c->name);
    return c->var ? c->var->value : c->fallback;
}

// Bit j is set when component j is negative, so (-1, 0, -0.5) gives 1 + 4 = 5. Box tests use the
// bits to choose which corners to measure, so they must be recomputed whenever the normal changes.
int R_SignBits(const vec3_t normal) {
    int bits = 0;
    for (int j = 0; j < 3; j++)
        if (normal[j] < 0) bits |= 1 << j;
    return bits;
}

entity_t *R_PlayerEntity(void) {
    if (cl.viewentity < 0 || cl.viewentity >= MAX_CL_ENTITIES) return nullptr;
    return &cl_entities[cl.viewentity];
}

// Null is ignored, so the result of R_PlayerEntity can be passed straight in. A full list drops
// the entity without a message.
void R_AddVisibleEntity(entity_t *ent) {
    if (ent && vis_entity_count < MAX_VISEDICTS) vis_entities[vis_entity_count++] = ent;
}

// With r_mirroralpha at exactly 1 the scene gets the whole depth range. Otherwise it keeps to 0 to
// 0.5, which leaves 0.5 to 1 for the reflections R_RenderMirrors draws behind it.
void R_ClearView(void) {
    if (r_mirroralpha.value == 1) {
        if (gl_clear.value || gl_wireonly.value) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        else glClear(GL_DEPTH_BUFFER_BIT);
        r_depthmin = 0;
        r_depthmax = 1;
    } else {
        if (gl_clear.value) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        else glClear(GL_DEPTH_BUFFER_BIT);
        r_depthmin = 0;
        r_depthmax = 0.5f;
    }
    glDepthFunc(GL_LEQUAL);
    glDepthRange(r_depthmin, r_depthmax);
}

// One fog component toward its target; true once it has arrived.
bool R_ZoneStep(float *value, float target, float step, float snap) {
    // A value already on target also steps away, but the callers pass a snap larger than the step,
    // so the test below restores it in the same call. With step 2 and snap 4, 100 moves toward 110
    // as 102, 104, 106, and then 108 is close enough to become 110.
    if (*value >= target) *value -= step;
    else *value += step;
    if (std::fabs(*value - target) < snap) {
        *value = target;
        return true;
    }
    return false;
}

// Steps are counted per call, not per second, so the fade runs faster at a higher frame rate, and
// mirror passes advance it too.
void R_FogZoneTransition(void) {
    if (!zone_enable.value) return;
    float speed = zone_speed.value;
    float red = gl_fogred.value, green = gl_foggreen.value, blue = gl_fogblue.value;
    float start = gl_fogstart.value, end = gl_fogend.value;
    int arrived = 0;
    arrived += R_ZoneStep(&red, zone_fogred.value, speed * 0.01f, speed * 0.05f);
    arrived += R_ZoneStep(&green, zone_foggreen.value, speed * 0.01f, speed * 0.05f);
    arrived += R_ZoneStep(&blue, zone_fogblue.value, speed * 0.01f, speed * 0.05f);
    arrived += R_ZoneStep(&start, zone_start.value, speed, speed * 2);
    arrived += R_ZoneStep(&end, zone_end.value, speed, speed * 2);
    Cvar_SetNumber("gl_fogend", end);
    Cvar_SetNumber("gl_fogstart", start);
    Cvar_SetNumber("gl_fogred", red);
    Cvar_SetNumber("gl_foggreen", green);
    Cvar_SetNumber("gl_fogblue", blue);
    // The fade ends only when all five components arrive in the same call; those that got there
    // earlier step and snap back until then.
    if (arrived == 5) zone_enable.value = 0;   // its text stays
}

// Must come first in a pass, because R_BuildFrustum and the entity sort read the r_origin and axes
// set here.
void R_SetupViewFrame(void) {
    R_AnimateLightStyles();
    r_framecount++;
    Vec_Copy(r_view.origin, r_origin);
    Math_AngleBasis(r_view.angles, vpn, vright, vup);
    r_oldviewleaf = r_viewleaf;
    r_viewleaf = Mod_PointInLeaf(r_origin, cl.worldmodel);
    // The tint for the leaf's contents has to be set before V_MixShifts combines the shifts.
    // R_RenderScene later reads its percent to tell whether the view is in liquid.
    V_ContentsShift(r_viewleaf->contents);
    V_MixShifts();
    r_wpolys = r_epolys = 0;
}

void R_SetupViewGL(void) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (r_mirror_pass) {
        // A mirror reverses left and right, or up and down when it is a floor or ceiling, so the
        // image is flipped here. The flip also reverses polygon winding, which is why the other
        // face is culled.
        if (r_mirror_plane->normal[2]) glScalef(1, -1, 1);
        else glScalef(-1, 1, 1);
        glCullFace(GL_BACK);
    } else {
        glCullFace(GL_FRONT);
    }
    int wx, wy, glwidth, glheight;
    GL_GetViewport(&wx, &wy, &glwidth, &glheight);
    // r_view is in 2D units with y growing downwards, the viewport in window pixels with y growing
    // upwards. With a 640x480 2D screen in a 1280x960 window, a 640x432 view at the top gives y =
    // 960 and y2 = 48 * 960 / 480 = 96, a viewport 864 high.
    int w2d = vid.width ? (int)vid.width : glwidth, h2d = vid.height ? (int)vid.height : glheight;
    int x = r_view.x * glwidth / w2d;
    int x2 = (r_view.x + r_view.width) * glwidth / w2d;
    int y = (h2d - r_view.y) * glheight / h2d;
    int y2 = (h2d - r_view.y - r_view.height) * glheight / h2d;
    if (x > 0) x--;
    if (x2 < glwidth) x2++;
    if (y2 < 0) y2--;
    if (y < glheight) y++;
    glViewport(wx + x, wy + y2, x2 - x, y - y2);

    double aspect = r_view.height ? (double)r_view.width / r_view.height : 1;
    // Pi / 360 turns fov_y into half its angle in radians. At 90 degrees the tangent is 1 and ymax
    // equals the near distance, 4.
    double ymax = R_NEAR_CLIP * std::tan(r_view.fov_y * MATH_PI / 360);
    glFrustum(-ymax * aspect, ymax * aspect, -ymax, ymax, R_NEAR_CLIP, R_FAR_CLIP);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // These two turns map the world's axes, x forward and z up, to OpenGL's, -z forward and y up.
    // The negated angles and origin that follow move the world into the eye's frame.
    glRotatef(-90, 1, 0, 0);
    glRotatef(90, 0, 0, 1);
    glRotatef(-r_view.angles[2], 1, 0, 0);
    glRotatef(-r_view.angles[0], 0, 1, 0);
    glRotatef(-r_view.angles[1], 0, 0, 1);
    glTranslatef(-r_view.origin[0], -r_view.origin[1], -r_view.origin[2]);
    glGetFloatv(GL_MODELVIEW_MATRIX, r_world_matrix);
    if (gl_cull.value) glEnable(GL_CULL_FACE);
    else glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
}

// Runs in each scene pass and clears drawn, so that a mirror pass can draw the same entities
// again.
void R_PrepareVisibleEntities(void) {
    entity_t *player = R_PlayerEntity();
    for (int i = 0; i < vis_entity_count; i++) {
        entity_t *ent = vis_entities[i];
        ent->leaf_contents = Mod_PointInLeaf(ent->origin, cl.worldmodel)->contents;
        if (ent == player && ent->model && ent->model->type == mod_alias) ent->angles[0] *= 0.3f;
        // The negated range test also catches zero and NaN, which become 1 like other bad values.
        if (!(ent->alpha > 0 && ent->alpha <= 1)) ent->alpha = 1;
        if (!(ent->scale > 0 && ent->scale <= 4)) ent->scale = 1;
        ent->drawn = 0;
    }
}

// Pass 0 takes the entities whose leaf is empty space, pass 1 the rest.
void R_EntityPass(int pass) {
    R_DrawEntityList(pass);
    if (gl_particles.value) Part_DrawAll(pass);
}

void R_DrawWeaponModel(void) {
    if (!r_drawviewmodel.value || R_Foreign(&cv_chase_active)) return;
    if ((cl.items & ITEM_INVISIBILITY) || cl.stats[STAT_HEALTH] <= 0) return;
    entity_t *weapon = &cl.viewent;
    if (!weapon->model) return;
    entity_t *player = R_PlayerEntity();
    weapon->alpha = player ? player->alpha : 1;
    weapon->scale = player ? player->scale : 1;
    // The player's values may not have gone through R_PrepareVisibleEntities, as he is not always
    // in the list, so the same limits are applied here.
    if (!(weapon->alpha > 0 && weapon->alpha <= 1)) weapon->alpha = 1;
    if (!(weapon->scale > 0 && weapon->scale <= 4)) weapon->scale = 1;
    // Squeezes the weapon into the nearest 30 percent of the scene's depth range, 0 to 0.15 when
    // mirrors halve it, so that walls close to the eye do not cut into it.
    glDepthRange(r_depthmin, r_depthmin + (r_depthmax - r_depthmin) * 0.3f);
    r_drawing_viewmodel = 1;
    r_currententity = weapon;
    R_DrawAliasEntity(weapon, 0);
    r_drawing_viewmodel = 0;
    glDepthRange(r_depthmin, r_depthmax);
}

// x is the distance in front of the eye, provided the modelview holds only the axis turn set by
// R_DrawScreenBlend. It must stay beyond the near plane at 4; at 10 the edges lie about 84 degrees
// off the centre line.
void R_FullScreenQuad(float x) {
    glBegin(GL_QUADS);
    glVertex3f(x, 100, 100);
    glVertex3f(x, -100, 100);
    glVertex3f(x, -100, -100);
    glVertex3f(x, 100, -100);
    glEnd();
}

void R_DrawScreenBlend(void) {
    float brightness = R_Foreign(&cv_brightness);
    if (brightness == 1 && screen_blend[3] == 0) return;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(-90, 1, 0, 0);
    glRotatef(90, 0, 0, 1);
    if (screen_blend[3]) {
        glColor4fv(screen_blend);
        R_FullScreenQuad(10);
    }
    if (brightness != 1) {
        if (brightness < 0.2f) brightness = 0.2f;
        if (brightness < 1) {
            // Each quad gives dst * 1 + dst * (1 - alpha). With brightness 0.5 and dbrightness 0
            // that is 1.5 times the picture, and 2.25 times after both quads, so a lower cvar
            // value means a brighter screen.
            glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
            glColor4f(1, 1, 1, brightness + R_Foreign(&cv_dbrightness));
            R_FullScreenQuad(10);
            R_FullScreenQuad(11);
        }
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
}

// Rows of the shading tables at the quantized yaw; a negative yaw wraps, never indexing
// below the table.
void R_SetShadeRows(float yaw) {
    // A value of 3.25 selects rows 4 and 3 with a blend of 0.75, the distance down from the upper
    // row. A whole number gives the same row twice and a blend of 0.
    double value = yaw * ALIAS_SHADE_ROWS / 360.0;
    double hi = std::ceil(value), lo = std::floor(value);
    auto row = [](double r) {
        int i = (int)std::fmod(r, ALIAS_SHADE_ROWS);
        return i < 0 ? i + ALIAS_SHADE_ROWS : i;
    };
    if (!std::isfinite(value)) hi = lo = value = 0;
    alias_shadedots = alias_shade_rows[row(hi)];
    alias_shadedots_next = alias_shade_rows[row(lo)];
    alias_shadedots_blend = (float)(hi - value);
}

// Adds radius minus distance from each live dynamic light to the map's light, then scales so that
// 200 becomes 1. A white light of radius 200 at 50 units adds 150, or 0.75 after scaling.
void R_EntityLight(entity_t *ent) {
    if (ent->model->fullbright) {
        Vec_Set(alias_shadelight, 1, 1, 1);
        Vec_Copy(alias_shadelight, ent->shadelight);
        return;
    }
    vec3_t light;
    R_LightPointColor(ent->origin, light);
    for (int i = 0; i < MAX_DLIGHTS; i++) {
        const dlight_t *l = &cl_dlights[i];
        if (l->die < cl.time) continue;
        vec3_t dist;
        Vec_Subtract(ent->origin, l->origin, dist);
        float d = Vec_Length(dist);
        if (l->radius > d)
            for (int c = 0; c < 3; c++) light[c] += (l->radius - d) * l->color[c];
    }
    Vec_Scale(light, 0.005f, light);
    // Averaging with the entity's previous light softens changes: from 0.2 toward 1 it goes to
    // 0.6, then 0.8. Complete darkness skips this and takes effect at once.
    if (light[0] || light[1] || light[2])
        for (int c = 0; c < 3; c++) light[c] = (light[c] + ent->shadelight[c]) / 2;
    Vec_Copy(light, ent->shadelight);
    Vec_Copy(light, alias_shadelight);
}

void R_DrawClassicAlias(entity_t *ent, aliasheader_t *hdr) {
    model_t *model = ent->model;
    // OpenGL applies the last call first, so the stored vertex values are scaled and then shifted
    // into model units.
    glTranslatef(hdr->scale_origin[0], hdr->scale_origin[1], hdr->scale_origin[2]);
    glScalef(hdr->scale[0], hdr->scale[1], hdr->scale[2]);
    int skin = ent->skin;
    if (skin < 0 || skin >= hdr->num_skins) {
        Con_DevMessage("R_DrawAliasEntity: no such skin # %d\n", skin);
        skin = 0;
    }
    // Ten steps a second over four slots: at time 2.37, 23 & 3 selects slot 3.
    int anim = (int)(cl.time * 10) & 3;
    glBindTexture(GL_TEXTURE_2D, hdr->skin_textures[skin][anim]);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Player slots are entities 1 to maxclients, and entity 1 uses the first texture from
    // r_player_textures. This bind takes the place of the skin bound above.
    int n = (int)(ent - cl_entities);
    if (ent->colormap != vid.colormap && !gl_nocolors.value && n >= 1 && n <= cl.maxclients)
        glBindTexture(GL_TEXTURE_2D, r_player_textures + (unsigned)(n - 1));
    if (model->effect_type != EFFECT_FULLBRIGHT_ONLY && model->draw_mesh)
        GL_DrawAliasBlendedFrame(ent->frame, hdr, ent);
    // GL_REPLACE ignores the vertex colours, so the fullbright layer keeps its full brightness
    // where the first layer was shaded by them.
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    int fullbright = hdr->fullbright_textures[skin][anim];
    if (fullbright && gl_fbr.value) {
        glBindTexture(GL_TEXTURE_2D, fullbright);
        GL_DrawAliasBlendedFrame(ent->frame, hdr, ent);
    }
}

void R_DrawAliasShadow(entity_t *ent, aliasheader_t *hdr, float box_bottom) {
    if (!r_shadows.value || ent->model->noshadow || !ent->model->draw_mesh) return;
    glPushMatrix();
    // Within the same frame the origin already equals origin2, so this repeats the model's
    // position. Turning by yaw only keeps the shadow level when the model pitches or rolls.
    R_LerpEntityTransform(ent, true);
    trace_t trace{};
    trace.fraction = 1;
    vec3_t down = {ent->origin[0], ent->origin[1], ent->origin[2] - SHADOW_DEPTH};
    Vec_Copy(down, trace.end_pos);
    const hull_t *hull = &cl.worldmodel->hulls[0];
    SV_RecursiveHullCheck(hull, hull->firstclipnode, 0, 1, ent->origin, down, &trace);
    Vec_Copy(trace.end_pos, alias_lightspot);
    glDisable(GL_TEXTURE_2D);
    // Depth writes are off so that the shadow does not hide things drawn later.
    glDepthMask(GL_FALSE);
    // The shadow fades with height: at alpha 1, a box bottom 30 units above the ground gives 0.5.
    // From 60 units up nothing shows, since OpenGL clamps negative alpha to 0.
    glColor4f(0, 0, 0, ent->alpha - (box_bottom - trace.end_pos[2]) / 60);
    GL_DrawAliasBlendedShadow(hdr, ent->pose1, ent->pose2, ent);
    glDepthMask(GL_TRUE);
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    glPopMatrix();
}

// Applies an entity's transform from its origin, angles and scale.
void R_ApplyTransform(const vec3_t origin, const vec3_t angles, float scale, bool yaw_only) {
    // Takes effect in reverse: vertices are scaled, rolled, pitched, yawed and then moved, so the
    // scale does not affect the origin.
    glTranslatef(origin[0], origin[1], origin[2]);
    glRotatef(angles[1], 0, 0, 1);
    if (!yaw_only) {
        glRotatef(-angles[0], 0, 1, 0);
        glRotatef(angles[2], 1, 0, 0);
    }
    glScalef(scale, scale, scale);
}

// Takes the short way round: from 350 to 10 degrees the raw difference of -340 becomes 20.
float R_WrapDelta(float d) {
    if (d > 180) return d - 360;
    if (d < -180) return d + 360;
    return d;
}

}   // namespace

// A result of 2 means the box lies wholly behind the plane, and one such plane is enough to reject
// it. A box just outside a corner of the view may still pass, which only costs drawing time.
int R_CullEntityBox(const vec3_t mins, const vec3_t maxs) {
    for (int i = 0; i < FRUSTUM_PLANES; i++)
        if (BoxOnPlaneSide(mins, maxs, &r_frustum[i]) == 2) return 1;
    return 0;
}

void R_BuildFrustum(void) {
    if (r_view.fov_x == 90) {
        // At 90 degrees the side planes stand at 45, so sums of two axes give the normals without
        // a rotation. Their length is the square root of 2, which does not affect a side test
        // because dist is taken with the same normal.
        Vec_Add(vpn, vright, r_frustum[0].normal);
        Vec_Subtract(vpn, vright, r_frustum[1].normal);
        Vec_Add(vpn, vup, r_frustum[2].normal);
        Vec_Subtract(vpn, vup, r_frustum[3].normal);
    } else {
        // Each normal is the forward axis turned inwards by 90 minus half the field of view, 35
        // degrees at fov_x 110.
        Math_RotateAroundAxis(r_frustum[0].normal, vup, vpn, -(90 - r_view.fov_x / 2));
        Math_RotateAroundAxis(r_frustum[1].normal, vup, vpn, 90 - r_view.fov_x / 2);
        Math_RotateAroundAxis(r_frustum[2].normal, vright, vpn, 90 - r_view.fov_y / 2);
        Math_RotateAroundAxis(r_frustum[3].normal, vright, vpn, -(90 - r_view.fov_y / 2));
    }
    for (int i = 0; i < FRUSTUM_PLANES; i++) {
        // Types below 3 name the axis of an axial plane; 5 makes tests use the full normal. All
        // four planes pass through the eye, and there is no near or far plane.
        r_frustum[i].type = 5;
        r_frustum[i].dist = Vec_Dot(r_origin, r_frustum[i].normal);
        r_frustum[i].signbits = (byte)R_SignBits(r_frustum[i].normal);
    }
}

// Returns how much of the way from start to end is free, 1 when nothing is hit or no world is
// loaded. Only the world's hull is traced, so brush entities do not block it.
float R_WorldTraceFraction(const vec3_t start, const vec3_t end) {
    if (!cl.worldmodel || !cl.worldmodel->hulls[0].clipnodes) return 1;
    trace_t trace{};
    trace.fraction = 1;
    trace.all_solid = 1;
    Vec_Copy(end, trace.end_pos);
    const hull_t *hull = &cl.worldmodel->hulls[0];
    SV_RecursiveHullCheck(hull, hull->firstclipnode, 0, 1, start, end, &trace);
    return trace.fraction;
}

// Eases the drawn position from origin1 to origin2 over a tenth of a second, or longer when slowmo
// is below 1. A new origin makes the old target the start, so a move from x = 100 to 110 is drawn
// at 100 first and at 105 after 0.05 seconds. Rotation works the same way on its own timer.
void R_LerpEntityTransform(entity_t *ent, bool yaw_only) {
    float now = (float)host_wallclock;
    // The first draw, or one more than a second after the timer started, puts both ends at the
    // current origin. An entity that was not drawn for a while therefore does not glide over from
    // its old place.
    if (ent->translate_start_time == 0 || now - ent->translate_start_time > 1) {
        ent->translate_start_time = now;
        Vec_Copy(ent->origin, ent->origin1);
        Vec_Copy(ent->origin, ent->origin2);
    }
    float blend;
    if (Vec_Equal(ent->origin, ent->origin2)) {
        blend = (now - ent->translate_start_time) * 10 * slowmo.value;
        if (cl.paused || blend > 1) blend = 1;
    } else {
        ent->translate_start_time = now;
        Vec_Copy(ent->origin2, ent->origin1);
        Vec_Copy(ent->origin, ent->origin2);
        blend = 0;
    }
    vec3_t origin;
    for (int i = 0; i < 3; i++) origin[i] = ent->origin1[i] + blend * (ent->origin2[i] - ent->origin1[i]);

    if (ent->rotate_start_time == 0 || now - ent->rotate_start_time > 1) {
        ent->rotate_start_time = now;
        Vec_Copy(ent->angles, ent->angles1);
        Vec_Copy(ent->angles, ent->angles2);
    }
    if (Vec_Equal(ent->angles, ent->angles2)) {
        blend = (now - ent->rotate_start_time) * 10 * slowmo.value;
        if (cl.paused || blend > 1) blend = 1;
    } else {
        ent->rotate_start_time = now;
        Vec_Copy(ent->angles2, ent->angles1);
        Vec_Copy(ent->angles, ent->angles2);
        blend = 0;
    }
    vec3_t angles;
    for (int i = 0; i < 3; i++) angles[i] = ent->angles1[i] + blend * R_WrapDelta(ent->angles2[i] - ent->angles1[i]);
    R_ApplyTransform(origin, angles, ent->scale, yaw_only);
}

void R_PlainEntityTransform(entity_t *ent, bool yaw_only) { R_ApplyTransform(ent->origin, ent->angles, ent->scale, yaw_only); }

void R_DrawAliasEntity(entity_t *ent, int cull) {
    model_t *model = ent->model;
    vec3_t mins, maxs;
    Vec_Add(ent->origin, model->mins, mins);
    Vec_Add(ent->origin, model->maxs, maxs);
    // Effects, corona and bubbles come before the cull test, so they also run for a model whose
    // box is out of view.
    if (model->effect_type) {
        R_RunModelEffects(ent);
        if (ent->effect_number == EFFECT_HIDDEN) return;
    }
    if (model->corona_size) Corona_AddWhite(ent->origin, model->corona_size, 0, 50);
    if (model->fx_placeholder) {
        if (model->glow_radius) Glow_DrawEntityHalo(ent);
        return;
    }
    if (r_autobubbles.value && COM_Random() % 101 < r_autobubbles.value &&
        Mod_PointInLeaf(ent->origin, cl.worldmodel)->contents == CONTENTS_WATER)
        Part_WaterBubble(ent->origin);
    if (cull && R_CullEntityBox(mins, maxs)) return;
    Vec_Subtract(r_origin, ent->origin, r_modelorg);
    R_EntityLight(ent);
    R_SetShadeRows(ent->angles[1]);

    void *data = Mod_Extradata(model);
    // Tested before glPushMatrix, so that this return cannot leave the matrix stack unbalanced.
    if (!data) return;
    glPushMatrix();
    // The weapon follows the view each frame, and easing would make it trail behind.
    if (r_drawing_viewmodel && ent->effect_number != EFFECT_ALWAYS_LERP) R_PlainEntityTransform(ent, false);
    else R_LerpEntityTransform(ent, false);
    // Format 2 data has a different layout and must leave before the cast to aliasheader_t. It
    // gets no halo or shadow here.
    if (model->alias_format == 2) {
        int skin = ent->skin;
        glBindTexture(GL_TEXTURE_2D, Z2Alias_SkinTexture(data, skin));
        R_SetupZ2AliasFrame(ent->frame, data, ent);
        glPopMatrix();
        return;
    }
    aliasheader_t *hdr = (aliasheader_t *)data;
    r_epolys += hdr->num_tris;
    R_DrawClassicAlias(ent, hdr);
    glPopMatrix();
    if (gl_glows.value && model->glow_radius) Glow_DrawEntityHalo(ent);
    R_DrawAliasShadow(ent, hdr, mins[2]);
}

// Each round picks the farthest entity still undrawn, so blended ones are laid down back to front.
// The work grows with the square of the list length.
void R_DrawEntityList(int pass) {
    for (;;) {
        entity_t *best = nullptr;
        float best_d = 0;
        for (int i = 0; i < vis_entity_count; i++) {
            entity_t *ent = vis_entities[i];
            if (ent->drawn || !ent->model) continue;
            if ((ent->leaf_contents == CONTENTS_EMPTY) != (pass == 0)) continue;
            vec3_t d;
            Vec_Subtract(ent->origin, r_origin, d);
            float dist = Vec_Dot(d, d);
            if (dist > best_d) {
                best_d = dist;
                best = ent;
            }
        }
        if (!best) return;
        // Set before drawing, so that the loop also ends for a type that draws nothing.
        best->drawn = 1;
        r_currententity = best;
        switch (best->model->type) {
        case mod_brush:
            R_DrawBrushEntity(best);
            if (gl_wireframe.value) {
                glDisable(GL_DEPTH_TEST);
                r_wireframe_repeat = 1;
                R_DrawBrushEntity(best);
                r_wireframe_repeat = 0;
                glEnable(GL_DEPTH_TEST);
            }
            break;
        case mod_sprite: R_DrawSpriteEntity(best); break;
        case mod_alias: R_DrawAliasEntity(best, 1); break;
        case mod_picture: SCR_AddEntityPic(best); break;
        default: break;
        }
    }
}

void R_RenderScene(void) {
    if (gl_sun.value) Vec_Set(r_sun_position, gl_sun_x.value, gl_sun_y.value, gl_sun_z.value);
    R_FogZoneTransition();
    if (r_norefresh.value) return;
    double start = 0;
    if (r_speeds.value) {
        glFinish();
        start = Sys_Seconds();
        r_wpolys = r_epolys = 0;
    }
    R_SetupViewFrame();
    R_PushDynamicLights();
    R_BuildFrustum();
    R_SetupViewGL();
    R_MarkVisibleLeaves();
    R_DrawWorldModel();
    if (R_Foreign(&cv_mod_lsig)) R_DrawLaserSight();
    if (R_Foreign(&cv_mod_focus)) R_DrawFocusLight();
    S_UpdateExtraMix();
    R_PrepareVisibleEntities();
    // Particles advance only in the main pass; moving them in mirror passes as well would speed
    // them up.
    if (!r_mirror_pass) Part_RunPhysics();
    // What lies beyond the water surface must be drawn before the water to show through it, and
    // what is on the viewer's side after it. From liquid, pass 0 goes first; from air, pass 1.
    bool in_liquid = cl.cshifts[CSHIFT_CONTENTS].percent != 0;
    R_EntityPass(in_liquid ? 0 : 1);
    R_DrawWaterChain();
    Corona_DrawAll();
    R_EntityPass(in_liquid ? 1 : 0);
    FxPart_DrawFrame();
    if (r_speeds.value) {
        int ms = (int)((Sys_Seconds() - start) * 1000);
        Con_Message("%3i ms  %4i wpoly %4i epoly\n", ms, r_wpolys, r_epolys);
    }
    glDisable(GL_FOG);
    if (gl_fogenable.value) {
        const float color[4] = {gl_fogred.value, gl_foggreen.value, gl_fogblue.value, 0};
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogfv(GL_FOG_COLOR, color);
        glFogf(GL_FOG_START, gl_fogstart.value);
        glFogf(GL_FOG_END, gl_fogend.value);
        glEnable(GL_FOG);
    }
    if (R_Foreign(&cv_developer)) Con_DevMessage("..rs 14 - RenderScene ok\n");
}

void R_RenderMirrors(void) {
    r_mirror_pass = 1;
    // The player is normally absent from his own view but must appear in the mirror. If
    // firstperson has already added him, ent->drawn keeps him from being drawn twice in a pass.
    R_AddVisibleEntity(R_PlayerEntity());
    float saved_matrix[16];
    // R_RenderScene overwrites r_world_matrix and vpn, and the loop overwrites r_view, so each
    // reflection starts from these copies.
    memcpy(saved_matrix, r_world_matrix, sizeof(saved_matrix));
    vec3_t origin, angles, forward;
    Vec_Copy(r_view.origin, origin);
    Vec_Copy(r_view.angles, angles);
    Vec_Copy(vpn, forward);
    float alpha = r_mirroralpha.value * 2 / 3;
    for (surface_t *s = r_mirror_chain; s; s = s->texturechain) {
        r_mirror_plane = s->plane;
        const plane_t *p = s->plane;
        // For an axial plane, type is the index of the axis. With normal (1, 0, 0), dist 64 and
        // the eye at x = 100, d is 36 and the reflected eye stands at 100 - 72 = 28.
        float d = (p->type < 3 ? origin[p->type] : Vec_Dot(origin, p->normal)) - p->dist;
        Vec_MA(origin, -2 * d, p->normal, r_view.origin);
        float d2 = Vec_Dot(forward, p->normal);
        vec3_t f;
        Vec_MA(forward, -2 * d2, p->normal, f);
        // Rounding can push f[2] just past 1, where asin gives NaN. With the same plane, a forward
        // of (-0.8, 0.6, 0) becomes (0.8, 0.6, 0), a yaw of about 37 degrees instead of 143.
        r_view.angles[0] = (float)(-std::asin(f[2] < -1 ? -1 : f[2] > 1 ? 1 : f[2]) * 180 / MATH_PI);
        r_view.angles[1] = (float)(std::atan2(f[1], f[0]) * 180 / MATH_PI);
        r_view.angles[2] = -angles[2];
        glDepthRange(0.5, 1);
        glDepthFunc(GL_LEQUAL);
        R_RenderScene();
        // The mirror's own surface goes into the front half of the depth range, over the
        // reflection in the back half.
        glDepthRange(0, 0.5);
        glMatrixMode(GL_PROJECTION);
        // The same scale a second time cancels the flip R_SetupViewGL put into the projection, so
        // the surface is drawn as the main view sees it.
        if (p->normal[2]) glScalef(1, -1, 1);
        else glScalef(-1, 1, 1);
        glCullFace(GL_FRONT);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(saved_matrix);
        glColor4f(1, 1, 1, alpha);
        glBindTexture(GL_TEXTURE_2D, s->texinfo->texture->gl_texturenum);
        for (const poly_t *poly = s->polys; poly; poly = poly->next) {
            glBegin(GL_POLYGON);
            for (int i = 0; i < poly->numverts; i++) {
                glTexCoord2f(poly->verts[i][3], poly->verts[i][4]);
                glVertex3fv(poly->verts[i]);
            }
            glEnd();
        }
        glColor4f(1, 1, 1, 1);
    }
    r_mirror_chain = nullptr;
    r_mirror = 0;
    r_mirror_pass = 0;
}

void R_RenderView(void) {
    if (!cl.worldmodel || !cl.worldmodel->nodes) Host_Error("R_RenderView: NULL worldmodel");
    if (r_mirroralpha.value >= 1) r_mirroralpha.value = 1;
    else if (r_mirroralpha.value <= 0) r_mirroralpha.value = 0;
    // Drawing the world raises this when it meets a mirror surface, so it has to be cleared before
    // the scene and read after it.
    r_mirror = 0;
    r_mirror_pass = 0;
    if (gl_finish.value) glFinish();
    R_ClearView();
    if (R_Foreign(&cv_firstperson)) R_AddVisibleEntity(R_PlayerEntity());
    R_RenderScene();
    if (r_mirror) R_RenderMirrors();
    // Drawn before the blend, so that tint and brightness cover the weapon too.
    R_DrawWeaponModel();
    R_DrawScreenBlend();
}
