// Server main: client slots, connection, signon and map spawn.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "server/server.h"

server_t server;
serverstatic_t server_static;
client_t *host_client;

void SV_InitServer(void) {}
void SV_ClearUnreliable(void) {}
void Host_CheckForNewClients(void) {}

#include "core/cvar.h"
cvar_t sv_dismin = {"sv_dismin", "0.1", 0, 0, 0, 0, nullptr};
int SV_ModelIndex(const char *) { return 0; }
void SV_StoreSpawnParms(void) {}
void SpawnServer(const char *) {}
