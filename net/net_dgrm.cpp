// The datagram driver: reliable fragments with acknowledgements and sequenced
// unreliable datagrams over the LAN drivers, and the control requests.
#include "net/net_dgrm.h"

#include <cstring>

#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "net/net_ipx.h"
#include "net/net_udp.h"
#include "platform/sys.h"
#include "render/render.h"
#include "server/progs.h"
#include "server/server.h"

constexpr double RESEND_SECONDS = 1.0;          // an unacknowledged fragment goes again
// A host that stays silent costs three rounds of 2.5 seconds, so about 7.5 seconds, on each LAN
// driver that is tried.
constexpr double CONNECT_ROUND_SECONDS = 2.5;
constexpr int CONNECT_ROUNDS = 3;
// At 0.1 seconds between polls, "test" gathers replies for about 2 seconds. "test2" keeps no such
// count.
constexpr int TEST_POLLS = 20;
// Control requests are served for up to this long in one round of accepts (one server
// frame): every waiting request is read, junk included, so a flood at the port cannot keep
// a real one in the system's queue until it overflows, and the frame still goes on.
constexpr double CONTROL_SECONDS_PER_ROUND = 0.010;
// Between frames the server reads the control socket as packets come: junk is dropped at
// once, and requests wait in a short queue for the next frame. So a flood at the port
// never fills the system's queue, where it would crowd a real request out.
constexpr int CONTROL_QUEUE_LENGTH = 32;
constexpr int CONTROL_QUEUED_BYTES = 256;         // every request of ours is far shorter
constexpr double CONTROL_SCREEN_SECONDS = 0.001;  // one pass of screening at the most

// A screened request with all that is needed to serve it later. The reply must leave by the socket
// the request came to, so acceptsock is kept along with the sender's address.
struct control_request_t {
    int32_t acceptsock;
    int32_t length;
    netaddr_t from;
    byte data[CONTROL_QUEUED_BYTES];
};
// A ring: head is the oldest request and the next free slot is (head + count) modulo the length.
// Setting count to 0 empties it, wherever head stands.
struct control_queue_t {
    control_request_t requests[CONTROL_QUEUE_LENGTH];
    int32_t head;
    int32_t count;
};
// One queue per LAN driver, under the same index as net_landrivers.
static control_queue_t control_queues[MAX_LAN_DRIVERS];
// Packets one read of a socket takes at the most: a flood at a socket leaves the rest
// queued (or dropped by the system) rather than holding the caller.
constexpr int PACKETS_PER_READ = 128;

// The index in this table is what sockets, host cache entries and running tests store as their LAN
// driver, so the order must stay fixed while any of them exist.
landriver_t net_landrivers[MAX_LAN_DRIVERS] = {
    {"Winsock TCPIP", 0, 0, WINS_Init, WINS_Teardown, WINS_Listen, WINS_OpenSocket, WINS_CloseSocket,
     WINS_Connect, WINS_PollAccept, WINS_Read, WINS_Write, WINS_Broadcast, WINS_AddrToText, WINS_TextToAddr,
     WINS_GetSocketAddr, WINS_GetNameFromAddr, WINS_GetAddrFromName, WINS_AddrCompare, WINS_GetPort,
     WINS_SetPort},
    {"Winsock IPX", 0, 0, WIPX_Init, WIPX_Teardown, WIPX_Listen, WIPX_OpenSocket, WIPX_CloseSocket,
     WIPX_Connect, WIPX_PollAccept, WIPX_Read, WIPX_Write, WIPX_Broadcast, WIPX_AddrToText, WIPX_TextToAddr,
     WIPX_GetSocketAddr, WIPX_GetNameFromAddr, WIPX_GetAddrFromName, WIPX_AddrCompare, WIPX_GetPort,
     WIPX_SetPort},
};
int net_numlandrivers = MAX_LAN_DRIVERS;
// Shared state rather than a mere loop counter: the loops below leave it at the driver being
// served, and Control_Dequeue, Control_Connect and the host search read it from here. Set it
// before calling any of them.
int net_landriverlevel;

// packets_sent counts first sends of fragments and unreliable datagrams; resends have their own
// counter. Acknowledgements and control packets we send are not counted, while packets_received
// does include the acknowledgements that come in.
uint32_t packets_sent, packets_resent, packets_received;
uint32_t received_duplicate_count, short_packet_count, dropped_datagrams;

char net_return_reason[32];
int net_return_on_error;
void (*net_return_menu_hook)(void) = nullptr;

// The driver's own index, kept from start-up. The console commands run later, when net_driverlevel
// need not stand at this driver, and compare cache entries against this copy.
static int datagram_driver_level;

// One buffer for every packet sent and one for every packet read on a connection.
static byte send_packet[NET_PACKETSIZE];
// A payload is read in place here, so it must be copied out before the next Read overwrites it.
static byte read_packet[NET_PACKETSIZE];

// One running "test" or "test2", with a socket of its own. The sock, landriver and addr fields
// mean something only while in_progress is set; polls is used by "test" alone.
struct test_state_t {
    bool in_progress;
    int sock;
    int landriver;
    int polls;
    netaddr_t addr;
};
static test_state_t test_state;
static test_state_t test2_state;
static void Datagram_PollPlayerInfo(void *arg);
static void Datagram_PollRuleInfo(void *arg);
// The poll record holds its own list link, so it can wait in the schedule only once. The
// in_progress flag keeps a second start of the command from scheduling it again.
static pollproc_t test_poll_proc = {nullptr, 0.0, Datagram_PollPlayerInfo, nullptr};
static pollproc_t test2_poll_proc = {nullptr, 0.0, Datagram_PollRuleInfo, nullptr};

// Most significant byte first, whatever the machine's own order: 0x01020304 is stored as 01 02 03
// 04. Packet headers and sequence numbers go through this pair, not through the message functions.
static void Put_BigLong(byte *p, uint32_t value) {
    p[0] = (byte)(value >> 24);
    p[1] = (byte)(value >> 16);
    p[2] = (byte)(value >> 8);
    p[3] = (byte)value;
}

