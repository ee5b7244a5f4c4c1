// The UDP LAN driver: non-blocking IPv4 sockets through our sockets layer, the
// own address, address texts and name lookups.
#include "net/net_udp.h"

#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/sys.h"
#include "platform/sockets.h"

// Drives UDP sockets for the network layer and turns addresses between three forms: the socket
// layer's native pair, a byte record and text. WINS_Init starts the socket layer, settles the host
// name and own address, and opens the control socket that it returns; WINS_Listen opens and closes
// a second socket on the game port. Incoming datagrams are noticed by WINS_PollAccept and fetched
// by WINS_Read, while WINS_Broadcast sends through WINS_Write. The own address is shared state:
// unless "-ip" gave it, it stays 0 until a caller needs it and WINS_ResolveLocalAddress looks it
// up.
constexpr int16_t AF_INET_FAMILY = 2;
constexpr int LOOKUP_TIMEOUT_MS = 2000;   // the own-address lookup gives up after 2.0 s

uint32_t wins_my_addr;   // network order; 0 while "any"
int wins_controlsock = -1;
int wins_acceptsock = -1;
char my_tcpip_address[NET_NAMELEN];

static bool wins_ip_given;      // "-ip": every socket binds to that address
static int wins_broadcastsock = -1;
static netaddr_t wins_broadcastaddr;
// Counts successful WINS_Init start-ups not yet released, so that only the last release cleans up
// the socket layer.
static int wins_startups;

// Takes ip in host order and stores port and address high byte first, whatever the machine's byte
// order. Port 27001 is 0x6979, so data[0] becomes 0x69 and data[1] 0x79. The fill keeps the unused
// bytes of the record at zero.
void WINS_MakeAddr(netaddr_t *addr, uint32_t ip, int port) {
    Mem_Fill(addr, 0, sizeof(*addr));
    addr->family = AF_INET_FAMILY;
    addr->data[0] = (byte)((port >> 8) & 0xff);
    addr->data[1] = (byte)(port & 0xff);
    addr->data[2] = (byte)(ip >> 24);
    addr->data[3] = (byte)(ip >> 16);
    addr->data[4] = (byte)(ip >> 8);
    addr->data[5] = (byte)ip;
}

uint32_t WINS_AddrIP(const netaddr_t *addr) {
    return ((uint32_t)addr->data[2] << 24) | ((uint32_t)addr->data[3] << 16) | ((uint32_t)addr->data[4] << 8) |
           (uint32_t)addr->data[5];
}

static void WINS_FromPlat(const plat_inaddr_t *in, netaddr_t *out) {
    WINS_MakeAddr(out, Plat_NetToHostLong(in->addr_be), Plat_NetToHostShort(in->port_be));
}

// The record is decoded to host order first, then swapped for the socket layer; WINS_FromPlat is
// the exact reverse.
static void WINS_ToPlat(const netaddr_t *in, plat_inaddr_t *out) {
    out->addr_be = Plat_HostToNetLong(WINS_AddrIP(in));
    out->port_be = Plat_HostToNetShort((uint16_t)WINS_GetPort(in));
}

// The test for a positive count makes a release without a matching start-up do nothing.
static void WINS_ReleaseUse(void) {
    if (wins_startups > 0 && --wins_startups == 0) Plat_SockCleanup();
}

// A name made only of digits and dots is kept whole, since cutting an address at its first dot
// would leave a meaningless number. Other names end at the first dot or after 15 characters, so
// "gamebox.lan" gives "gamebox". The result is then cut to fit; size must be at least 1 for the
// terminator.
void WINS_NameFromMachine(const char *machine, char *out, int size) {
    bool numeric = true;
    for (const char *p = machine; *p; p++)
        if ((*p < '0' || *p > '9') && *p != '.') numeric = false;
    int cut = Str_Length(machine);
    if (!numeric) {
        int i = 0;
        while (i < 15 && machine[i] && machine[i] != '.') i++;
        cut = i;
    }
    if (cut > size - 1) cut = size - 1;
    Mem_Copy(out, machine, (size_t)cut);
    out[cut] = 0;
}

// While the own address is looked up the window keeps answering.
static void WINS_BlockingHook(void) {
    if (host_ready && !sys_dedicated) Sys_PumpMessages();
}

