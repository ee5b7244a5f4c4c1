// Fuzzes the server's reader of client messages: each input is a run of messages
// from one client through the loopback pair, read as the server frame reads them,
// with the player thinking on moves that need no world (fly, noclip, swim).
#include <cstring>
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
#include "net/net_loop.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/sv_user.h"

namespace {

std::vector<client_t> clients(MAX_CLIENTS);
entvars_t player_fields;
edict_t player;
zsocket_t *client_end;
int said;

void Say_f(void) { said++; }

// Records: kind (bit 0: unreliable), 16-bit length, then the message bytes.
void WriteSeeds(const std::string &dir) {
    auto record = [](std::vector<uint8_t> &out, int kind, const std::vector<uint8_t> &m) {
        out.push_back((uint8_t)kind);
        out.push_back((uint8_t)(m.size() & 0xff));
        out.push_back((uint8_t)(m.size() >> 8));
        out.insert(out.end(), m.begin(), m.end());
    };
    std::vector<uint8_t> move = {3, 0, 0, 0x80, 0x3f, 10, 20, 30, 0x40, 1, 0, 0, 0, 0, 3, 5};
    std::vector<uint8_t> say = {4, 's', 'a', 'y', ' ', 'h', 'i', 0};
    std::vector<std::vector<uint8_t>> seeds(4);
    record(seeds[0], 1, move);
    record(seeds[0], 0, say);
    record(seeds[0], 0, {1, 1, 4, 'S', 'A', 'Y', 0});
    record(seeds[1], 1, {3, 0, 0});
    record(seeds[2], 0, {4, 'k', 'i', 'c', 'k', 'a', 'l', 'l', 0, 7});
    record(seeds[3], 1, move);
    record(seeds[3], 0, {2});
    Fuzz_WriteSeeds(dir, seeds);
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Fuzz_MaybeWriteSeeds(WriteSeeds);
    Fuzz_StartNetCore();
    Cmd_AddCommand("say", Say_f);
    SV_InitServer();

    server_static.clients = clients.data();
    server_static.maxclients_limit = MAX_CLIENTS;
    server_static.maxclients = 2;
    sys_dedicated = 0;
    NET_Init();
    client_end = NET_OpenConnection("local");
    player.v = &player_fields;
    clients[0].socket = NET_AcceptNewConnection();
    clients[0].edict = &player;
    clients[0].reliable_message.data = clients[0].reliable_buf;
    clients[0].reliable_message.maxsize = CLIENT_RELIABLE_SIZE;
    clients[0].reliable_message.allow_overflow = 1;
    host_frame_seconds = 0.1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    client_t *client = &clients[0];
    client->active = 1;
    client->spawned = 1;
    net_activeconnections = 1;
    Str_CopyBounded(client->name, "fuzzer", sizeof(client->name));
    std::memset(&player_fields, 0, sizeof(player_fields));
    static const float movetypes[] = {5, 8, 3};   // fly, noclip, walk in water
    player_fields.movetype = movetypes[size % 3];
    player_fields.water_level = size % 3 == 2 ? 2 : 0;
    player_fields.health = 100;

    size_t pos = 0;
    static byte message[NET_MAXMESSAGE];
    while (pos + 3 <= size) {
        int kind = data[pos];
        size_t len = (size_t)data[pos + 1] | ((size_t)data[pos + 2] << 8);
        pos += 3;
        if (len > size - pos) len = size - pos;
        if (len > 1024) len = 1024;
        // the loopback holds 16384 bytes until the server reads them
        if (!loop_server || loop_server->receive_length + (int)len + 8 > NET_MAXMESSAGE) break;
        std::memcpy(message, data + pos, len);
        pos += len;
        sizebuf_t buf{};
        buf.data = message;
        buf.maxsize = buf.cursize = (int)len;
        if (kind & 1) NET_SendUnreliable(client_end, &buf);
        else NET_SendMessage(client_end, &buf);
    }
    try {
        server.time += 0.1;
        SV_ReadAllClients();
    } catch (const test_fatal_t &e) {
        fprintf(stderr, "fatal: %s\n", e.what());
        abort();   // no client message may end the program
    }
    // whatever the client did, its slot is back for the next input
    if (!client->active || client->socket == nullptr) {
        client_end = NET_OpenConnection("local");
        client->socket = NET_AcceptNewConnection();
    }
    while (NET_GetMessage(client_end) > 0) {
    }
    while (client->socket && NET_GetMessage(client->socket) > 0) {
    }
    SZ_Reset(&client->reliable_message);
    SZ_Reset(&cbuf_text);
    return 0;
}
