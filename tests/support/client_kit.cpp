// The kit's server messages, demo files and in-process client.
#include "tests/support/client_kit.h"

#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/zone.h"
#include "render/model.h"
#include "net/net.h"
#include "server/protocol.h"
#include "server/server.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/inproc.h"
#include "tests/support/mdl_writer.h"
#include "tests/support/kit_files.h"

// Builds raw server messages and drives an in-process client with them. SvcMessage appends fields
// to a buffer laid over its own data array, so a message is filled in place through chained
// references and taken out with Bytes. ClientKit starts the engine once over a temporary tree,
// then feeds messages through Parse or SignOn and picks up replies with Sent and prints with
// Output. Parse and Sent share the global net_msgbuf, so each copies bytes in or out around its
// use.
SvcMessage::SvcMessage() {
    buf = sizebuf_t{};
    buf.data = data;
    buf.maxsize = (int32_t)sizeof(data);
}

SvcMessage &SvcMessage::Byte(int v) { Msg_PutByte(&buf, v); return *this; }
SvcMessage &SvcMessage::Char(int v) { Msg_PutChar(&buf, v); return *this; }
SvcMessage &SvcMessage::Short(int v) { Msg_PutShort(&buf, v); return *this; }
SvcMessage &SvcMessage::Long(int32_t v) { Msg_PutLong(&buf, v); return *this; }
SvcMessage &SvcMessage::Float(float v) { Msg_PutFloat(&buf, v); return *this; }
SvcMessage &SvcMessage::String(const std::string &text) { Msg_PutString(&buf, text.c_str()); return *this; }
SvcMessage &SvcMessage::Coord(float v) { Msg_PutCoord(&buf, v); return *this; }
SvcMessage &SvcMessage::Angle(float v) { Msg_PutAngle(&buf, v); return *this; }

SvcMessage &SvcMessage::ServerInfo(int maxclients, const std::string &level, const std::vector<std::string> &models,
                                   const std::vector<std::string> &sounds) {
    // An empty string ends each list, so the names themselves must not be empty. Model numbers
    // count from 1: with {"maps/start.bsp", "progs/player.mdl"} the map is 1 and the player is 2.
    Byte(svc_serverinfo).Long(PROTOCOL_VERSION).Byte(maxclients).Byte(0).String(level);
    for (const std::string &m : models) String(m);
    String("");
    for (const std::string &s : sounds) String(s);
    return String("");
}

SvcMessage &SvcMessage::Time(float t) {
    Proto_WriteTime(&buf, t);
    return *this;
}

SvcMessage &SvcMessage::MoveEntity(int entity, float x, float y, float z, int model_index) {
    entityupdate_t u{};
    // The update carries a model number only when its bit is set here, so a model_index of 0
    // leaves the model out rather than sending 0.
    u.bits = UPD_ORIGIN_X | UPD_ORIGIN_Y | UPD_ORIGIN_Z | (model_index > 0 ? UPD_MODEL : 0);
    u.entity = entity;
    u.model_index = model_index;
    u.origin[0] = x;
    u.origin[1] = y;
    u.origin[2] = z;
    Proto_WriteEntityUpdate(&buf, &u);
    return *this;
}

// Takes the length from cursize, so zero bytes inside the message are kept.
std::string SvcMessage::Bytes() const { return std::string((const char *)data, (size_t)buf.cursize); }

static void Kit_PutLong(std::string *out, uint32_t v) {
    // Low byte first whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 4; i++) out->push_back((char)((v >> (8 * i)) & 255));
}

std::string Kit_DemoBytes(const std::string &header, const std::vector<DemoBlock> &blocks) {
    std::string out = header;
    for (const DemoBlock &b : blocks) {
        // Each block puts 16 bytes before its message, the length and three angles as raw float
        // bits, so a 10-byte message takes 26 bytes. The length counts the message alone.
        Kit_PutLong(&out, (uint32_t)b.message.size());
        for (float a : b.angles) Kit_PutLong(&out, Float_ToBits(a));
        out += b.message;
    }
    return out;
}

// Each of the three messages ends with its signon number, 1 to 3, and they are meant to be parsed
// in that order. The baseline's model_index of 2 refers to the second name in the first message's
// list.
std::vector<std::string> Kit_SampleSignon(int maxclients) {
    std::vector<std::string> out;
    SvcMessage info;
    info.ServerInfo(maxclients, "The Sample", {"maps/start.bsp", "progs/player.mdl"});
    Proto_WriteSignonNum(&info.buf, 1);
    out.push_back(info.Bytes());
    SvcMessage prespawn;
    entitystate_t player{};
    player.origin[2] = 24;
    player.model_index = 2;
    Proto_WriteBaseline(&prespawn.buf, 1, &player);
    Proto_WriteSignonNum(&prespawn.buf, 2);
    out.push_back(prespawn.Bytes());
    SvcMessage spawn;
    spawn.Byte(svc_setview).Short(1);
    Proto_WriteSignonNum(&spawn.buf, 3);
    out.push_back(spawn.Bytes());
    return out;
}

