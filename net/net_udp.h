// The UDP LAN driver: non-blocking IPv4 sockets through our sockets layer, the
// own address, address texts and name lookups.
#pragma once

#include "net/net.h"

int WINS_Init(void);
void WINS_Teardown(void);
void WINS_Listen(bool on);
int WINS_OpenSocket(int port);
int WINS_CloseSocket(int sock);
int WINS_Connect(int sock, netaddr_t *addr);
int WINS_PollAccept(void);
int WINS_Read(int sock, byte *buf, int len, netaddr_t *addr);
int WINS_Write(int sock, const byte *buf, int len, const netaddr_t *addr);
int WINS_Broadcast(int sock, const byte *buf, int len);
const char *WINS_AddrToText(const netaddr_t *addr);
int WINS_TextToAddr(const char *text, netaddr_t *addr);
int WINS_GetSocketAddr(int sock, netaddr_t *addr);
int WINS_GetNameFromAddr(const netaddr_t *addr, char *name);
int WINS_GetAddrFromName(const char *name, netaddr_t *addr);
int WINS_AddrCompare(const netaddr_t *a, const netaddr_t *b);
int WINS_GetPort(const netaddr_t *addr);
int WINS_SetPort(netaddr_t *addr, int port);

// Reads a partial address ("5", "10.1", "7:27001") against the own address.
int WINS_ParsePartialAddr(const char *text, netaddr_t *addr);
// Resolves the own address from the machine's name while it is still "any".
void WINS_ResolveLocalAddress(void);
// The hostname cvar's value derived from a machine name.
void WINS_NameFromMachine(const char *machine, char *out, int size);

// Helpers for the 16-byte record of an IPv4 address.
void WINS_MakeAddr(netaddr_t *addr, uint32_t host_order_ip, int port);
uint32_t WINS_AddrIP(const netaddr_t *addr);   // host order

extern uint32_t wins_my_addr;   // network order; 0 while "any"
extern int wins_controlsock;
extern int wins_acceptsock;
