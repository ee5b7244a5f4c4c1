// Our layer in place of the sockets library: non-blocking IPv4 UDP sockets, broadcast,
// host names and lookups over POSIX, with the error codes the network drivers expect.
#pragma once

#include <cstdint>

// Error codes of Plat_SockLastError, numbered as the drivers know them.
constexpr int PLAT_SOCK_NOERROR = 0;
constexpr int PLAT_SOCK_INTERRUPTED = 10004;
constexpr int PLAT_SOCK_WOULDBLOCK = 10035;
constexpr int PLAT_SOCK_CONNREFUSED = 10061;
constexpr int PLAT_SOCK_OTHER = 10000;   // anything else

constexpr int PLAT_SOCK_MAX_DATAGRAM = 65535;

// An IPv4 address and port, both kept in network byte order.
struct plat_inaddr_t {
    uint32_t addr_be;
    uint16_t port_be;
};

// The library itself: loading never fails here; start-up and clean-up are counted.
bool Plat_SockLoad(void);
int Plat_SockStartup(void);     // 0 on success
void Plat_SockCleanup(void);
int Plat_SockLastError(void);   // the code of the last failed call on this thread

int Plat_SockOpen(void);                    // an IPv4 datagram socket, or -1
int Plat_SockSetNonBlocking(int sock);      // 0 on success, -1
int Plat_SockSetBroadcast(int sock);        // 0 on success, -1
int Plat_SockBind(int sock, const plat_inaddr_t *addr);   // 0 on success, -1
// One datagram into buffer (cut to size); the sender in from. With peek the datagram
// stays queued. Returns its length (0 for an empty datagram) or -1.
int Plat_SockRecvFrom(int sock, void *buffer, int size, bool peek, plat_inaddr_t *from);
int Plat_SockSendTo(int sock, const void *data, int length, const plat_inaddr_t *to);
int Plat_SockClose(int sock);
int Plat_SockGetName(int sock, plat_inaddr_t *out);   // getsockname; 0 on success

// The machine's name (0 on success); tests may pose another one through the hook.
int Plat_SockHostName(char *out, int size);
extern int (*plat_sock_hostname_hook)(char *out, int size);

// Name lookups (first IPv4 address). The hook, when set, answers instead of the resolver.
bool Plat_SockLookupName(const char *name, uint32_t *addr_be);
extern bool (*plat_sock_lookup_hook)(const char *name, uint32_t *addr_be);
// The same lookup given up after timeout_ms; pump runs every few milliseconds
// while it waits (a lookup cannot be cancelled, so it runs on a helper thread).
bool Plat_SockLookupNameTimed(const char *name, uint32_t *addr_be, int timeout_ms,
                              void (*pump)(void));
// Reverse lookup: false when the address has no name.
bool Plat_SockLookupAddr(uint32_t addr_be, char *out, int size);
// The first IPv4 address of an interface that is up and not a loopback; false
// when there is none. Tests may pose one through the hook.
bool Plat_SockInterfaceAddr(uint32_t *addr_be);
extern bool (*plat_sock_interface_hook)(uint32_t *addr_be);

// A strict dotted quad; false for anything else.
bool Plat_SockParseDotted(const char *text, uint32_t *addr_be);

uint16_t Plat_HostToNetShort(uint16_t value);
uint16_t Plat_NetToHostShort(uint16_t value);
uint32_t Plat_HostToNetLong(uint32_t value);
uint32_t Plat_NetToHostLong(uint32_t value);
