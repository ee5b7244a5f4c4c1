// The datagram driver: reliable fragments with acknowledgements and sequenced
// unreliable datagrams over the LAN drivers, and the control requests.
#pragma once

#include "net/net.h"

// Flags of word 0 of the 8-byte big-endian header; the low 16 bits are the length.
constexpr uint32_t NETFLAG_LENGTH_MASK = 0x0000ffff;
constexpr uint32_t NETFLAG_DATA = 0x00010000;
constexpr uint32_t NETFLAG_ACK = 0x00020000;
constexpr uint32_t NETFLAG_EOM = 0x00080000;
constexpr uint32_t NETFLAG_UNRELIABLE = 0x00100000;
constexpr uint32_t NETFLAG_CTL = 0x80000000;
constexpr uint32_t NETFLAG_FLAGS_MASK = 0xffff0000;

// Control commands.
constexpr int CCREQ_CONNECT = 1;
constexpr int CCREQ_SERVER_INFO = 2;
constexpr int CCREQ_PLAYER_INFO = 3;
constexpr int CCREQ_RULE_INFO = 4;
constexpr int CCREP_ACCEPT = 129;
constexpr int CCREP_REJECT = 130;
constexpr int CCREP_SERVER_INFO = 131;
constexpr int CCREP_PLAYER_INFO = 132;
constexpr int CCREP_RULE_INFO = 133;

constexpr int MAX_LAN_DRIVERS = 2;   // 0 UDP, 1 IPX

struct landriver_t {
    const char *name;
    int32_t initialized;
    int32_t control_sock;
    int (*Init)(void);
    void (*Shutdown)(void);
    void (*Listen)(bool on);
    int (*OpenSocket)(int port);
    int (*CloseSocket)(int sock);
    int (*Connect)(int sock, netaddr_t *addr);
    int (*CheckNewConnections)(void);
    int (*Read)(int sock, byte *buf, int len, netaddr_t *addr);
    int (*Write)(int sock, const byte *buf, int len, const netaddr_t *addr);
    int (*Broadcast)(int sock, const byte *buf, int len);
    const char *(*AddrToString)(const netaddr_t *addr);
    int (*StringToAddr)(const char *text, netaddr_t *addr);
    int (*GetSocketAddr)(int sock, netaddr_t *addr);
    int (*GetNameFromAddr)(const netaddr_t *addr, char *name);
    int (*GetAddrFromName)(const char *name, netaddr_t *addr);
    int (*AddrCompare)(const netaddr_t *a, const netaddr_t *b);
    int (*GetSocketPort)(const netaddr_t *addr);
    int (*SetSocketPort)(netaddr_t *addr, int port);
};

extern landriver_t net_landrivers[MAX_LAN_DRIVERS];
extern int net_numlandrivers;
extern int net_landriverlevel;

extern uint32_t packets_sent, packets_resent, packets_received;
extern uint32_t received_duplicate_count, short_packet_count, dropped_datagrams;

int Datagram_Startup(void);
void Datagram_SetListen(bool on);
void Datagram_SearchHosts(bool send);
zsocket_t *Datagram_OpenConnection(const char *host);
zsocket_t *Datagram_AcceptConnections(void);
// Between server frames: reads what waits at the control sockets, drops junk and keeps
// requests for the next frame's accepts.
void Datagram_ScreenControlRequests(void);
int Datagram_ReadMessage(zsocket_t *sock);
int Datagram_SendReliable(zsocket_t *sock, sizebuf_t *data);
int Datagram_SendUnreliable(zsocket_t *sock, sizebuf_t *data);
bool Datagram_CanSendReliable(zsocket_t *sock);
bool Datagram_CanSendUnreliable(zsocket_t *sock);
void Datagram_CloseSocket(zsocket_t *sock);
void Datagram_Teardown(void);

// Checks word 0 of a control packet of the given received length.
bool Datagram_IsControlHeader(uint32_t word0, int received);
