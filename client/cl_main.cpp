// Client state, connection and entity relinking.
// Not built yet: the connection and relink entry points have empty bodies until their code lands here.
#include "client/client.h"

#include "core/common.h"

clientstatic_t cl_conn;
clientstate_t cl;

entity_t cl_entities[MAX_CL_ENTITIES];
entity_t cl_temp_entities[MAX_TEMP_ENTITIES];
int cl_num_temp_entities;
entity_t cl_static_entities[MAX_STATIC_ENTITIES];
entity_t *vis_entities[MAX_VISEDICTS];
int vis_entity_count;
dlight_t cl_dlights[MAX_DLIGHTS];
lightstyle_t cl_lightstyle[MAX_LIGHTSTYLES];
efrag_t cl_efrags[MAX_EFRAGS];

void CL_InitClient(void) {}
void CL_WriteToServer(void) {}
void CL_ReadFromServer(void) {}
void CL_CloseConnection(void) {}
void CL_EstablishConnection(const char *) {}
void CL_ClearClientState(void) {}

dlight_t *CL_AllocDynamicLight(int key) {
    dlight_t *light = nullptr;
    if (key) {
        for (dlight_t &d : cl_dlights)
            if (d.key == key) {
                light = &d;
                break;
            }
    }
    if (!light) {
        for (dlight_t &d : cl_dlights)
            if (d.die < cl.time) {
                light = &d;
                break;
            }
    }
    if (!light) light = &cl_dlights[0];
    *light = dlight_t{};
    light->key = key;
    light->color[0] = 1.0f;
    light->color[1] = 0.5f;
    light->color[2] = 0.25f;
    return light;
}

void CL_FadeDynamicLights(void) {}
