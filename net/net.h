// The network layer: the pool of connections, dispatch to the net drivers,
// time-outs, scheduled polls and the server search.
#pragma once

#include "core/common.h"
#include "core/sizebuf.h"

struct zsocket_t;

extern int net_activeconnections;
extern int net_hostport;

void NET_Init(void);
void NET_Teardown(void);
void NET_RunPolls(void);
zsocket_t *NET_CheckNewConnections(void);
int NET_GetMessage(zsocket_t *sock);
int NET_SendMessage(zsocket_t *sock, sizebuf_t *data);
int NET_SendUnreliableMessage(zsocket_t *sock, sizebuf_t *data);
bool NET_CanSendReliable(zsocket_t *sock);
int NET_SendToAll(sizebuf_t *data, int blocktime);
void NET_CloseSocket(zsocket_t *sock);
double NET_UpdateTime(void);
