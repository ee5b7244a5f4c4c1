// The IPX LAN driver over a userspace IPX of our own (off by default).
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "net/net_ipx.h"

char my_ipx_address[NET_NAMELEN];

int WIPX_Init(void) { return -1; }
void WIPX_Teardown(void) {}
void WIPX_Listen(bool on) {}
int WIPX_OpenSocket(int port) { return -1; }
int WIPX_CloseSocket(int sock) { return 0; }
int WIPX_Connect(int sock, netaddr_t *addr) { return 0; }
int WIPX_PollAccept(void) { return -1; }
int WIPX_Read(int sock, byte *buf, int len, netaddr_t *addr) { return -1; }
int WIPX_Write(int sock, const byte *buf, int len, const netaddr_t *addr) { return -1; }
int WIPX_Broadcast(int sock, const byte *buf, int len) { return -1; }
const char *WIPX_AddrToText(const netaddr_t *addr) { return ""; }
int WIPX_TextToAddr(const char *text, netaddr_t *addr) { return -1; }
int WIPX_GetSocketAddr(int sock, netaddr_t *addr) { return -1; }
int WIPX_GetNameFromAddr(const netaddr_t *addr, char *name) { return -1; }
int WIPX_GetAddrFromName(const char *name, netaddr_t *addr) { return -1; }
int WIPX_AddrCompare(const netaddr_t *a, const netaddr_t *b) { return -1; }
int WIPX_GetPort(const netaddr_t *addr) { return 0; }
int WIPX_SetPort(netaddr_t *addr, int port) { return 0; }
