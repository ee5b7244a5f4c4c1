// The network layer: the pool of connections, dispatch to the net drivers,
// time-outs, scheduled polls and the server search.
#pragma once

#include "core/common.h"
#include "core/sizebuf.h"

struct cvar_t;

constexpr int NET_NAMELEN = 64;
constexpr int NET_DATAGRAMSIZE = 1024;       // payload of one fragment or unreliable datagram
constexpr int NET_HEADERSIZE = 8;
constexpr int NET_PACKETSIZE = NET_HEADERSIZE + NET_DATAGRAMSIZE;
constexpr int NET_DEFAULT_PORT = 26000;
constexpr int NET_PROTOCOL_VERSION = 3;
constexpr const char *NET_GAMENAME = "ZERAK";

constexpr int MAX_NET_DRIVERS = 2;           // 0 loopback, 1 datagram
constexpr int HOSTCACHESIZE = 8;

// A LAN driver's address record (for UDP: family 2, port and address in network order).
struct netaddr_t {
    int16_t family;
    byte data[14];
};

// One network connection.
struct zsocket_t {
    zsocket_t *next;
    double connect_time;
    double last_message_time;
    double last_send_time;

    int32_t disconnected;
    int32_t can_send;
    int32_t send_next;

    int32_t driver;
    int32_t landriver;
    int32_t lan_socket;
    void *driver_data;   // the peer socket for loopback

    uint32_t ack_sequence;
    uint32_t send_sequence;
    uint32_t unreliable_send_sequence;
    int32_t send_length;
    byte send_buffer[NET_MAXMESSAGE];

    uint32_t receive_sequence;
    uint32_t unreliable_receive_sequence;
    int32_t receive_length;
    byte receive_buffer[NET_MAXMESSAGE];

    netaddr_t addr;
    char address[NET_NAMELEN];
};

struct netdriver_t {
    const char *name;
    int32_t initialized;
    int (*Init)(void);
    void (*Listen)(bool on);
    void (*SearchForHosts)(bool send);
    zsocket_t *(*Connect)(const char *host);
    zsocket_t *(*CheckNewConnections)(void);
    int (*GetMessage)(zsocket_t *sock);
    int (*SendMessage)(zsocket_t *sock, sizebuf_t *data);
    int (*SendUnreliableMessage)(zsocket_t *sock, sizebuf_t *data);
    bool (*CanSendMessage)(zsocket_t *sock);
    bool (*CanSendUnreliableMessage)(zsocket_t *sock);
    void (*Close)(zsocket_t *sock);
    void (*Shutdown)(void);
    int32_t control_sock;
};

struct hostcache_t {
    char name[16];
    char map[16];
    char cname[32];
    int32_t users;
    int32_t maxusers;
    int32_t driver;
    int32_t ldriver;
    netaddr_t addr;
};

struct pollproc_t {
    pollproc_t *next;
    double nexttime;
    void (*procedure)(void *arg);
    void *arg;
};

extern netdriver_t net_drivers[MAX_NET_DRIVERS];
extern int net_numdrivers;
extern int net_driverlevel;

extern double net_time;
// Tests set this to drive the network clock instead of the system timer.
extern double (*net_clock_hook)(void);

extern zsocket_t *net_activesockets;
extern zsocket_t *net_freesockets;
extern int net_numsockets;

extern int net_activeconnections;
extern int net_hostport;
extern int net_defaulthostport;
extern int net_listening;

extern uint32_t net_messages_sent, net_messages_received;
extern uint32_t net_unreliable_sent, net_unreliable_received;

extern int slist_in_progress;
extern int slist_silent;
extern int slist_local;

extern int hostcache_count;
extern hostcache_t hostcache[HOSTCACHESIZE];

extern cvar_t net_messagetimeout;
extern cvar_t hostname;

// Own-address texts of the LAN drivers, shown by menus and at start-up.
extern char my_tcpip_address[NET_NAMELEN];
extern char my_ipx_address[NET_NAMELEN];

// What a failed connect leaves for the LAN menu: the reason text, and whether (and
// how) the menu wants to be shown again. The menu sets the hook.
extern char net_return_reason[32];
extern int net_return_on_error;
extern void (*net_return_menu_hook)(void);

void NET_Init(void);
void NET_Teardown(void);
zsocket_t *NET_OpenConnection(const char *host);
zsocket_t *NET_AcceptNewConnection(void);
int NET_GetMessage(zsocket_t *sock);
int NET_SendMessage(zsocket_t *sock, sizebuf_t *data);
int NET_SendUnreliable(zsocket_t *sock, sizebuf_t *data);
bool NET_CanSendReliable(zsocket_t *sock);
int NET_SendToAll(sizebuf_t *data, double seconds);
void NET_CloseSocket(zsocket_t *sock);
zsocket_t *NET_AllocZSocket(void);
void NET_FreeZSocket(zsocket_t *sock);
void NET_RunPolls(void);
// While a listening server waits for its next frame: control packets are read as they
// come, so that junk cannot fill the system's queue meanwhile.
void NET_ScreenControlRequests(void);
void NET_SchedulePoll(pollproc_t *proc, double delay);
double NET_UpdateTime(void);
void Net_Slist_f(void);

// The search's printing, shared with a failed connect.
void NET_PrintSlistHeader(void);
void NET_PrintSlistEntries(void);
void NET_PrintSlistTrailer(void);