std::string Kit_SampleFrame(float time, float x) {
    SvcMessage m;
    m.Time(time).MoveEntity(1, x, 0, 24, 2);
    return m.Bytes();
}

// The constructor fills the first 64 * 256 bytes with their index modulo 256, and the last byte
// stays 0. It has static storage because host_colormap keeps pointing at it.
static byte kit_colormap[64 * 256 + 1];

ClientKit::ClientKit(const std::vector<std::string> &args) {
    // a room for the start map and a one-triangle player, written here so the kit needs
    // no generated sample
    tree.Write("kv1/maps/start.bsp", BspW_Write(BspW_RoomMap(), 29));
    tree.Write("kv1/progs/player.mdl", Mdl_Write(Mdl_Triangle()));
    // Output reads the console's log file, so this switch has to be on in every kit, ahead of the
    // test's own arguments.
    std::vector<std::string> all = {"-condebug"};
    all.insert(all.end(), args.begin(), args.end());
    Test_StartFiles(tree, all, 48 << 20);
    Cbuf_Setup();
    Cmd_RegisterBuiltins();
    Con_Startup();
    Cvar_RegisterVariable(&developer);
    Mod_Setup();
    static client_t slots[MAX_CLIENTS];
    server_static.clients = slots;
    server_static.maxclients = 1;
    server_static.maxclients_limit = MAX_CLIENTS;
    NET_Init();
    // each row its own shade, so a translated row tells which entries it copied
    for (int i = 0; i < 64 * 256; i++) kit_colormap[i] = (byte)(i & 255);
    host_colormap = kit_colormap;
    CL_InitClient();
    // as the host's start-up ends: each new map frees the hunk back to here
    Hunk_AllocName(0, "-HOST_HUNKLEVEL-");
    // Read after the start-up above, so whatever that took from the low hunk lies below the mark
    // and outlives a map change.
    host_level_mark = Hunk_LowUsed();
    cl_conn.state = ca_disconnected;
    Reconnect();
    Output();
}

ClientKit::~ClientKit() {
    // The connection state is global and outlives the kit, so the pointer is cleared once the file
    // is closed.
    if (cl_conn.demofile) fclose(cl_conn.demofile);
    cl_conn.demofile = nullptr;
    NET_Teardown();
    sys_fatal_hook = nullptr;
}

void ClientKit::Reconnect() {
    if (server_socket) NET_CloseSocket(server_socket);
    server_socket = nullptr;
    cl_conn.demonum = -1;
    CL_EstablishConnection("local");
    // The accept has to follow the connect, as it picks up the server end of the connection just
    // opened.
    server_socket = NET_AcceptNewConnection();
    Output();
}

std::vector<std::string> ClientKit::Sent() {
    std::vector<std::string> out;
    // Every read overwrites net_msgbuf, so each message is copied before the next is fetched. The
    // loop ends on 0 or a negative result, and without a socket the list is empty.
    while (server_socket && NET_GetMessage(server_socket) > 0)
        out.push_back(std::string((const char *)net_msgbuf.data, (size_t)net_msgbuf.cursize));
    return out;
}

bool ClientKit::Parse(const std::string &message) {
    // A message too large for the buffer gives false, the same answer as an aborted game, and
    // leaves the buffer untouched.
    if (message.size() > (size_t)net_msgbuf.maxsize) return false;
    memcpy(net_msgbuf.data, message.data(), message.size());
    net_msgbuf.cursize = (int32_t)message.size();
    try {
        CL_ParseServerMessage();
    } catch (const host_abort_t &) {
        return false;
    }
    return true;
}

bool ClientKit::SignOn(int maxclients) {
    for (const std::string &m : Kit_SampleSignon(maxclients))
        if (!Parse(m)) return false;
    return true;
}

std::string ClientKit::Run(const std::string &text) {
    // Drops earlier prints, so the result holds only what this text printed. After an abort it
    // still returns the prints made up to that point.
    Output();
    Cbuf_AddText(text.c_str());
    try {
        Cbuf_Run();
    } catch (const host_abort_t &) {
    }
    return Output();
}

void ClientKit::Frame(double seconds) {
    // The step is set before the read so the client sees it during this frame. The frame number
    // goes up even when the read aborts or the client is not connected.
    host_frame_seconds = seconds;
    try {
        if (cl_conn.state == ca_connected) CL_ReadFromServer();
    } catch (const host_abort_t &) {
    }
    host_frame_number++;
}

std::string ClientKit::Output() { return Test_ConsoleOutput(tree.root + "/kv1"); }
