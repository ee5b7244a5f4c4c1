// Client state, connection and entity relinking.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "client/client.h"

clientstatic_t cl_conn;
clientstate_t cl;

void CL_InitClient(void) {}
void CL_WriteToServer(void) {}
void CL_ReadFromServer(void) {}
void CL_CloseConnection(void) {}
void CL_FadeDynamicLights(void) {}

entity_t cl_entities[MAX_CL_ENTITIES];

void CL_EstablishConnection(const char *) {}
