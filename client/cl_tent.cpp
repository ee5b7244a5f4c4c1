// Temporary entities and beams.
// Not built yet: the effects have empty bodies until their code lands here; a temporary
// entity's fields are read by its layout, so the message stays in step.
#include "client/client.h"

#include "core/host.h"
#include "core/mathlib.h"
#include "core/sizebuf.h"
#include "particles/particles.h"
#include "render/render.h"

// Reads temporary-entity messages field by field and discards the values, hands out cleared
// entities for the frame's draw list, and draws a chain of lightning zings between two points. The
// parser takes each message's shape from Proto_TempEntityLayout.
sfx_t *cl_sfx_tink1, *cl_sfx_ric1, *cl_sfx_ric2, *cl_sfx_ric3;
sfx_t *cl_sfx_lhit, *cl_sfx_lstart, *cl_sfx_thunder;

void CL_SparkTrail(const vec3_t from, const vec3_t to) {
    vec3_t d, point, last;
    Vec_Subtract(to, from, d);
    float length = Math_Normalize(d);
    Vec_Copy(from, point);
    Vec_Copy(from, last);
    while (length > 0) {
        // A 15-bit random number scaled to a step of 2 to 160 units; 16384, for example, gives 2 +
        // 79 = 81.
        int step = 2 + (COM_Random() & 0x7fff) * 158 / 32767;
        Vec_MA(point, (float)step, d, point);
        // About one step in ten ends a zing, so each zing spans several steps on average.
        if ((COM_Random() & 0x7fff) * 100 / 32767 < 10) {
            Part_LightningZing(point, last);
            Vec_Copy(point, last);
        }
        length -= (float)step;
    }
    Part_LightningZing(point, last);
}

entity_t *CL_AllocTempEntity(void) {
    // Both limits are tested before either counter moves, so a failed call changes neither table.
    if (vis_entity_count >= MAX_VISEDICTS || cl_num_temp_entities >= MAX_TEMP_ENTITIES) return nullptr;
    entity_t *ent = &cl_temp_entities[cl_num_temp_entities++];
    *ent = entity_t{};
    ent->colormap = vid.colormap;
    vis_entities[vis_entity_count++] = ent;
    return ent;
}

void CL_InitTempEntities(void) {}
void CL_ClearTempEntities(void) {}
void CL_UpdateTempEntities(void) {}

void CL_ParseTEnt(void) {
    int type = Msg_GetByte();
    int points = 0, bytes = 0;
    // Only a beam or model beam has a short before its coordinates.
    switch (Proto_TempEntityLayout(type)) {
    case te_layout_t::invalid: Host_Error("CL_ParseTEnt: bad type");
    case te_layout_t::point: points = 1; break;
    case te_layout_t::beam: Msg_GetShort(); points = 2; break;
    case te_layout_t::colour_explosion: points = 1; bytes = 2; break;
    case te_layout_t::box_count: points = 2; break;
    case te_layout_t::three_points: points = 3; break;
    case te_layout_t::custom: points = 3; bytes = 6; break;
    case te_layout_t::model_beam: Msg_GetShort(); points = 2; bytes = 1; break;
    case te_layout_t::static_fx: bytes = 1; points = 2; break;
    case te_layout_t::particle_line: points = 3; bytes = 2; break;
    }
    for (int i = 0; i < points * 3; i++) Msg_GetCoord();
    for (int i = 0; i < bytes; i++) Msg_GetByte();
    // These fields follow the coordinates and bytes, so they need a second pass: a model beam is a
    // short, six coordinates, one byte, then a string.
    switch (Proto_TempEntityLayout(type)) {
    case te_layout_t::box_count: Msg_GetShort(); break;
    case te_layout_t::model_beam: Msg_GetString(); break;
    case te_layout_t::static_fx:
        for (int i = 0; i < 5; i++) Msg_GetByte();
        break;
    default: break;
    }
}
