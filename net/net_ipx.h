// The IPX LAN driver over a userspace IPX of our own (off by default).
#pragma once

#include "net/net.h"

// Gives IPX the same set of operations as the function pointers in landriver_t, with matching
// signatures, so a row of net_landrivers can hold them. Sockets pass as plain ints and addresses
// as netaddr_t, which keeps callers free of any IPX type.
int WIPX_Init(void);
void WIPX_Teardown(void);
void WIPX_Listen(bool on);
int WIPX_OpenSocket(int port);
int WIPX_CloseSocket(int sock);
int WIPX_Connect(int sock, netaddr_t *addr);
int WIPX_PollAccept(void);
int WIPX_Read(int sock, byte *buf, int len, netaddr_t *addr);
int WIPX_Write(int sock, const byte *buf, int len, const netaddr_t *addr);
int WIPX_Broadcast(int sock, const byte *buf, int len);
const char *WIPX_AddrToText(const netaddr_t *addr);
int WIPX_TextToAddr(const char *text, netaddr_t *addr);
int WIPX_GetSocketAddr(int sock, netaddr_t *addr);
int WIPX_GetNameFromAddr(const netaddr_t *addr, char *name);
int WIPX_GetAddrFromName(const char *name, netaddr_t *addr);
int WIPX_AddrCompare(const netaddr_t *a, const netaddr_t *b);
int WIPX_GetPort(const netaddr_t *addr);
int WIPX_SetPort(netaddr_t *addr, int port);