// Does nothing once an address is known, which also keeps one given by "-ip". A failed lookup
// leaves the address at 0, so the next caller tries again and may wait for the timeout again.
// Success updates the number and its text together.
void WINS_ResolveLocalAddress(void) {
    if (wins_my_addr != 0) return;
    char machine[256];
    if (Plat_SockHostName(machine, sizeof(machine)) != 0) return;
    uint32_t found = 0;
    if (!Plat_SockLookupNameTimed(machine, &found, LOOKUP_TIMEOUT_MS, WINS_BlockingHook)) return;
    // the machine's name often names a loopback address here; announce a real one
    if ((Plat_NetToHostLong(found) >> 24) == 127) {
        uint32_t iface = 0;
        // If no interface address is found, the loopback address stays in use.
        if (Plat_SockInterfaceAddr(&iface)) found = iface;
    }
    wins_my_addr = found;
    uint32_t ip = Plat_NetToHostLong(found);
    Com_sprintf(my_tcpip_address, sizeof(my_tcpip_address), "%d.%d.%d.%d", (int)(ip >> 24) & 0xff,
                (int)(ip >> 16) & 0xff, (int)(ip >> 8) & 0xff, (int)ip & 0xff);
}

int WINS_Init(void) {
    if (!Plat_SockLoad()) {
        Con_QuietMessage("Failed to load winsock.dll\n");
        return -1;
    }
    if (COM_ArgIndex("-noudp")) return -1;

    // Only the first use starts the socket layer; from the increment below on, each failing return
    // has to release that use.
    if (wins_startups == 0 && Plat_SockStartup() != 0) {
        Con_Message("Winsock initialization failed.\n");
        return -1;
    }
    wins_startups++;

    char machine[256];
    if (Plat_SockHostName(machine, sizeof(machine)) != 0) {
        Con_DevMessage("Winsock TCP/IP Initialization failed.\n");
        WINS_ReleaseUse();
        return -1;
    }
    machine[sizeof(machine) - 1] = 0;
    // Only the placeholder name is replaced, so a host name set earlier survives.
    if (hostname.string && !Str_Compare(hostname.string, "UNNAMED")) {
        char name[256];
        WINS_NameFromMachine(machine, name, sizeof(name));
        Cvar_Set("hostname", name);
    }

    int i = COM_ArgIndex("-ip");
    if (i) {
        // The last argument has no value after it, so arg_list[i + 1] must not be read there.
        if (i >= arg_count - 1) Sys_Fatal("NET_Init: you must specify an IP address after -ip");
        uint32_t addr = 0;
        if (!Plat_SockParseDotted(arg_list[i + 1], &addr)) Sys_Fatal("%s is not a valid IP address", arg_list[i + 1]);
        wins_my_addr = addr;
        wins_ip_given = true;
        Str_CopyBounded(my_tcpip_address, arg_list[i + 1], sizeof(my_tcpip_address));
    } else {
        wins_my_addr = 0;
        wins_ip_given = false;
        Str_CopyBounded(my_tcpip_address, "INADDR_ANY", sizeof(my_tcpip_address));
    }

    // Port 0 lets the system pick a free port. This has to follow the "-ip" handling, because
    // WINS_OpenSocket reads wins_ip_given and wins_my_addr for its bind address.
    wins_controlsock = WINS_OpenSocket(0);
    if (wins_controlsock == -1) {
        Con_Message("WINS_Init: Unable to open control socket\n");
        WINS_ReleaseUse();
        return -1;
    }

    WINS_MakeAddr(&wins_broadcastaddr, 0xffffffffu, net_hostport);
    Con_Message("Winsock TCP/IP Initialized\n");
    return wins_controlsock;
}

void WINS_Teardown(void) {
    // Both sockets are closed before the use is released, as that release may shut the socket
    // layer down.
    WINS_Listen(false);
    if (wins_controlsock != -1) WINS_CloseSocket(wins_controlsock);
    wins_controlsock = -1;
    WINS_ReleaseUse();
}

// Repeated calls with the same value change nothing: the handle itself, -1 when closed, records
// the state.
void WINS_Listen(bool on) {
    if (on) {
        if (wins_acceptsock != -1) return;
        WINS_ResolveLocalAddress();
        wins_acceptsock = WINS_OpenSocket(net_hostport);
        if (wins_acceptsock == -1) Sys_Fatal("WINS_Listen: Unable to open accept socket\n");
        return;
    }
    if (wins_acceptsock == -1) return;
    WINS_CloseSocket(wins_acceptsock);
    wins_acceptsock = -1;
}

