// Fuzzes the client's parser of server messages: each input is a run of messages,
// each a 16-bit length and its bytes, parsed after a signon on the kit's start map;
// a message that ends the game ends the input.
#include <string>
#include <vector>

#include "client/client.h"
#include "fuzz/fuzz_common.h"
#include "server/protocol.h"
#include "tests/support/client_kit.h"

namespace {

// Each input starts from a client that is signed on, and its bytes are cut into records that go to
// `kit->Parse` one at a time. After each record that leaves the client connected, the clock is set
// and the entities are linked, so the parsed state is used as well as read. Closing the connection
// at the end makes the next input sign on again, so game state is not meant to pass from one input
// to another.
ClientKit *kit;

// The length goes low byte first, as the loop in LLVMFuzzerTestOneInput reads it: 300 bytes give
// 44 then 1, and 44 + 1 * 256 = 300. Two bytes hold at most 65535, so a seed message must not be
// longer.
std::string Record(const std::string &message) {
    std::string out;
    out.push_back((char)(message.size() & 255));
    out.push_back((char)(message.size() >> 8));
    return out + message;
}

void WriteSeeds(const std::string &dir) {
    std::vector<std::string> seeds;
    seeds.push_back(Record(Kit_SampleFrame(1.0f, 10)) + Record(Kit_SampleFrame(1.05f, 200)));
    SvcMessage all;
    all.Byte(svc_lightstyle).Byte(1).String("abz").Byte(svc_updatename).Byte(0).String("p");
    all.Byte(svc_updatecolors).Byte(0).Byte(0x4d).Byte(svc_updatestat).Byte(3).Long(7);
    all.Byte(svc_spawnstatic).Byte(2).Byte(0).Byte(0).Byte(0);
    for (int i = 0; i < 9; i++) all.Byte(0);
    all.Byte(svc_temp_entity).Byte(TE_EXPLOSION).Coord(1).Coord(2).Coord(3);
    all.Byte(svc_sound).Byte(3).Byte(200).Byte(64).Short(9).Byte(1).Coord(0).Coord(0).Coord(0);
    all.Byte(svc_clientdata).Short(PD_ITEMS | PD_WEAPON).Long(1).Byte(2).Short(100).Byte(0);
    for (int i = 0; i < 5; i++) all.Byte(0);
    all.Byte(svc_setview).Short(1).Byte(svc_cdtrack).Byte(2).Byte(2).Byte(svc_intermission);
    seeds.push_back(Record(all.Bytes()));
    SvcMessage hud;   // every HUD picture message
    hud.Byte(svc_showlmp).String("a").String("gfx/a.lmp").Short(1).Short(2);
    Proto_WriteShowHudPic(&hud.buf, 5, "b", "gfx/b.lmp", HUD_ANCHOR_BIAS, 3);
    hud.Byte(svc_showlmpext).Byte(3).String("c").String("text").Short(1).Short(2).Byte(1).Short(3).Short(4).Short(5);
    Proto_WriteMoveHudPic(&hud.buf, "a", 4, HUD_ANCHOR_BIAS, HUD_ANCHOR_BIAS);
    Proto_WriteUpdateHudPic(&hud.buf, "b", "gfx/c.lmp");
    Proto_WriteHideHudPic(&hud.buf, "c");
    seeds.push_back(Record(hud.Bytes()));
    seeds.push_back(Record(SvcMessage().Byte(svc_spawnbaseline).Short(-1).Bytes()));
    seeds.push_back(Record(SvcMessage().Byte(0x80 | 1).Byte(0xff).Byte(0xff).Byte(0xff).Short(5).Bytes()));
    Fuzz_WriteSeeds(dir, seeds);
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Fuzz_MaybeWriteSeeds(WriteSeeds);
    kit = new ClientKit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (cl_conn.state != ca_connected || cl_conn.signon != SIGNON_SPAWN) {
        kit->Reconnect();
        // Without a finished signon there is no game to parse into, so the input is dropped.
        if (!kit->SignOn()) return 0;
    }
    size_t at = 0;
    while (at + 2 <= size) {
        size_t length = data[at] | (size_t)data[at + 1] << 8;
        at += 2;
        // A length that runs past the input is cut to what is left, so the last record is still
        // parsed. A single trailing byte cannot hold a length and ends the loop.
        if (length > size - at) length = size - at;
        bool alive = kit->Parse(std::string((const char *)data + at, length));
        at += length;
        if (!alive) break;
        if (cl_conn.state == ca_connected) {
            // No client frame runs between records, so the clock is moved by hand to the message
            // time before linking.
            cl.time = cl.mtime[0];
            CL_LinkEntities();
        }
    }
    // a game still running is signed on again for the next input
    if (cl_conn.state == ca_connected) CL_CloseConnection();
    kit->Output();
    return 0;
}
