// The loopback driver: two linked sockets for a client and a server in one program,
// each send a record in the peer's receive buffer.
#pragma once

#include "net/net.h"

int Loop_Startup(void);
void Loop_SetListen(bool on);
void Loop_SearchHosts(bool send);
zsocket_t *Loop_Connect(const char *host);
zsocket_t *Loop_AcceptConnection(void);
int Loop_ReadMessage(zsocket_t *sock);
int Loop_SendMessage(zsocket_t *sock, sizebuf_t *data);
int Loop_SendUnreliable(zsocket_t *sock, sizebuf_t *data);
bool Loop_CanSendReliable(zsocket_t *sock);
bool Loop_CanSendUnreliable(zsocket_t *sock);
void Loop_CloseSocket(zsocket_t *sock);
void Loop_Teardown(void);

extern zsocket_t *loop_client;
extern zsocket_t *loop_server;