// Returns -1 only when the socket can't be created or made non-blocking; a failed bind, such as a
// port already taken, ends in Sys_Fatal.
int WINS_OpenSocket(int port) {
    int sock = Plat_SockOpen();
    if (sock == -1) return -1;
    if (Plat_SockSetNonBlocking(sock) == -1) {
        Plat_SockClose(sock);
        return -1;
    }
    // the wildcard unless "-ip" names an address, so that broadcasts arrive
    netaddr_t bindaddr;
    WINS_MakeAddr(&bindaddr, wins_ip_given ? Plat_NetToHostLong(wins_my_addr) : 0, port);
    plat_inaddr_t native;
    WINS_ToPlat(&bindaddr, &native);
    if (Plat_SockBind(sock, &native) == 0) return sock;
    Plat_SockClose(sock);
    Sys_Fatal("Unable to bind to %s", WINS_AddrToText(&bindaddr));
}

int WINS_CloseSocket(int sock) {
    // Frees the broadcast role; otherwise the next socket to broadcast would run into the fatal
    // check in WINS_Broadcast.
    if (sock == wins_broadcastsock) wins_broadcastsock = -1;
    return Plat_SockClose(sock);
}

// UDP needs no connection set-up, so this reports success at once.
int WINS_Connect(int, netaddr_t *) { return 0; }

// Peeks, leaving the datagram queued for the WINS_Read that follows on the returned socket. The
// contents and the sender are discarded here.
int WINS_PollAccept(void) {
    if (wins_acceptsock == -1) return -1;
    byte peek[4096];
    plat_inaddr_t from;
    // an empty datagram waits too: it must be read off, or it would block the queue
    if (Plat_SockRecvFrom(wins_acceptsock, peek, sizeof(peek), true, &from) >= 0) return wins_acceptsock;
    return -1;
}

int WINS_Read(int sock, byte *buf, int len, netaddr_t *addr) {
    plat_inaddr_t from;
    int got = Plat_SockRecvFrom(sock, buf, len, false, &from);
    if (got == -1) {
        int error = Plat_SockLastError();
        // These are passing conditions, not failures. A refused connection can appear on a UDP
        // read because an earlier send reached a closed port. The caller sees 0, the same as for
        // an empty datagram, and addr is left untouched.
        if (error == PLAT_SOCK_WOULDBLOCK || error == PLAT_SOCK_CONNREFUSED || error == PLAT_SOCK_INTERRUPTED)
            return 0;
        return -1;
    }
    WINS_FromPlat(&from, addr);
    return got;
}

int WINS_Write(int sock, const byte *buf, int len, const netaddr_t *addr) {
    plat_inaddr_t to;
    WINS_ToPlat(addr, &to);
    int sent = Plat_SockSendTo(sock, buf, len, &to);
    if (sent == -1) {
        int error = Plat_SockLastError();
        // A full send buffer counts as 0 bytes sent: the datagram is dropped and not retried here.
        if (error == PLAT_SOCK_WOULDBLOCK || error == PLAT_SOCK_INTERRUPTED) return 0;
        return -1;
    }
    return sent;
}

int WINS_Broadcast(int sock, const byte *buf, int len) {
    // The socket option is set on the first broadcast only; later calls with the same socket go
    // straight to the send.
    if (sock != wins_broadcastsock) {
        if (wins_broadcastsock != -1) Sys_Fatal("Attempted to use multiple broadcasts sockets\n");
        WINS_ResolveLocalAddress();
        if (Plat_SockSetBroadcast(sock) == -1) {
            Con_Message("Unable to make socket broadcast capable\n");
            return -1;
        }
        wins_broadcastsock = sock;
    }
    // the game port of now: the join page may have changed it since start-up
    WINS_MakeAddr(&wins_broadcastaddr, 0xffffffffu, net_hostport);
    return WINS_Write(sock, buf, len, &wins_broadcastaddr);
}

const char *WINS_AddrToText(const netaddr_t *addr) {
    // The longest text, four three-digit parts and a five-digit port, takes 21 characters plus the
    // terminator. The buffer is shared, so each call overwrites the text returned before.
    static char buffer[22];
    uint32_t ip = WINS_AddrIP(addr);
    Com_sprintf(buffer, sizeof(buffer), "%d.%d.%d.%d:%d", (int)(ip >> 24) & 0xff, (int)(ip >> 16) & 0xff,
                (int)(ip >> 8) & 0xff, (int)ip & 0xff, WINS_GetPort(addr));
    return buffer;
}