static uint32_t Get_BigLong(const byte *p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

// The length in the header must equal the bytes received: a header that says 12 passes only with
// 12 received. Datagram_ReadMessage is laxer with connection packets and lets extra bytes at the
// end pass.
bool Datagram_IsControlHeader(uint32_t word0, int received) {
    if (word0 == 0xffffffffu) return false;
    if ((word0 & NETFLAG_FLAGS_MASK) != NETFLAG_CTL) return false;
    return (int)(word0 & NETFLAG_LENGTH_MASK) == received;
}

// Control packets are built in net_msgbuf: word 0 is written when the packet is done.
static void Control_Begin(int command) {
    SZ_Reset(&net_msgbuf);
    // Holds the place of the header until the length is known; the command is therefore the byte
    // at offset 4, where Datagram_ScreenControlRequests looks for it.
    Msg_PutLong(&net_msgbuf, 0);
    Msg_PutByte(&net_msgbuf, command);
}

static void Control_End(void) {
    // The length counts the header too: a player request is 4 bytes of header, the command and the
    // player's number, so 6.
    Put_BigLong(net_msgbuf.data, NETFLAG_CTL | ((uint32_t)net_msgbuf.cursize & NETFLAG_LENGTH_MASK));
}

// The result of Write is not looked at: a lost control packet is made good, if at all, by the
// asker asking again. net_msgbuf is empty afterwards, so a request must be built anew for each
// send.
static void Control_Send(landriver_t *lan, int sock, const netaddr_t *to) {
    Control_End();
    lan->Write(sock, net_msgbuf.data, net_msgbuf.cursize, to);
    SZ_Reset(&net_msgbuf);
}

// Takes a received control packet of the given length into the read cursor; false
// when it is too short or its header is not a control header.
static bool Control_Take(int length) {
    // This also catches 0 and -1 from Read, so callers may pass its result straight in.
    if (length < 4) return false;
    net_msgbuf.cursize = length;
    Msg_RewindRead();
    if (!Datagram_IsControlHeader(Get_BigLong(net_msgbuf.data), length)) return false;
    // Steps over the header, which was checked in network order above, so the caller's next
    // Msg_GetByte yields the command.
    Msg_GetLong();
    return true;
}

// Connecting blocks the main loop, so its progress messages would not be seen without an explicit
// redraw. A dedicated server has no screen to draw.
static void Datagram_RefreshScreen(void) {
    if (!sys_dedicated) SCR_RefreshScreen();
}

// ---- reliable and unreliable messages ----

// Sends the front fragment of the reliable message under the sequence number and counts
// it; -1 when the driver could not send.
static int Datagram_SendFragment(zsocket_t *sock, uint32_t sequence, uint32_t *counter) {
    // The fragment to send always starts at the front of send_buffer, because Datagram_TakeAck
    // moves the rest down. A message of 2500 bytes goes as 1024, 1024 and 452, and only the last
    // carries the end mark; one of exactly 1024 goes as a single fragment with the mark.
    int length = sock->send_length;
    uint32_t eom = NETFLAG_EOM;
    if (length > NET_DATAGRAMSIZE) {
        length = NET_DATAGRAMSIZE;
        eom = 0;
    }
    int packet_length = NET_HEADERSIZE + length;
    Put_BigLong(send_packet, (uint32_t)packet_length | NETFLAG_DATA | eom);
    Put_BigLong(send_packet + 4, sequence);
    Mem_Copy(send_packet + NET_HEADERSIZE, sock->send_buffer, (size_t)length);
    if (net_landrivers[sock->landriver].Write(sock->lan_socket, send_packet, packet_length, &sock->addr) == -1)
        return -1;
    // Set only after a successful write, so after a failure the resend check in
    // Datagram_ReadMessage still counts from the last packet that went out.
    sock->last_send_time = net_time;
    (*counter)++;
    return 1;
}

// Call this only when Datagram_CanSendReliable agrees: while can_send is 0, send_buffer holds the
// unacknowledged rest of the message before, and this copy replaces it. An empty message is
// allowed and goes out as a header with the end mark.
int Datagram_SendReliable(zsocket_t *sock, sizebuf_t *data) {
    if (data->cursize < 0 || data->cursize > NET_MAXMESSAGE) return -1;
    Mem_Copy(sock->send_buffer, data->data, (size_t)data->cursize);
    sock->send_length = data->cursize;
    // The number is taken before sending, so the fragment in flight is send_sequence - 1.
    // Datagram_ResendFragment and Datagram_TakeAck both rely on that.
    uint32_t sequence = sock->send_sequence++;
    // Stays 0 until the last fragment is acknowledged, so one reliable message is under way at a
    // time.
    sock->can_send = 0;
    return Datagram_SendFragment(sock, sequence, &packets_sent);
}

// Sends what Datagram_TakeAck has moved to the front of the buffer. It is new data, so it takes a
// new sequence number, unlike a resend.
static int Datagram_SendNextFragment(zsocket_t *sock) {
    uint32_t sequence = sock->send_sequence++;
    sock->send_next = 0;
    return Datagram_SendFragment(sock, sequence, &packets_sent);
}

// Goes out under the old number, so a receiver that got the fragment but whose acknowledgement was
// lost sees a repeat and does not add the data twice.
static int Datagram_ResendFragment(zsocket_t *sock) {
    sock->send_next = 0;
    return Datagram_SendFragment(sock, sock->send_sequence - 1, &packets_resent);
}

bool Datagram_CanSendReliable(zsocket_t *sock) {
    // This query may itself send: a fragment left pending goes out here, so a caller that only
    // asks still keeps a long message moving.
    if (sock->send_next) Datagram_SendNextFragment(sock);
    return sock->can_send != 0;
}

// Unreliable datagrams wait for no acknowledgement, so nothing ever has to drain first.
bool Datagram_CanSendUnreliable(zsocket_t *) { return true; }

int Datagram_SendUnreliable(zsocket_t *sock, sizebuf_t *data) {
    // one datagram carries at most one fragment's payload
    if (data->cursize < 0 || data->cursize > NET_DATAGRAMSIZE) return 0;
    int packet_length = NET_HEADERSIZE + data->cursize;
    Put_BigLong(send_packet, (uint32_t)packet_length | NETFLAG_UNRELIABLE);
    // The number is used up even when the write fails; the receiver then sees a gap and counts the
    // datagram as dropped.
    Put_BigLong(send_packet + 4, sock->unreliable_send_sequence++);
    Mem_Copy(send_packet + NET_HEADERSIZE, data->data, (size_t)data->cursize);
    if (net_landrivers[sock->landriver].Write(sock->lan_socket, send_packet, packet_length, &sock->addr) == -1)
        return -1;
    packets_sent++;
    return 1;
}

// Only the fragment in flight can be acknowledged, and only once. With fragment 5 out,
// send_sequence is 6 and ack_sequence 5; the first ACK 5 raises ack_sequence to 6. A second ACK 5
// passes the first test but not the second, so it cannot shift the buffer again.
static void Datagram_TakeAck(zsocket_t *sock, uint32_t sequence) {
    if (sequence != sock->send_sequence - 1) {
        Con_DevMessage("Stale ACK received\n");
        return;
    }
    if (sequence != sock->ack_sequence) {
        Con_DevMessage("Duplicate ACK received\n");
        return;
    }
    sock->ack_sequence++;
    if (sock->ack_sequence != sock->send_sequence) Con_DevMessage("ack sequencing error\n");
    // A whole fragment is taken off even when the last was shorter: 2500 becomes 1476, then 452,
    // then -572. Zero or less means that everything has arrived, and the length is put back to 0.
    sock->send_length -= NET_DATAGRAMSIZE;
    if (sock->send_length > 0) {
        // The two ranges overlap when more than one fragment is left, hence memmove.
        memmove(sock->send_buffer, sock->send_buffer + NET_DATAGRAMSIZE, (size_t)sock->send_length);
        // The next fragment is only marked here; it goes out at the end of Datagram_ReadMessage or
        // from Datagram_CanSendReliable.
        sock->send_next = 1;
    } else {
        sock->send_length = 0;
        sock->can_send = 1;
    }
}

// Delivers at most one message per call, in net_msgbuf: 1 for a reliable one, 2 for an unreliable
// one, 0 for none and -1 when the connection is to be given up. Acknowledgements and fragments of
// unfinished messages are handled on the way and deliver nothing.
int Datagram_ReadMessage(zsocket_t *sock) {
    landriver_t *lan = &net_landrivers[sock->landriver];
    // Runs on net_time, which is not refreshed here. Resending depends on this function being
    // called: there is no timer of its own.
    if (!sock->can_send && net_time - sock->last_send_time > RESEND_SECONDS) Datagram_ResendFragment(sock);

    int result = 0;
    for (int packets = 0; packets < PACKETS_PER_READ; packets++) {
        netaddr_t from;
        int length = lan->Read(sock->lan_socket, read_packet, NET_PACKETSIZE, &from);
        if (length == 0) break;
        if (length == -1) {
            Con_Message("Read error\n");
            return -1;
        }
        // Packets from other addresses are skipped but still count towards PACKETS_PER_READ, so
        // strangers cannot keep the loop going.
        if (lan->AddrCompare(&from, &sock->addr) != 0) continue;
        if (length < NET_HEADERSIZE) {
            short_packet_count++;
            continue;
        }
        uint32_t word0 = Get_BigLong(read_packet);
        int packet_length = (int)(word0 & NETFLAG_LENGTH_MASK);
        uint32_t flags = word0 & NETFLAG_FLAGS_MASK;
        // A header that claims more than was received would make the code below read bytes left in
        // read_packet by an earlier packet.
        if (packet_length < NET_HEADERSIZE || packet_length > length) {
            short_packet_count++;
            continue;
        }
        // A control packet has its command where connection packets have their sequence number, so
        // it cannot be read any further here.
        if (flags & NETFLAG_CTL) continue;
        packets_received++;
        uint32_t sequence = Get_BigLong(read_packet + 4);
        const byte *payload = read_packet + NET_HEADERSIZE;
        int payload_length = packet_length - NET_HEADERSIZE;

        if (flags & NETFLAG_UNRELIABLE) {
            // Datagrams are never delivered out of order. An old one ends this read with nothing,
            // and whatever lies behind it waits for the next call.
            if (sequence < sock->unreliable_receive_sequence) {
                Con_DevMessage("Got a stale datagram\n");
                result = 0;
                break;
            }
            if (sequence != sock->unreliable_receive_sequence) {
                // If 10 was expected and 13 comes, the gap is 3: 10, 11 and 12 count as dropped,
                // and 14 is expected next. They may still arrive, but are then stale.
                uint32_t gap = sequence - sock->unreliable_receive_sequence;
                dropped_datagrams += gap;
                Con_DevMessage("Dropped %u datagram(s)\n", gap);
            }
            sock->unreliable_receive_sequence = sequence + 1;
            SZ_Reset(&net_msgbuf);
            SZ_Append(&net_msgbuf, payload, payload_length);
            result = 2;
            break;
        }

        if (flags & NETFLAG_ACK) {
            Datagram_TakeAck(sock, sequence);
            continue;
        }

        if (flags & NETFLAG_DATA) {
            // A buffer of its own, so building the acknowledgement leaves both the payload in
            // read_packet and send_packet alone.
            byte ack[NET_HEADERSIZE];
            Put_BigLong(ack, NET_HEADERSIZE | NETFLAG_ACK);
            Put_BigLong(ack + 4, sequence);
            // Acknowledged before the check for repeats: a repeat often means that our first
            // acknowledgement was lost, and without another one the sender would go on resending
            // the same fragment and never move on.
            lan->Write(sock->lan_socket, ack, NET_HEADERSIZE, &from);

            // The sender has one fragment out at a time, so any other number is a repeat of one
            // already taken, not one that came early.
            if (sequence != sock->receive_sequence) {
                received_duplicate_count++;
                continue;
            }
            // Counted for each new fragment, not for each message, to stay in step with the
            // sender's send_sequence.
            sock->receive_sequence++;
            // a message never grows past the receive buffer: the connection is dropped
            if ((int64_t)sock->receive_length + payload_length > NET_MAXMESSAGE) return -1;
            // The last fragment is joined straight to the stored ones in net_msgbuf. For 2500
            // bytes, receive_length is 2048 by now and the final 452 never enter receive_buffer.
            if (flags & NETFLAG_EOM) {
                SZ_Reset(&net_msgbuf);
                SZ_Append(&net_msgbuf, sock->receive_buffer, sock->receive_length);
                SZ_Append(&net_msgbuf, payload, payload_length);
                sock->receive_length = 0;
                result = 1;
                break;
            }
            // Fragments are stored back to back, and result stays 0 until the one with the end
            // mark comes, perhaps in a later call.
            Mem_Copy(sock->receive_buffer + sock->receive_length, payload, (size_t)payload_length);
            sock->receive_length += payload_length;
            continue;
        }
    }

    // If an acknowledgement freed the way for the next fragment, it goes out in the same call
    // rather than waiting for the next one.
    if (sock->send_next) Datagram_SendNextFragment(sock);
    return result;
}

// Closes the LAN driver's socket only; the zsocket_t is not given back to the pool here.
void Datagram_CloseSocket(zsocket_t *sock) { net_landrivers[sock->landriver].CloseSocket(sock->lan_socket); }

// ---- the server's side of the control requests ----

static void Control_Reject(landriver_t *lan, int sock, const netaddr_t *to, const char *reason) {
    Control_Begin(CCREP_REJECT);
    Msg_PutString(&net_msgbuf, reason);
    Control_Send(lan, sock, to);
}

static void Control_Accept(landriver_t *lan, int sock, const netaddr_t *to, int lan_socket) {
    netaddr_t newaddr;
    // The reply leaves from the accept socket but names the port of the connection's own socket.
    // The client reads that number in Datagram_OpenConnectionOnDriver and sends everything after
    // it there.
    lan->GetSocketAddr(lan_socket, &newaddr);
    Control_Begin(CCREP_ACCEPT);
    Msg_PutLong(&net_msgbuf, lan->GetSocketPort(&newaddr));
    Control_Send(lan, sock, to);
}

static void Control_ServerInfo(landriver_t *lan, int acceptsock, const netaddr_t *from) {
    // Another game's query gets no answer at all. The version byte in the request is not read: the
    // reply states our version, and the searcher marks a host whose version differs.
    if (Str_Compare(Msg_GetString(), NET_GAMENAME)) return;
    netaddr_t own;
    lan->GetSocketAddr(acceptsock, &own);
    Control_Begin(CCREP_SERVER_INFO);
    // The order of these fields must match the reads in Datagram_SearchHostsOnDriver: address,
    // host name, map, players, limit, version.
    Msg_PutString(&net_msgbuf, lan->AddrToString(&own));
    Msg_PutString(&net_msgbuf, hostname.string);
    Msg_PutString(&net_msgbuf, server.name);
    Msg_PutByte(&net_msgbuf, net_activeconnections);
    Msg_PutByte(&net_msgbuf, server_static.maxclients);
    Msg_PutByte(&net_msgbuf, NET_PROTOCOL_VERSION);
    Control_Send(lan, acceptsock, from);
}

// The player's frags, from its entity.
static int32_t Datagram_ClientFrags(const client_t *client) {
    // A client may be counted as active with no entity to read yet; it then shows 0 frags.
    if (!client->edict || !client->edict->v) return 0;
    return PR_FloatToInt(client->edict->v->frags);
}

static void Control_PlayerInfo(landriver_t *lan, int acceptsock, const netaddr_t *from) {
    // The number counts active players, not slots: with slots 0 and 2 in use, player 1 is slot 2.
    // A number past the last active player gets no reply.
    int wanted = Msg_GetByte();
    if (msg_read.badread || !server_static.clients) return;
    client_t *found = nullptr;
    int active = 0;
    for (int i = 0; i < server_static.maxclients; i++) {
        client_t *client = &server_static.clients[i];
        if (!client->active) continue;
        if (active == wanted) {
            found = client;
            break;
        }
        active++;
    }
    // The connect time and address come from the socket, so a client without one cannot be
    // reported.
    if (!found || !found->socket) return;
    Control_Begin(CCREP_PLAYER_INFO);
    Msg_PutByte(&net_msgbuf, wanted);
    Msg_PutString(&net_msgbuf, found->name);
    Msg_PutLong(&net_msgbuf, found->colors);
    Msg_PutLong(&net_msgbuf, Datagram_ClientFrags(found));
    // Sent as whole seconds; Datagram_PollPlayerInfo turns them into minutes.
    Msg_PutLong(&net_msgbuf, COM_FloatToInt(net_time - found->socket->connect_time));
    Msg_PutString(&net_msgbuf, found->socket->address);
    Control_Send(lan, acceptsock, from);
}

static void Control_RuleInfo(landriver_t *lan, int acceptsock, const netaddr_t *from) {
    // The server keeps no place in the list between requests: the asker names the last variable it
    // received and gets the next one marked for servers. An empty name starts from the top, and an
    // unknown one gets no answer.
    const char *previous = Msg_GetString();
    cvar_t *var;
    if (*previous) {
        var = Cvar_Lookup(previous);
        if (!var) return;
        var = var->next;
    } else {
        var = cvar_vars;
    }
    while (var && !var->server) var = var->next;
    // When the list is exhausted, the reply still goes out, without name or value; that is how
    // "test2" learns it has reached the end.
    Control_Begin(CCREP_RULE_INFO);
    if (var) {
        Msg_PutString(&net_msgbuf, var->name);
        Msg_PutString(&net_msgbuf, var->string);
    }
    Control_Send(lan, acceptsock, from);
}

static zsocket_t *Control_Connect(landriver_t *lan, int acceptsock, const netaddr_t *from) {
    if (Str_Compare(Msg_GetString(), NET_GAMENAME)) return nullptr;
    // A client of the same game but another version is told why, whereas a request with another
    // game's name is dropped without a reply.
    if (Msg_GetByte() != NET_PROTOCOL_VERSION) {
        Control_Reject(lan, acceptsock, from, "Incompatible version.\n");
        return nullptr;
    }
    // a repeated request (the reply was lost) gets the same port again, however late:
    // one address and port holds one connection, never a slot per request
    for (zsocket_t *s = net_activesockets; s; s = s->next) {
        // Addresses are comparable only within one LAN driver, so sockets of other drivers are
        // passed over before AddrCompare.
        if (s->driver != net_driverlevel) continue;
        if (s->landriver != net_landriverlevel) continue;
        if (lan->AddrCompare(from, &s->addr) != 0) continue;
        Control_Accept(lan, acceptsock, from, s->lan_socket);
        return nullptr;
    }
    // The slot is taken before a system socket is opened, so a full server can say so at no
    // further cost. From here on, each failure must give back whatever was taken so far.
    zsocket_t *sock = NET_AllocZSocket();
    if (!sock) {
        Control_Reject(lan, acceptsock, from, "Server is full.\n");
        return nullptr;
    }
    int newsock = lan->OpenSocket(0);
    // No reply is sent here or on a failed Connect below, so the client takes it as silence and
    // asks again in its next round.
    if (newsock == -1) {
        NET_FreeZSocket(sock);
        return nullptr;
    }
    // Connect takes an address it may write to, while the sender's own address is still needed for
    // the reply.
    netaddr_t peer = *from;
    if (lan->Connect(newsock, &peer) == -1) {
        lan->CloseSocket(newsock);
        NET_FreeZSocket(sock);
        return nullptr;
    }
    sock->lan_socket = newsock;
    sock->landriver = net_landriverlevel;
    // This is the address a repeated request is matched against above, and the one
    // Datagram_ReadMessage accepts packets from.
    sock->addr = peer;
    Str_CopyBounded(sock->address, lan->AddrToString(&peer), sizeof(sock->address));
    Control_Accept(lan, acceptsock, from, newsock);
    return sock;
}

// Only sorts and stores: nothing is answered, and neither net_msgbuf nor net_landriverlevel is
// touched. Datagram_HandleControlRequest serves the stored requests later.
void Datagram_ScreenControlRequests(void) {
    // One deadline for all LAN drivers together, so a busy first driver can use up the whole pass.
    double deadline = Sys_Seconds() + CONTROL_SCREEN_SECONDS;
    for (int l = 0; l < net_numlandrivers; l++) {
        landriver_t *lan = &net_landrivers[l];
        control_queue_t *queue = &control_queues[l];
        if (!lan->initialized) continue;
        while (Sys_Seconds() < deadline) {
            int acceptsock = lan->CheckNewConnections();
            if (acceptsock == -1) break;
            // The spare byte tells a request of exactly 256 bytes from a longer one: a read of 257
            // is too long and is dropped below.
            byte data[CONTROL_QUEUED_BYTES + 1];
            netaddr_t from;
            int length = lan->Read(acceptsock, data, (int)sizeof(data), &from);
            // Five bytes are the header and a command, the least a request can be. Read errors and
            // empty reads fall out here too.
            if (length < 5 || length > CONTROL_QUEUED_BYTES) continue;
            if (!Datagram_IsControlHeader(Get_BigLong(data), length)) continue;
            // Relies on the request codes running without a gap from CCREQ_CONNECT to
            // CCREQ_RULE_INFO; a new request outside that range would be dropped here.
            if (data[4] < CCREQ_CONNECT || data[4] > CCREQ_RULE_INFO) continue;
            // a full queue drops the request, as the system's own queue would
            if (queue->count == CONTROL_QUEUE_LENGTH) continue;
            // The slot wraps round: with head 30 and count 5, the new request goes into (30 + 5) %
            // 32 = 3.
            control_request_t *r = &queue->requests[(queue->head + queue->count) % CONTROL_QUEUE_LENGTH];
            queue->count++;
            r->acceptsock = acceptsock;
            r->length = length;
            r->from = from;
            Mem_Copy(r->data, data, (size_t)length);
        }
    }
}

// The oldest screened request of the current LAN driver into net_msgbuf; false when none.
static bool Control_Dequeue(int *acceptsock, netaddr_t *from, int *length) {
    // Needs net_landriverlevel to be set by the caller, as the accept loop does.
    control_queue_t *queue = &control_queues[net_landriverlevel];
    if (!queue->count) return false;
    const control_request_t *r = &queue->requests[queue->head];
    queue->head = (queue->head + 1) % CONTROL_QUEUE_LENGTH;
    queue->count--;
    *acceptsock = r->acceptsock;
    *from = r->from;
    *length = r->length;
    // Only the bytes are placed; Control_Take sets the buffer's size from the returned length.
    Mem_Copy(net_msgbuf.data, r->data, (size_t)r->length);
    return true;
}

// Serves one waiting control request, a screened one first; false when none waits.
static bool Datagram_HandleControlRequest(zsocket_t **accepted) {
    landriver_t *lan = &net_landrivers[net_landriverlevel];
    SZ_Reset(&net_msgbuf);
    netaddr_t from;
    int acceptsock, length;
    // Screened requests were taken off the socket earlier, so serving them first keeps the order
    // of arrival.
    if (!Control_Dequeue(&acceptsock, &from, &length)) {
        acceptsock = lan->CheckNewConnections();
        if (acceptsock == -1) return false;
        length = lan->Read(acceptsock, net_msgbuf.data, net_msgbuf.maxsize, &from);
    }
    // A bad packet still returns true below: something was read, and more may be waiting behind
    // it. Only an empty queue and a quiet socket return false.
    if (Control_Take(length)) {
        switch (Msg_GetByte()) {
        case CCREQ_SERVER_INFO: Control_ServerInfo(lan, acceptsock, &from); break;
        case CCREQ_PLAYER_INFO: Control_PlayerInfo(lan, acceptsock, &from); break;
        case CCREQ_RULE_INFO: Control_RuleInfo(lan, acceptsock, &from); break;
        // The one request that can hand back a connection. *accepted stays null when the request
        // was refused or was a repeat.
        case CCREQ_CONNECT: *accepted = Control_Connect(lan, acceptsock, &from); break;
        default: break;
        }
    }
    SZ_Reset(&net_msgbuf);
    return true;
}

zsocket_t *Datagram_AcceptConnections(void) {
    // A round lasts until a call finds nothing more to accept; a call that accepts a
    // connection is followed by another in the same round, under the same deadline.
    static bool in_round;
    // Static, like in_round, because a round can span several calls: returning an accepted
    // connection must not buy a fresh 10 milliseconds.
    static double deadline;
    if (!in_round) {
        in_round = true;
        deadline = Sys_Seconds() + CONTROL_SECONDS_PER_ROUND;
    }
    for (net_landriverlevel = 0; net_landriverlevel < net_numlandrivers; net_landriverlevel++) {
        if (!net_landrivers[net_landriverlevel].initialized) continue;
        for (;;) {
            zsocket_t *sock = nullptr;
            if (!Datagram_HandleControlRequest(&sock)) break;
            // Leaves in_round set and net_landriverlevel at the driver that accepted. The next
            // call starts again from driver 0 but keeps the old deadline.
            if (sock) return sock;
            // Checked after a request has been served, so each LAN driver gets at least one
            // through even when an earlier one has used up the time.
            if (Sys_Seconds() > deadline) break;
        }
    }
    in_round = false;
    return nullptr;
}

// ---- the client's connect ----

static void Datagram_ConnectFailed(const char *reason) {
    Con_Message("%s\n", reason);
    Str_CopyBounded(net_return_reason, reason, sizeof(net_return_reason));
}

// Asks one host for a connection and waits for the answer, blocking the caller meanwhile. On
// success the returned socket talks to the port named in the reply; on failure after the socket
// was opened, everything is released at the end and the menu may be called back.
static zsocket_t *Datagram_OpenConnectionOnDriver(const char *host) {
    landriver_t *lan = &net_landrivers[net_landriverlevel];
    netaddr_t sendaddr;
    if (lan->GetAddrFromName(host, &sendaddr) == -1) return nullptr;

    int newsock = lan->OpenSocket(0);
    if (newsock == -1) return nullptr;
    zsocket_t *sock = NET_AllocZSocket();
    if (sock) {
        sock->lan_socket = newsock;
        sock->landriver = net_landriverlevel;
        if (lan->Connect(newsock, &sendaddr) == -1) {
            // Does not return: the path at the end still has to close newsock and bring back the
            // menu.
            NET_FreeZSocket(sock);
            sock = nullptr;
        }
    }
    if (sock) {
        Con_Message("trying...\n");
        Datagram_RefreshScreen();

        int got = 0;
        for (int round = 0; round < CONNECT_ROUNDS; round++) {
            // Built afresh in each round, because Control_Send empties net_msgbuf and the replies
            // are read into the same buffer.
            Control_Begin(CCREQ_CONNECT);
            Msg_PutString(&net_msgbuf, NET_GAMENAME);
            Msg_PutByte(&net_msgbuf, NET_PROTOCOL_VERSION);
            Control_Send(lan, newsock, &sendaddr);

            double start = NET_UpdateTime();
            do {
                netaddr_t readaddr;
                got = lan->Read(newsock, net_msgbuf.data, net_msgbuf.maxsize, &readaddr);
                if (got > 0) {
                    // only a control reply from the host we asked counts
                    if (lan->AddrCompare(&readaddr, &sendaddr) != 0 || !Control_Take(got)) got = 0;
                    // In a do-while loop, continue goes to the condition: a valid reply ends the
                    // wait, while a foreign or malformed packet has set got to 0 and the next one
                    // is read at once, without sleeping.
                    continue;
                }
                if (got == 0) Plat_Sleep(1);
            } while (got == 0 && NET_UpdateTime() - start < CONNECT_ROUND_SECONDS);
            // A read error (-1) leaves the rounds too; only silence is worth another request.
            if (got) break;
            Con_Message("still trying...\n");
            Datagram_RefreshScreen();
        }

        if (got == 0) {
            Datagram_ConnectFailed("No Response");
        } else if (got == -1) {
            Datagram_ConnectFailed("Network Error");
        } else {
            int command = Msg_GetByte();
            if (command == CCREP_REJECT) {
                const char *reason = Msg_GetString();
                // Printed without a line end of its own, because the reasons sent by
                // Control_Reject carry theirs.
                Con_Message("%s", reason);
                Str_CopyBounded(net_return_reason, reason, sizeof(net_return_reason));
            } else if (command == CCREP_ACCEPT) {
                int port = Msg_GetLong();
                if (msg_read.badread) {
                    Datagram_ConnectFailed("Bad Response");
                } else {
                    sock->addr = sendaddr;
                    // Only the port changes: the request went to the server's accept port, and the
                    // game goes on at the port of the socket opened for us.
                    lan->SetSocketPort(&sock->addr, port);
                    lan->GetNameFromAddr(&sendaddr, sock->address);
                    Con_Message("Connection accepted\n");
                    sock->last_message_time = NET_UpdateTime();
                    // The socket was first tied to the accept port; it must now be pointed at the
                    // game port before use.
                    if (lan->Connect(newsock, &sock->addr) != -1) {
                        SZ_Reset(&net_msgbuf);
                        // Cleared on success, so that a later failure unrelated to the menu does
                        // not bring it up.
                        net_return_on_error = 0;
                        return sock;
                    }
                    Datagram_ConnectFailed("Connect to Game failed");
                }
            } else {
                Datagram_ConnectFailed("Bad Response");
            }
        }
        // Every failure after the request comes through here, with its reason already copied to
        // net_return_reason, so the buffer can be emptied.
        SZ_Reset(&net_msgbuf);
        NET_FreeZSocket(sock);
    }
    lan->CloseSocket(newsock);
    if (net_return_on_error) {
        // Called before the flag is cleared, so the hook can still read how the menu wanted to be
        // shown.
        if (net_return_menu_hook) net_return_menu_hook();
        net_return_on_error = 0;
    }
    return nullptr;
}

zsocket_t *Datagram_OpenConnection(const char *host) {
    for (net_landriverlevel = 0; net_landriverlevel < net_numlandrivers; net_landriverlevel++) {
        if (!net_landrivers[net_landriverlevel].initialized) continue;
        // The first LAN driver to get a connection wins; the others are not asked.
        zsocket_t *sock = Datagram_OpenConnectionOnDriver(host);
        if (sock) return sock;
    }
    return nullptr;
}

// ---- the server search ----

// Keeps names in the host cache apart: a digit is appended, or the last one grows.
static void Datagram_MakeNameUnique(int n) {
    char *name = hostcache[n].name;
    // Each pass changes the name and compares it with the whole cache again, as the new name may
    // clash with another entry. The guard bounds the loop.
    for (int guard = 0; guard < 4096; guard++) {
        bool clash = false;
        for (int i = 0; i < hostcache_count && !clash; i++)
            if (i != n && !Str_CompareNoCase(name, hostcache[i].name)) clash = true;
        if (!clash) return;
        int length = Str_Length(name);
        // an empty name has no last character to change
        if (length == 0 || (length <= 14 && (byte)name[length - 1] > '8')) {
            // The field holds 16 bytes, so a digit is appended only up to length 14. "alpha"
            // becomes "alpha0", then "alpha1" and so on up to "alpha9", and after that "alpha90".
            // At 15 characters the last one is raised instead.
            name[length] = '0';
            name[length + 1] = 0;
        } else {
            name[length - 1] = (char)((byte)name[length - 1] + 1);
        }
    }
}

// Our own query answered by our own accept socket.
static bool Datagram_IsOwnReply(landriver_t *lan, const netaddr_t *from, const netaddr_t *control) {
    if (lan->AddrCompare(from, control) == 0) return true;
    if (!net_listening) return false;
    // Our own server answers from the same address but from its accept port, so the port is
    // swapped in before comparing.
    netaddr_t accept = *control;
    lan->SetSocketPort(&accept, net_hostport);
    return lan->AddrCompare(from, &accept) == 0;
}

// With send false nothing is broadcast, and only the replies that have come in since are gathered.
// This lets one query be followed by several collecting passes.
static void Datagram_SearchHostsOnDriver(bool send) {
    landriver_t *lan = &net_landrivers[net_landriverlevel];
    if (send) {
        Control_Begin(CCREQ_SERVER_INFO);
        Msg_PutString(&net_msgbuf, NET_GAMENAME);
        Msg_PutByte(&net_msgbuf, NET_PROTOCOL_VERSION);
        // Broadcast takes no address, so the packet is finished here rather than through
        // Control_Send.
        Control_End();
        lan->Broadcast(lan->control_sock, net_msgbuf.data, net_msgbuf.cursize);
        SZ_Reset(&net_msgbuf);
    }
    netaddr_t control;
    lan->GetSocketAddr(lan->control_sock, &control);

    for (int packets = 0; packets < PACKETS_PER_READ; packets++) {
        netaddr_t from;
        int length = lan->Read(lan->control_sock, net_msgbuf.data, net_msgbuf.maxsize, &from);
        if (length <= 0) break;
        if (length < 4) continue;
        if (Datagram_IsOwnReply(lan, &from, &control)) continue;
        // With the cache full, packets are still read and thrown away, so that they do not stay
        // queued on the control socket.
        if (hostcache_count == HOSTCACHESIZE) continue;
        if (!Control_Take(length)) continue;
        if (Msg_GetByte() != CCREP_SERVER_INFO) continue;

        // the reply names an address; the one it came from is what we can reach
        Msg_GetString();
        int n;
        for (n = 0; n < hostcache_count; n++)
            if (lan->AddrCompare(&from, &hostcache[n].addr) == 0) break;
        // A host that answers more than one broadcast keeps its first entry.
        if (n < hostcache_count) continue;

        // Built aside and copied into the cache only once the whole reply has been read, so a
        // reply that is cut short leaves no half-filled entry.
        hostcache_t entry;
        Mem_Fill(&entry, 0, sizeof(entry));
        Str_CopyBounded(entry.name, Msg_GetString(), sizeof(entry.name));
        Str_CopyBounded(entry.map, Msg_GetString(), sizeof(entry.map));
        entry.users = Msg_GetByte();
        entry.maxusers = Msg_GetByte();
        int protocol = Msg_GetByte();
        if (msg_read.badread) continue;
        if (protocol != NET_PROTOCOL_VERSION) {
            // The name moves one place to the right to make room for the star, so it goes through
            // a copy. 14 characters of it survive: star, 14 characters and the terminator fill the
            // 16 bytes.
            char original[15];
            Str_CopyBounded(original, entry.name, sizeof(original));
            entry.name[0] = '*';
            Str_CopyBounded(entry.name + 1, original, sizeof(entry.name) - 1);
        }
        entry.addr = from;
        entry.driver = net_driverlevel;
        entry.ldriver = net_landriverlevel;
        Str_CopyBounded(entry.cname, lan->AddrToString(&from), sizeof(entry.cname));
        hostcache[n] = entry;
        // Entry n is not counted yet, so it is compared with the earlier entries only; the count
        // goes up once its name is settled.
        Datagram_MakeNameUnique(n);
        hostcache_count++;
    }
    SZ_Reset(&net_msgbuf);
}

void Datagram_SearchHosts(bool send) {
    for (net_landriverlevel = 0; net_landriverlevel < net_numlandrivers; net_landriverlevel++) {
        if (hostcache_count == HOSTCACHESIZE) break;
        if (net_landrivers[net_landriverlevel].initialized) Datagram_SearchHostsOnDriver(send);
    }
}

// ---- "test" and "test2" ----

// Finds the host for a test: a cache entry of this driver, else a name any LAN
// driver resolves. False when nothing does.
static bool Datagram_FindTestHost(const char *host, netaddr_t *addr, int *landriver, int *maxusers) {
    // The cache comes first because it also knows the host's player limit. A name found through a
    // LAN driver leaves *maxusers at the value the caller put in.
    for (int n = 0; n < hostcache_count; n++) {
        if (hostcache[n].driver != datagram_driver_level) continue;
        if (Str_CompareNoCase(host, hostcache[n].name)) continue;
        *landriver = hostcache[n].ldriver;
        *maxusers = hostcache[n].maxusers;
        *addr = hostcache[n].addr;
        return true;
    }
    for (int i = 0; i < net_numlandrivers; i++) {
        if (!net_landrivers[i].initialized) continue;
        if (net_landrivers[i].GetAddrFromName(host, addr) != -1) {
            *landriver = i;
            return true;
        }
    }
    return false;
}

// The caller must not schedule another poll after this: the socket is closed and the state is free
// for the next command.
static void Datagram_EndTest(test_state_t *state) {
    net_landrivers[state->landriver].CloseSocket(state->sock);
    state->in_progress = false;
}

// Starts "test" or "test2" at the command's host with a socket of its own; none while
// that test runs already, or when the host is not found.
static landriver_t *Datagram_BeginTest(test_state_t *state, int *maxusers) {
    if (state->in_progress) return nullptr;
    netaddr_t addr;
    int landriver = 0;
    if (!Datagram_FindTestHost(Cmd_ArgAt(1), &addr, &landriver, maxusers)) return nullptr;
    landriver_t *lan = &net_landrivers[landriver];
    int sock = lan->OpenSocket(0);
    if (sock == -1) return nullptr;
    // Set only once the host is known and the socket is open, so a failed start leaves the test
    // free to be tried again.
    state->in_progress = true;
    state->sock = sock;
    state->landriver = landriver;
    state->addr = addr;
    return lan;
}

static void Net_Test_f(void) {
    // Used when the host is not in the cache and its limit is unknown; requests for players who
    // are not there simply get no answer.
    int maxusers = MAX_CLIENTS;
    landriver_t *lan = Datagram_BeginTest(&test_state, &maxusers);
    if (!lan) return;
    test_state.polls = TEST_POLLS;
    // All requests go out at once, and the replies are gathered by the polls in whatever order
    // they come.
    for (int n = 0; n < maxusers; n++) {
        Control_Begin(CCREQ_PLAYER_INFO);
        Msg_PutByte(&net_msgbuf, n);
        Control_Send(lan, test_state.sock, &test_state.addr);
    }
    NET_SchedulePoll(&test_poll_proc, 0.1);
}

static void Datagram_PollPlayerInfo(void *) {
    landriver_t *lan = &net_landrivers[test_state.landriver];
    net_landriverlevel = test_state.landriver;
    for (int packets = 0; packets < PACKETS_PER_READ; packets++) {
        netaddr_t from;
        int length = lan->Read(test_state.sock, net_msgbuf.data, net_msgbuf.maxsize, &from);
        // Nothing waiting, an error or a packet too short for a header ends this pass; the next
        // poll tries again.
        if (length < 4) break;
        // only the host we asked may answer
        if (lan->AddrCompare(&from, &test_state.addr) != 0) continue;
        if (!Control_Take(length)) break;
        if (Msg_GetByte() != CCREP_PLAYER_INFO) {
            Con_Message("Unexpected repsonse to Player Info request\n");
            SZ_Reset(&net_msgbuf);
            Datagram_EndTest(&test_state);
            return;
        }
        // Steps over the player's number, which the server sends back first.
        Msg_GetByte();
        char name[NET_NAMELEN];
        Str_CopyBounded(name, Msg_GetString(), sizeof(name));
        int32_t colors = Msg_GetLong();
        int32_t frags = Msg_GetLong();
        int32_t seconds = Msg_GetLong();
        char address[NET_NAMELEN];
        Str_CopyBounded(address, Msg_GetString(), sizeof(address));
        // Colors holds two values of four bits: 77 prints as 4 and 13. The time is shown in whole
        // minutes, so 150 seconds print as 2.
        Con_Message("%s\n  frags:%3i  colors:%u %u  time:%u\n  %s\n", name, (int)frags, (unsigned)colors >> 4,
                    (unsigned)colors & 15, (unsigned)seconds / 60, address);
    }
    SZ_Reset(&net_msgbuf);
    // With polls starting at 20, the twentieth call brings it to 0 and ends the test.
    if (--test_state.polls > 0)
        NET_SchedulePoll(&test_poll_proc, 0.1);
    else
        Datagram_EndTest(&test_state);
}

static void Datagram_SendRuleRequest(landriver_t *lan, const char *previous) {
    Control_Begin(CCREQ_RULE_INFO);
    Msg_PutString(&net_msgbuf, previous);
    Control_Send(lan, test2_state.sock, &test2_state.addr);
}

static void Net_Test2_f(void) {
    int maxusers = 0;
    landriver_t *lan = Datagram_BeginTest(&test2_state, &maxusers);
    if (!lan) return;
    // An empty name asks for the first rule. After that, each reply triggers the next request, so
    // one request is out at a time.
    Datagram_SendRuleRequest(lan, "");
    NET_SchedulePoll(&test2_poll_proc, 0.05);
}

// Reads one packet per poll. It carries on from rule to rule until a reply without a name comes,
// or ends early at an unexpected reply from the host.
static void Datagram_PollRuleInfo(void *) {
    landriver_t *lan = &net_landrivers[test2_state.landriver];
    net_landriverlevel = test2_state.landriver;
    netaddr_t from;
    int length = lan->Read(test2_state.sock, net_msgbuf.data, net_msgbuf.maxsize, &from);
    // nothing yet, or a packet from anyone but the host we asked
    if (length < 4 || lan->AddrCompare(&from, &test2_state.addr) != 0) {
        SZ_Reset(&net_msgbuf);
        NET_SchedulePoll(&test2_poll_proc, 0.05);
        return;
    }
    if (!Control_Take(length) || Msg_GetByte() != CCREP_RULE_INFO) {
        Con_Message("Unexpected repsonse to Rule Info request\n");
        SZ_Reset(&net_msgbuf);
        Datagram_EndTest(&test2_state);
        return;
    }
    char name[256];
    Str_CopyBounded(name, Msg_GetString(), sizeof(name));
    // The server's sign that no rule is left.
    if (!name[0]) {
        SZ_Reset(&net_msgbuf);
        Datagram_EndTest(&test2_state);
        return;
    }
    char value[256];
    Str_CopyBounded(value, Msg_GetString(), sizeof(value));
    Con_Message("%-16.16s  %-16.16s\n", name, value);
    // The name just received is the server's place in the list: it answers with the rule after it.
    Datagram_SendRuleRequest(lan, name);
    NET_SchedulePoll(&test2_poll_proc, 0.05);
}

// ---- statistics ----

static void Datagram_PrintSocketStats(const zsocket_t *s) {
    Con_Message("canSend = %4u   \n", (unsigned)s->can_send);
    Con_Message("sendSeq = %4u   ", (unsigned)s->send_sequence);
    Con_Message("recvSeq = %4u   \n", (unsigned)s->receive_sequence);
    Con_Message("\n");
}

static void NET_Stats_f(void) {
    // Without an argument the totals are printed; "*" lists every socket, and any other text is
    // taken as the address of one.
    if (Cmd_ArgCount() == 1) {
        Con_Message("unreliable messages sent   = %i\n", (int)net_unreliable_sent);
        Con_Message("unreliable messages recv   = %i\n", (int)net_unreliable_received);
        Con_Message("reliable messages sent     = %i\n", (int)net_messages_sent);
        Con_Message("reliable messages received = %i\n", (int)net_messages_received);
        Con_Message("packetsSent                = %i\n", (int)packets_sent);
        Con_Message("packetsReSent              = %i\n", (int)packets_resent);
        Con_Message("packetsReceived            = %i\n", (int)packets_received);
        Con_Message("receivedDuplicateCount     = %i\n", (int)received_duplicate_count);
        Con_Message("shortPacketCount           = %i\n", (int)short_packet_count);
        Con_Message("droppedDatagrams           = %i\n", (int)dropped_datagrams);
        return;
    }
    if (!Str_Compare(Cmd_ArgAt(1), "*")) {
        for (zsocket_t *s = net_activesockets; s; s = s->next) Datagram_PrintSocketStats(s);
        for (zsocket_t *s = net_freesockets; s; s = s->next) Datagram_PrintSocketStats(s);
        return;
    }
    const zsocket_t *found = nullptr;
    for (zsocket_t *s = net_activesockets; s && !found; s = s->next)
        if (!Str_CompareNoCase(Cmd_ArgAt(1), s->address)) found = s;
    // Sockets in the free pool are searched too, but only when no active one has that address.
    for (zsocket_t *s = net_freesockets; s && !found; s = s->next)
        if (!Str_CompareNoCase(Cmd_ArgAt(1), s->address)) found = s;
    if (found) Datagram_PrintSocketStats(found);
}

// ---- the driver's start-up, listen and teardown ----

int Datagram_Startup(void) {
    datagram_driver_level = net_driverlevel;
    // Registered before the check for "-nolan", so the statistics can be printed even when this
    // driver does not start.
    Cmd_AddCommand("net_stats", NET_Stats_f);
    if (COM_ArgIndex("-nolan")) return -1;
    for (net_landriverlevel = 0; net_landriverlevel < net_numlandrivers; net_landriverlevel++) {
        landriver_t *lan = &net_landrivers[net_landriverlevel];
        int control = lan->Init();
        // A LAN driver that fails to start stays uninitialized and is skipped by the loops that
        // use the table. The start-up as a whole still succeeds, even if none came up.
        if (control == -1) continue;
        lan->initialized = 1;
        lan->control_sock = control;
    }
    Cmd_AddCommand("test", Net_Test_f);
    Cmd_AddCommand("test2", Net_Test2_f);
    return 0;
}

void Datagram_SetListen(bool on) {
    // screened requests came to accept sockets that this may close
    for (control_queue_t &queue : control_queues) queue.count = 0;
    for (int i = 0; i < net_numlandrivers; i++)
        if (net_landrivers[i].initialized) net_landrivers[i].Listen(on);
}

void Datagram_Teardown(void) {
    for (control_queue_t &queue : control_queues) queue.count = 0;
    for (int i = 0; i < net_numlandrivers; i++) {
        if (!net_landrivers[i].initialized) continue;
        net_landrivers[i].Shutdown();
        // Cleared so that later calls pass this driver over and its closed sockets are not used.
        net_landrivers[i].initialized = 0;
    }
}
