// Network layer: socket pool, drivers, polls and server search.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "net/net.h"

int net_activeconnections;
int net_hostport = 26000;

void NET_Init(void) {}
void NET_Teardown(void) {}
void NET_RunPolls(void) {}
zsocket_t *NET_CheckNewConnections(void) { return nullptr; }
int NET_GetMessage(zsocket_t *) { return 0; }
int NET_SendMessage(zsocket_t *, sizebuf_t *) { return 1; }
int NET_SendUnreliableMessage(zsocket_t *, sizebuf_t *) { return 1; }
bool NET_CanSendReliable(zsocket_t *) { return true; }
int NET_SendToAll(sizebuf_t *, int) { return 0; }
void NET_CloseSocket(zsocket_t *) {}
double NET_UpdateTime(void) { return 0; }