int WINS_TextToAddr(const char *text, netaddr_t *addr) {
    int a = 0, b = 0, c = 0, d = 0, port = 0;
    // All five fields are required; a text without a port is refused, unlike in
    // WINS_ParsePartialAddr.
    if (sscanf(text, "%d.%d.%d.%d:%d", &a, &b, &c, &d, &port) != 5) return -1;
    uint32_t ip = ((uint32_t)(a & 0xff) << 24) | ((uint32_t)(b & 0xff) << 16) | ((uint32_t)(c & 0xff) << 8) |
                  (uint32_t)(d & 0xff);
    WINS_MakeAddr(addr, ip, port & 0xffff);
    return 0;
}

int WINS_GetSocketAddr(int sock, netaddr_t *addr) {
    plat_inaddr_t native = {0, 0};
    Plat_SockGetName(sock, &native);
    WINS_FromPlat(&native, addr);
    uint32_t ip = WINS_AddrIP(addr);
    // A socket bound to the wildcard reports address 0, which is no use to other machines, so the
    // own address replaces it and the socket's real port is kept.
    if (ip == 0 || ip == 0x7f000001u) WINS_MakeAddr(addr, Plat_NetToHostLong(wins_my_addr), WINS_GetPort(addr));
    return 0;
}

// Falls back to the numeric text when no name is found, so it always returns 0; name must have
// room for NET_NAMELEN bytes.
int WINS_GetNameFromAddr(const netaddr_t *addr, char *name) {
    if (Plat_SockLookupAddr(Plat_HostToNetLong(WINS_AddrIP(addr)), name, NET_NAMELEN)) return 0;
    Str_CopyBounded(name, WINS_AddrToText(addr), NET_NAMELEN);
    return 0;
}

// The parts given replace the low end of the own address, and its high bytes fill the rest. "10.1"
// gives parts 0x0a01 and keep 0xffff0000, so the own first two bytes stay. Without ":port" the
// game port is used.
int WINS_ParsePartialAddr(const char *text, netaddr_t *addr) {
    const char *p = text;
    if (*p == '.') p++;
    uint32_t parts = 0;
    int count = 0;
    for (;;) {
        int digits = 0, value = 0;
        while (*p >= '0' && *p <= '9') {
            // Three digits at most keep value small enough that it can't overflow before the range
            // check.
            if (++digits > 3) return -1;
            value = value * 10 + (*p++ - '0');
        }
        if (digits == 0 || value > 255 || ++count > 4) return -1;
        parts = (parts << 8) | (uint32_t)value;
        if (*p != '.') break;
        p++;
    }
    int port = net_hostport;
    if (*p == ':') {
        p++;
        if (!*p) return -1;
        port = 0;
        for (; *p; p++) {
            if (*p < '0' || *p > '9') return -1;
            port = port * 10 + (*p - '0');
            // Checked after each digit, so a long digit string is refused before port can
            // overflow.
            if (port > 65535) return -1;
        }
    } else if (*p) {
        return -1;
    }
    if (count < 4) WINS_ResolveLocalAddress();
    // Four parts need their own case, because shifting a 32-bit value by 32 is undefined.
    uint32_t keep = count >= 4 ? 0u : (0xffffffffu << (8 * count));
    WINS_MakeAddr(addr, (Plat_NetToHostLong(wins_my_addr) & keep) | parts, port);
    return 0;
}

int WINS_GetAddrFromName(const char *name, netaddr_t *addr) {
    // A leading digit always means a numeric address; such a text is never looked up as a name.
    if (name[0] >= '0' && name[0] <= '9') return WINS_ParsePartialAddr(name, addr);
    uint32_t found = 0;
    if (!Plat_SockLookupName(name, &found)) return -1;
    WINS_MakeAddr(addr, Plat_NetToHostLong(found), net_hostport);
    return 0;
}

// Returns 0 for the same address and port, 1 for the same host on another port, and -1 for
// different hosts or families.
int WINS_AddrCompare(const netaddr_t *a, const netaddr_t *b) {
    if (a->family != b->family) return -1;
    if (WINS_AddrIP(a) != WINS_AddrIP(b)) return -1;
    if (WINS_GetPort(a) != WINS_GetPort(b)) return 1;
    return 0;
}

int WINS_GetPort(const netaddr_t *addr) { return (addr->data[0] << 8) | addr->data[1]; }

int WINS_SetPort(netaddr_t *addr, int port) {
    addr->data[0] = (byte)((port >> 8) & 0xff);
    addr->data[1] = (byte)(port & 0xff);
    return 0;
}
