// Fuzzes the datagram driver: packets of the input reach the control-request handler,
// a connection's reader, the server search and the "test" commands through an
// in-memory LAN driver, so every header and control packet is parsed as from the wire.
#include <cstring>
#include <deque>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/zone.h"
#include "fuzz/fuzz_net.h"
#include "net/net.h"
#include "net/net_dgrm.h"
#include "server/server.h"

namespace {

// Runs the datagram driver against an in-memory LAN driver in slot 0 of the driver table. The
// first input byte, modulo 5, picks which part of the driver is run, and the rest becomes packets
// in the `wire` queue. Mem_Read takes them from the front whichever socket asks, while sent
// packets are dropped, so what arrives comes from the input apart from one closing packet in modes
// 3 and 4. Time is `fuzz_now`, which moves only when a mode's loop advances it.
struct mem_packet_t {
    std::vector<byte> bytes;
    bool stranger;
};

std::deque<mem_packet_t> wire;
netaddr_t peer_addr, stranger_addr, own_addr;
int next_socket = 10;
// Carries over between inputs and only grows, so a time taken from it earlier is never ahead of
// it.
double fuzz_now = 100.0;
double FuzzClock() { return fuzz_now; }

// Clearing the whole address first keeps the unused bytes equal, which Mem_AddrCompare relies on.
// The port is stored high byte first: 5000 is 0x1388, so data[0] is 0x13 and data[1] is 0x88.
void MemAddr(netaddr_t *a, int host, int port) {
    Mem_Fill(a, 0, sizeof(*a));
    a->family = 2;
    a->data[0] = (byte)(port >> 8);
    a->data[1] = (byte)port;
    a->data[5] = (byte)host;
}

int Mem_Init(void) { return 1; }
void Mem_Shutdown(void) {}
void Mem_Listen(bool) {}
int Mem_OpenSocket(int) { return next_socket++; }
int Mem_CloseSocket(int) { return 0; }
int Mem_Connect(int, netaddr_t *) { return 0; }
// The 1 only says that something is waiting; as Mem_Read ignores its socket argument, it need not
// match an open socket.
int Mem_CheckNewConnections(void) { return wire.empty() ? -1 : 1; }
// A packet longer than `len` is cut and its tail is lost, since the packet has already left the
// queue. An empty packet returns 0 just as an empty queue does, but it is consumed and sets
// `addr`, so callers that must tell the two apart look at `wire`.
int Mem_Read(int, byte *buf, int len, netaddr_t *addr) {
    if (wire.empty()) return 0;
    mem_packet_t p = wire.front();
    wire.pop_front();
    int n = (int)p.bytes.size() < len ? (int)p.bytes.size() : len;
    if (n > 0) std::memcpy(buf, p.bytes.data(), (size_t)n);
    *addr = p.stranger ? stranger_addr : peer_addr;
    return n;
}
int Mem_Write(int, const byte *, int len, const netaddr_t *) { return len; }
int Mem_Broadcast(int, const byte *, int len) { return len; }
// The text lives in one static buffer, so a second call overwrites the first result. Host 2 with
// port 5000 gives "mem2:5000".
const char *Mem_AddrToString(const netaddr_t *a) {
    static char text[32];
    snprintf(text, sizeof(text), "mem%d:%d", a->data[5], (a->data[0] << 8) | a->data[1]);
    return text;
}
int Mem_StringToAddr(const char *, netaddr_t *a) {
    *a = peer_addr;
    return 0;
}
int Mem_GetSocketAddr(int, netaddr_t *a) {
    *a = own_addr;
    return 0;
}
int Mem_GetNameFromAddr(const netaddr_t *a, char *name) {
    Str_CopyBounded(name, Mem_AddrToString(a), NET_NAMELEN);
    return 0;
}
// Every name resolves to the peer, so the "test" commands can be given any host word.
int Mem_GetAddrFromName(const char *, netaddr_t *a) {
    *a = peer_addr;
    return 0;
}
// Returns -1 for another host, 1 for the same host on another port and 0 for a full match. The
// peer and the stranger share port 5000 but differ in data[5], so they compare as -1.
int Mem_AddrCompare(const netaddr_t *a, const netaddr_t *b) {
    if (a->family != b->family || std::memcmp(a->data + 2, b->data + 2, 12)) return -1;
    return (a->data[0] != b->data[0] || a->data[1] != b->data[1]) ? 1 : 0;
}
int Mem_GetPort(const netaddr_t *a) { return (a->data[0] << 8) | a->data[1]; }
int Mem_SetPort(netaddr_t *a, int port) {
    a->data[0] = (byte)(port >> 8);
    a->data[1] = (byte)port;
    return 0;
}

// `server_static.clients` points into this vector, so it must not be resized after start.
std::vector<client_t> clients(MAX_CLIENTS);
zsocket_t *player_socket;
zsocket_t *connection;

// Records after the mode byte: flags (bit 0: from a stranger), 16-bit length, bytes.
void Fill(const uint8_t *data, size_t size) {
    wire.clear();
    size_t pos = 0;
    // The cap of 64 packets stays below the 70 and 90 rounds of the loops that read them.
    while (pos + 3 <= size && wire.size() < 64) {
        bool stranger = data[pos] & 1;
        size_t len = (size_t)data[pos + 1] | ((size_t)data[pos + 2] << 8);
        pos += 3;
        if (len > size - pos) len = size - pos;
        wire.push_back({std::vector<byte>(data + pos, data + pos + len), stranger});
        pos += len;
    }
}

// One socket serves every input of mode 1, so the sequence numbers, buffers and times left by the
// last input must go. With the counters at 0, seed packets numbered from 0 are in step with it.
void ResetConnection(zsocket_t *s) {
    s->can_send = 1;
    s->send_next = 0;
    s->ack_sequence = s->send_sequence = s->unreliable_send_sequence = 0;
    s->receive_sequence = s->unreliable_receive_sequence = 0;
    s->send_length = s->receive_length = 0;
    s->last_message_time = s->last_send_time = fuzz_now;
    s->addr = peer_addr;
}

void Push(std::vector<uint8_t> &out, std::initializer_list<int> bytes) {
    for (int b : bytes) out.push_back((uint8_t)b);
}

void AddRecord(std::vector<uint8_t> &out, bool stranger, const std::vector<uint8_t> &packet) {
    Push(out, {stranger ? 1 : 0, (int)(packet.size() & 0xff), (int)(packet.size() >> 8)});
    out.insert(out.end(), packet.begin(), packet.end());
}

// The length byte counts the four header bytes too: a body of 1, "ZERAK" and its zero is 7 bytes,
// so the packet says 11. The high length byte is fixed at 0, which limits a body to 251 bytes.
std::vector<uint8_t> Control(std::vector<uint8_t> body) {
    std::vector<uint8_t> p = {0x80, 0, 0, (uint8_t)(body.size() + 4)};
    p.insert(p.end(), body.begin(), body.end());
    return p;
}

void WriteSeeds(const std::string &dir) {
    std::vector<std::vector<uint8_t>> seeds;
    // Takes the bytes by value and returns them with the zero-ended string added, so calls can be
    // nested to append several strings in order.
    auto str = [](std::vector<uint8_t> v, const char *s) {
        while (*s) v.push_back((uint8_t)*s++);
        v.push_back(0);
        return v;
    };
    // The leading byte of each seed is its mode, here 0.
    std::vector<uint8_t> s0 = {0};
    AddRecord(s0, false, Control(str({1}, "ZERAK")));
    AddRecord(s0, false, Control({2, 'Z', 'E', 'R', 'A', 'K', 0, 3}));
    AddRecord(s0, false, Control({1, 'Z', 'E', 'R', 'A', 'K', 0, 3}));
    AddRecord(s0, false, Control({3, 0}));
    AddRecord(s0, true, Control({4, 0}));
    AddRecord(s0, false, Control(str({4}, "hostname")));
    seeds.push_back(s0);
    std::vector<uint8_t> s1 = {1};
    // The header claims 0x0408, or 1032 bytes, but the packet has only 8, so the corpus includes a
    // length mismatch.
    AddRecord(s1, false, {0, 1, 0x04, 0x08, 0, 0, 0, 0});
    AddRecord(s1, false, {0, 9, 0, 12, 0, 0, 0, 1, 1, 2, 3, 4});
    AddRecord(s1, false, {0, 0x10, 0, 10, 0, 0, 0, 5, 7, 7});
    AddRecord(s1, false, {0, 2, 0, 8, 0, 0, 0, 0});
    AddRecord(s1, true, {0, 0x10, 0, 9, 0, 0, 0, 0, 1});
    seeds.push_back(s1);
    std::vector<uint8_t> s2 = {2};
    AddRecord(s2, false, Control(str(str(str({0x83}, "a:1"), "Arena"), "e1m1")));
    AddRecord(s2, true, Control(str(str(str({0x83}, "b:1"), ""), "e1m1")));
    seeds.push_back(s2);
    std::vector<uint8_t> s3 = {3};
    AddRecord(s3, false, Control(str(str({0x84, 0}, "Ranger"), "addr")));
    AddRecord(s3, false, Control({0x85}));
    seeds.push_back(s3);
    std::vector<uint8_t> s4 = {4};
    AddRecord(s4, false, Control(str(str({0x85}, "sv_gravity"), "800")));
    AddRecord(s4, true, Control({0x85}));
    seeds.push_back(s4);
    Fuzz_WriteSeeds(dir, seeds);
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Fuzz_MaybeWriteSeeds(WriteSeeds);
    Fuzz_StartNetCore();

    // Timeouts follow `fuzz_now` instead of real time, so they do not depend on how fast the
    // machine runs.
    net_clock_hook = FuzzClock;
    server_static.clients = clients.data();
    server_static.maxclients_limit = MAX_CLIENTS;
    server_static.maxclients = 4;
    sys_dedicated = 1;
    NET_Init();

    // The slot is filled after NET_Init, so that start-up does not go through the Mem_ functions.
    landriver_t *lan = &net_landrivers[0];
    *lan = landriver_t{"Memory", 1, 1, Mem_Init, Mem_Shutdown, Mem_Listen, Mem_OpenSocket, Mem_CloseSocket,
                       Mem_Connect, Mem_CheckNewConnections, Mem_Read, Mem_Write, Mem_Broadcast,
                       Mem_AddrToString, Mem_StringToAddr, Mem_GetSocketAddr, Mem_GetNameFromAddr,
                       Mem_GetAddrFromName, Mem_AddrCompare, Mem_GetPort, Mem_SetPort};
    MemAddr(&peer_addr, 2, 5000);
    MemAddr(&stranger_addr, 3, 5000);
    MemAddr(&own_addr, 1, 26000);

    net_driverlevel = 1;
    player_socket = NET_AllocZSocket();
    // The same text that Mem_AddrToString gives for `peer_addr`.
    Str_CopyBounded(player_socket->address, "mem2:5000", sizeof(player_socket->address));
    clients[1].active = 1;
    clients[1].socket = player_socket;
    Str_CopyBounded(clients[1].name, "player", sizeof(clients[1].name));
    connection = NET_AllocZSocket();
    // Index 0 is the slot replaced above, so this connection reads from `wire`.
    connection->landriver = 0;
    Str_CopyBounded(server.name, "start", sizeof(server.name));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    int mode = data[0] % 5;
    Fill(data + 1, size - 1);
    try {
        switch (mode) {
        case 0:
            // control requests at the accept socket; connections made are closed again
            for (int i = 0; i < 70 && !wire.empty(); i++) {
                // The result may be null, as not every request makes a connection. Closing at once
                // keeps sockets from piling up over many inputs.
                zsocket_t *s = NET_AcceptNewConnection();
                if (s) NET_CloseSocket(s);
                fuzz_now += 0.5;
            }
            break;
        case 1: {
            // packets of an established connection, with a message of ours in flight
            ResetConnection(connection);
            static byte out_data[3000];
            sizebuf_t out{};
            out.data = out_data;
            out.maxsize = out.cursize = sizeof(out_data);
            NET_SendMessage(connection, &out);
            for (int i = 0; i < 70; i++) {
                int r = NET_GetMessage(connection);
                if (r == 1 || r == 2) (void)Msg_GetByte();
                // A result of 0 or less can come from one bad or empty packet, so reading goes on
                // until the queue is empty too.
                if (r <= 0 && wire.empty()) break;
                NET_CanSendReliable(connection);
            }
            break;
        }
        case 2:
            // Starts from an empty cache so that the name check below sees only this search.
            // Datagram_SearchHosts is called directly, so the driver level is set by hand as well.
            hostcache_count = 0;
            net_driverlevel = 1;
            Datagram_SearchHosts(false);
            for (int i = 0; i < hostcache_count; i++)
                for (int j = 0; j < hostcache_count; j++)
                    if (i != j && !Str_CompareNoCase(hostcache[i].name, hostcache[j].name)) abort();
            break;
        case 3:
        case 4: {
            std::deque<mem_packet_t> replies;
            // The packets are held back while the command runs, so it cannot read them before the
            // polls do.
            replies.swap(wire);
            Cmd_ExecuteLine(mode == 3 ? "test host" : "test2 host", CMD_FROM_LOCAL);
            wire.swap(replies);
            wire.push_back({{0xff, 0xff, 0xff, 0xff}, false});   // ends a rule chain
            for (int i = 0; i < 90; i++) {
                // 90 rounds of 0.1 give the scheduled polls about 9 seconds of fuzz time to come
                // due.
                fuzz_now += 0.1;
                NET_RunPolls();
            }
            break;
        }
        }
    } catch (const test_fatal_t &) {
        abort();   // no packet may end the program
    }
    wire.clear();
    return 0;
}
