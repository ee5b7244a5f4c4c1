// The loopback driver: two linked sockets for a client and a server in one program,
// each send a record in the peer's receive buffer.
#include "net/net_loop.h"

#include <cstring>

#include "core/console.h"
#include "core/cvar.h"
#include "core/sys.h"
#include "server/server.h"

// Record layout: kind (1 reliable, 2 unreliable), 16-bit LE length, a reserved byte,
// then the payload; records are 4-byte aligned.
constexpr int LOOP_RECORD_HEADER = 4;

// The two ends outlive a single connect: Loop_TakeSocket reuses a non-null end, and
// Loop_CloseSocket clears the one it closes.
zsocket_t *loop_client;
zsocket_t *loop_server;
// Raised by Loop_Connect and cleared by the accept that follows, so one connect hands the server
// its end once.
static bool loop_connect_pending;

// Rounds up to a multiple of 4: 9 becomes 12, while 8 stays 8.
static int Loop_AlignLength(int length) { return (length + 3) & ~3; }

static zsocket_t *Loop_Peer(zsocket_t *sock) { return static_cast<zsocket_t *>(sock->driver_data); }

// Drops buffered records and reopens the reliable channel, but leaves driver_data alone, so linked
// ends stay linked.
static void Loop_ResetSocket(zsocket_t *sock) {
    sock->receive_length = 0;
    sock->send_length = 0;
    sock->can_send = 1;
}

// A dedicated server has no local client; the -1 makes NET_Init leave this driver uninitialised.
int Loop_Startup(void) { return sys_dedicated ? -1 : 0; }

void Loop_SetListen(bool) {}

// Writes slot 0 and sets the count to 1 whatever was there, so repeated polls do not list the
// local server twice.
void Loop_SearchHosts(bool) {
    if (!server.active) return;
    hostcache_count = 1;
    hostcache_t *entry = &hostcache[0];
    Mem_Fill(entry, 0, sizeof(*entry));
    if (!Str_Compare(hostname.string, "UNNAMED"))
        Str_CopyBounded(entry->name, "local", sizeof(entry->name));
    else
        Str_CopyBounded(entry->name, hostname.string, sizeof(entry->name));
    Str_CopyBounded(entry->map, server.name, sizeof(entry->map));
    entry->users = net_activeconnections;
    entry->maxusers = server_static.maxclients;
    entry->driver = net_driverlevel;
    // NET_OpenConnection swaps a listed name for this cname, and Loop_Connect accepts no other
    // text than "local".
    Str_CopyBounded(entry->cname, "local", sizeof(entry->cname));
}

static zsocket_t *Loop_TakeSocket(zsocket_t **slot, const char *address) {
    if (!*slot) {
        *slot = NET_AllocZSocket();
        if (!*slot) {
            Con_Message("Loop_Connect: no zsocket available\n");
            return nullptr;
        }
        Str_CopyBounded((*slot)->address, address, sizeof((*slot)->address));
    }
    Loop_ResetSocket(*slot);
    return *slot;
}

// A null return for another host lets NET_OpenConnection go on to the next driver. The caller gets
// the client end; the server end waits for Loop_AcceptConnection.
zsocket_t *Loop_Connect(const char *host) {
    if (Str_Compare(host, "local")) return nullptr;
    loop_connect_pending = true;
    if (!Loop_TakeSocket(&loop_client, "localhost")) return nullptr;
    if (!Loop_TakeSocket(&loop_server, "LOCAL")) return nullptr;
    loop_client->driver_data = loop_server;
    loop_server->driver_data = loop_client;
    return loop_client;
}

// Both ends are emptied again here, so records written between connect and accept are lost.
zsocket_t *Loop_AcceptConnection(void) {
    if (!loop_connect_pending) return nullptr;
    loop_connect_pending = false;
    if (loop_client) Loop_ResetSocket(loop_client);
    if (loop_server) Loop_ResetSocket(loop_server);
    return loop_server;
}

// Takes the oldest record off the front into net_msgbuf. The record kind doubles as the return
// code: 1 reliable, 2 unreliable, 0 nothing waiting.
int Loop_ReadMessage(zsocket_t *sock) {
    if (sock->receive_length <= 0) return 0;
    const byte *record = sock->receive_buffer;
    int kind = record[0];
    int length = LE_UShort(record + 1);
    SZ_Reset(&net_msgbuf);
    SZ_Append(&net_msgbuf, record + LOOP_RECORD_HEADER, length);

    // The step must match the one in Loop_AppendRecord: a 5-byte payload uses 4 + 5 = 9, rounded
    // to 12, so the next record starts at offset 12.
    int used = Loop_AlignLength(LOOP_RECORD_HEADER + length);
    sock->receive_length -= used;
    if (sock->receive_length > 0)
        memmove(sock->receive_buffer, sock->receive_buffer + used, (size_t)sock->receive_length);
    else
        sock->receive_length = 0;

    // a reliable message counts as delivered once the peer has read it
    if (kind == 1 && Loop_Peer(sock)) Loop_Peer(sock)->can_send = 1;
    return kind;
}

// Does no bounds check; both senders test the room first. The length goes low byte first, so 300
// is stored as 0x2c, 0x01.
static void Loop_AppendRecord(zsocket_t *peer, int kind, const sizebuf_t *data) {
    byte *record = peer->receive_buffer + peer->receive_length;
    record[0] = (byte)kind;
    record[1] = (byte)(data->cursize & 0xff);
    record[2] = (byte)((data->cursize >> 8) & 0xff);
    Mem_Copy(record + LOOP_RECORD_HEADER, data->data, (size_t)data->cursize);
    peer->receive_length += Loop_AlignLength(LOOP_RECORD_HEADER + data->cursize);
}

// Holds back further reliable sends by clearing can_send until the peer's Loop_ReadMessage sets it
// again.
int Loop_SendMessage(zsocket_t *sock, sizebuf_t *data) {
    zsocket_t *peer = Loop_Peer(sock);
    if (!peer) return -1;
    if ((int64_t)peer->receive_length + data->cursize + LOOP_RECORD_HEADER > NET_MAXMESSAGE)
        Sys_Fatal("Loop_SendMessage: overflow\n");
    Loop_AppendRecord(peer, 1, data);
    sock->can_send = 0;
    return 1;
}

// A full buffer drops the message and returns 0, where the reliable send stops the program;
// can_send is not touched.
int Loop_SendUnreliable(zsocket_t *sock, sizebuf_t *data) {
    zsocket_t *peer = Loop_Peer(sock);
    if (!peer) return -1;
    if ((int64_t)peer->receive_length + data->cursize + LOOP_RECORD_HEADER > NET_MAXMESSAGE) return 0;
    Loop_AppendRecord(peer, 2, data);
    return 1;
}

bool Loop_CanSendReliable(zsocket_t *sock) { return Loop_Peer(sock) ? sock->can_send != 0 : false; }

bool Loop_CanSendUnreliable(zsocket_t *) { return true; }

// Unlinking the peer makes its later sends return -1, though it can still read records already in
// its buffer. The global is cleared because the socket goes back to the pool, and a later connect
// must not reuse it from here.
void Loop_CloseSocket(zsocket_t *sock) {
    zsocket_t *peer = Loop_Peer(sock);
    if (peer) peer->driver_data = nullptr;
    sock->driver_data = nullptr;
    Loop_ResetSocket(sock);
    if (sock == loop_client) loop_client = nullptr;
    else if (sock == loop_server) loop_server = nullptr;
}

void Loop_Teardown(void) {}
