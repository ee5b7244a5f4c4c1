// mksample: builds the sample game in DIR/kv1 from sources of our own: the graphics
// wad with its font (tools/sample/conchars.txt) and the screen's pictures, palette and colour
// map, two maps, the models and sounds the game code precaches,
// zerak.rc, and progs.dat assembled from tools/sample/game.qasm.
// usage: mksample DIR
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/bsp_writer.h"
#include "tests/support/mdl_writer.h"
#include "tests/support/progs_builder.h"
#include "tests/support/sample_screen.h"
#include "tests/support/wad_writer.h"
#include "tests/support/wav_writer.h"

namespace {

std::string out_dir;

bool WriteBytes(const std::string &relative, const std::vector<uint8_t> &bytes) {
    if (BspW_WriteFile(out_dir + "/kv1/" + relative, bytes)) return true;
    std::fprintf(stderr, "mksample: cannot write %s\n", relative.c_str());
    return false;
}

bool WriteText(const std::string &relative, const std::string &text) {
    return WriteBytes(relative, std::vector<uint8_t>(text.begin(), text.end()));
}

// ---- palette and colour map ----

// 256 colours: a grey ramp, thirteen colour ramps of 16 from dark to light, then 32
// fullbright colours (224-255) for fire and lights; 255 stays for transparency.
std::vector<uint8_t> MakePalette() {
    static const int ramps[13][3] = {
        {160, 112, 64},  {96, 112, 160}, {72, 160, 72},   {192, 48, 40},  {224, 128, 40},
        {208, 176, 48},  {232, 176, 144}, {136, 72, 184}, {200, 72, 160}, {176, 152, 112},
        {56, 160, 160},  {232, 224, 80},  {56, 88, 216},
    };
    std::vector<uint8_t> pal(768);
    for (int i = 0; i < 16; i++)
        for (int c = 0; c < 3; c++) pal[i * 3 + c] = (uint8_t)(i * 17);
    for (int r = 0; r < 13; r++)
        for (int i = 0; i < 16; i++)
            for (int c = 0; c < 3; c++) {
                int v = ramps[r][c] * (i + 2) / 12;
                pal[(16 + r * 16 + i) * 3 + c] = (uint8_t)std::min(v, 255);
            }
    for (int i = 0; i < 32; i++) {
        int index = 224 + i;
        int t = i % 16;
        // two fire ramps: red to yellow, then blue to white
        int rgb[3];
        if (i < 16) {
            rgb[0] = 255;
            rgb[1] = 64 + t * 12;
            rgb[2] = t * 6;
        } else {
            rgb[0] = 96 + t * 10;
            rgb[1] = 128 + t * 8;
            rgb[2] = 255;
        }
        for (int c = 0; c < 3; c++) pal[index * 3 + c] = (uint8_t)std::min(rgb[c], 255);
    }
    pal[255 * 3 + 0] = 159;
    pal[255 * 3 + 1] = 91;
    pal[255 * 3 + 2] = 83;
    return pal;
}

// 64 light levels of 256 entries (level 32 is full light, lower is brighter, higher is
// darker), then one more byte; fullbright colours keep their index at every level.
std::vector<uint8_t> MakeColormap(const std::vector<uint8_t> &pal) {
    std::vector<uint8_t> map(64 * 256 + 1, 0);
    for (int level = 0; level < 64; level++) {
        double scale = (64 - level) / 32.0;
        for (int c = 0; c < 256; c++) {
            if (c >= 224) {
                map[level * 256 + c] = (uint8_t)c;
                continue;
            }
            int want[3];
            for (int k = 0; k < 3; k++) want[k] = std::min(255, (int)(pal[c * 3 + k] * scale));
            int best = 0, best_dist = 1 << 30;
            for (int p = 0; p < 224; p++) {
                int d = 0;
                for (int k = 0; k < 3; k++) {
                    int e = pal[p * 3 + k] - want[k];
                    d += e * e;
                }
                if (d < best_dist) {
                    best_dist = d;
                    best = p;
                }
            }
            map[level * 256 + c] = (uint8_t)best;
        }
    }
    return map;
}

// ---- maps ----

std::string Entity(std::initializer_list<std::pair<const char *, std::string>> keys) {
    std::string text = "{\n";
    for (const auto &k : keys) text += "\"" + std::string(k.first) + "\" \"" + k.second + "\"\n";
    return text + "}\n";
}

// ---- textures ----

// Entries of the palette above: 16 greys, then ramps of 16 from dark to light (entry 10
// of a ramp is its colour at full).
constexpr uint8_t GREY(int i) { return (uint8_t)i; }
constexpr uint8_t RAMP(int ramp, int i) { return (uint8_t)(16 + ramp * 16 + std::clamp(i, 0, 15)); }
constexpr int BROWN = 0, SLATE = 1, RED = 3, GOLD = 5, TAN = 9, TEAL = 10, BLUE = 12;
constexpr int TEX_SIDE = 64;

// A repeatable hash of a texel or a block, for grain and tone.
int Grain(int x, int y, int salt, int range) {
    uint32_t h = (uint32_t)x * 73856093u ^ (uint32_t)y * 19349663u ^ (uint32_t)salt * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (int)(h % (uint32_t)range);
}

using texel_rule = uint8_t (*)(int x, int y);

// Bricks 32 x 16 with every other row shifted by half, light mortar between them.
uint8_t BrickTexel(int x, int y) {
    const int row = y / 16, bx = (x + (row % 2) * 16) % TEX_SIDE;
    const int cx = bx % 32, cy = y % 16;
    if (cx < 2 || cy < 2) return GREY(9 + Grain(x, y, 1, 2));
    const int tone = 6 + Grain(bx / 32, row, 2, 3);
    if (cy == 2) return RAMP(RED, tone + 2);   // the lit top edge
    if (cy == 15) return RAMP(RED, tone - 2);
    return RAMP(RED, tone + Grain(x, y, 3, 2) - Grain(x, y, 4, 2));
}

// Square stone blocks 32 x 32, rows shifted by half, dark seams.
uint8_t BlockTexel(int x, int y) {
    const int row = y / 32, bx = (x + (row % 2) * 16) % TEX_SIDE;
    const int cx = bx % 32, cy = y % 32;
    if (cx < 2 || cy < 2) return GREY(3);
    const int tone = 7 + Grain(bx / 32, row, 5, 3);
    if (cx == 2 || cy == 2) return RAMP(SLATE, tone + 3);
    if (cx == 31 || cy == 31) return RAMP(SLATE, tone - 3);
    return RAMP(SLATE, tone + Grain(x, y, 6, 3) - 1);
}

// Floor tiles: a checker of light tan and dark brown squares of 16 with grout lines.
uint8_t TileTexel(int x, int y) {
    if (x % 16 == 0 || y % 16 == 0) return GREY(4);
    const bool light = ((x / 16) + (y / 16)) % 2 == 0;
    return light ? RAMP(TAN, 10 + Grain(x, y, 7, 2)) : RAMP(BROWN, 5 + Grain(x, y, 8, 2));
}

// Ceiling: grey panels between dark beams, a rivet at each crossing.
uint8_t CeilingTexel(int x, int y) {
    const int cx = x % 32, cy = y % 32;
    if ((cx < 2 || cx > 29) && (cy < 2 || cy > 29)) return GREY(12);
    if (cx < 4 || cy < 4) return RAMP(BROWN, 3);
    return GREY(6 + Grain(x, y, 9, 2));
}

// Door: vertical planks between two iron bands with rivets, a dark frame.
uint8_t DoorTexel(int x, int y) {
    if (x < 3 || x > 60 || y < 3 || y > 60) return RAMP(BROWN, 2);
    if ((y >= 12 && y < 18) || (y >= 46 && y < 52)) return (x % 8 == 4 && (y == 14 || y == 48)) ? GREY(14) : GREY(8);
    if (x % 10 == 3) return RAMP(BROWN, 3);
    return RAMP(BROWN, 7 + (x / 10) % 2 + Grain(x, y / 4, 10, 2));
}

// Lift: yellow and black stripes, a grey rim.
uint8_t LiftTexel(int x, int y) {
    if (x < 2 || y < 2 || x > 61 || y > 61) return GREY(8);
    return ((x + y) / 8) % 2 ? RAMP(GOLD, 11) : GREY(2);
}

// Water: blue and teal ripples.
uint8_t WaterTexel(int x, int y) {
    const double a = std::sin(x * 2 * M_PI / 32) + std::sin(y * 2 * M_PI / 16 + x * M_PI / 32);
    const int level = (int)std::lround(a * 2.5);
    return level > 2 ? RAMP(TEAL, 11) : RAMP(BLUE, 7 + level);
}

// Metal plates of the doorways and corridors: grooves every 16 rows, rivets along them.
uint8_t MetalTexel(int x, int y) {
    const int cy = y % 16;
    if (cy == 0) return GREY(3);
    if (cy == 1) return GREY(12);
    if (cy == 3 && x % 16 == 8) return GREY(13);
    return GREY(8 + Grain(x / 2, y, 11, 2));
}

void AddTexture(bspw_map_t *map, const char *name, texel_rule rule) {
    bspw_texture_t &t = BspW_AddTexture(map, name, TEX_SIDE, TEX_SIDE);
    t.pixels.resize((size_t)TEX_SIDE * TEX_SIDE);
    for (int y = 0; y < TEX_SIDE; y++)
        for (int x = 0; x < TEX_SIDE; x++) t.pixels[(size_t)y * TEX_SIDE + x] = rule(x, y);
}

void AddSampleTextures(bspw_map_t *map) {
    AddTexture(map, "brick", BrickTexel);
    AddTexture(map, "blocks", BlockTexel);
    AddTexture(map, "tiles", TileTexel);
    AddTexture(map, "ceiling", CeilingTexel);
    AddTexture(map, "door", DoorTexel);
    AddTexture(map, "lift", LiftTexel);
    AddTexture(map, "*water", WaterTexel);
    AddTexture(map, "metal", MetalTexel);
}

// A room-like box: its walls, and its floor and ceiling textures.
bspw_box_t &Room(bspw_map_t *map, bspw_vec3 mins, bspw_vec3 maxs, int contents, const char *walls,
                 const char *floor = "tiles", const char *ceiling = "ceiling") {
    bspw_box_t &box = BspW_AddBox(map, mins, maxs, contents, walls);
    box.floor_texture = floor;
    box.ceiling_texture = ceiling;
    return box;
}

// The start map: a first room with a zone behind the start that hurts, a door into a
// hall with a pool of water, a lift up to a ledge, and a corridor to the exit that
// changes to the second map.
bspw_map_t StartMap() {
    bspw_map_t map;
    AddSampleTextures(&map);
    map.wall_texture = "blocks";   // the pool's sides and bottom
    map.baked_light = true;
    Room(&map, {-512, -256, 0}, {0, 256, 192}, BSPW_EMPTY, "brick");                   // first room
    Room(&map, {0, -48, 0}, {32, 48, 112}, BSPW_EMPTY, "metal", "metal", "metal");     // doorway
    Room(&map, {32, -384, 0}, {640, 384, 256}, BSPW_EMPTY, "blocks");                  // hall
    BspW_AddBox(&map, {384, -384, -96}, {640, -128, 0}, BSPW_WATER, "*water");        // pool
    Room(&map, {448, 128, 0}, {640, 384, 128}, BSPW_SOLID, "blocks", "tiles", "blocks");   // ledge
    Room(&map, {640, -48, 0}, {800, 48, 112}, BSPW_EMPTY, "metal", "tiles", "metal");  // exit corridor
    BspW_AddSubmodel(&map);                                                 // *1 the door
    BspW_AddBox(&map, {8, -48, 0}, {24, 48, 112}, BSPW_SOLID, "door");
    BspW_AddSubmodel(&map);                                                 // *2 the lift
    BspW_AddBox(&map, {368, 160, 0}, {448, 256, 16}, BSPW_SOLID, "lift");
    BspW_AddSubmodel(&map);                                                 // *3 the exit
    BspW_AddBox(&map, {736, -48, 0}, {800, 48, 112}, BSPW_SOLID, "trigger");
    BspW_AddSubmodel(&map);                                                 // *4 the hurting zone
    BspW_AddBox(&map, {-512, -64, 0}, {-448, 64, 64}, BSPW_SOLID, "trigger");
    map.entities = Entity({{"classname", "worldspawn"}, {"message", "The Sample"}, {"sounds", "2"}}) +
                   Entity({{"classname", "info_player_start"}, {"origin", "-384 0 24"}, {"angle", "0"}}) +
                   Entity({{"classname", "light"}, {"origin", "-256 0 160"}, {"light", "300"}, {"style", "1"}}) +
                   Entity({{"classname", "light"}, {"origin", "-448 0 160"}, {"light", "260"}}) +
                   Entity({{"classname", "light"}, {"origin", "-96 0 160"}, {"light", "240"}}) +
                   Entity({{"classname", "light"}, {"origin", "320 0 224"}, {"light", "350"}}) +
                   Entity({{"classname", "light"}, {"origin", "160 -280 200"}, {"light", "300"}}) +
                   Entity({{"classname", "light"}, {"origin", "160 280 200"}, {"light", "300"}}) +
                   Entity({{"classname", "light"}, {"origin", "540 -280 200"}, {"light", "300"}}) +
                   Entity({{"classname", "light"}, {"origin", "540 240 220"}, {"light", "280"}}) +
                   Entity({{"classname", "light"}, {"origin", "580 0 160"}, {"light", "280"}}) +
                   Entity({{"classname", "light"}, {"origin", "720 0 96"}, {"light", "150"}}) +
                   Entity({{"classname", "func_door"}, {"model", "*1"}, {"height", "104"}, {"speed", "120"}}) +
                   Entity({{"classname", "func_plat"}, {"model", "*2"}, {"height", "112"}, {"speed", "80"}}) +
                   Entity({{"classname", "trigger_changelevel"}, {"model", "*3"}, {"map", "second"}}) +
                   Entity({{"classname", "monster_walker"}, {"origin", "256 0 24"}, {"angle", "180"}}) +
                   Entity({{"classname", "item_sample"}, {"origin", "-256 96 24"}}) +
                   Entity({{"classname", "glow_sample"}, {"origin", "-256 -96 64"}}) +
                   Entity({{"classname", "trigger_hurt"}, {"model", "*4"}, {"dmg", "25"}});
    return map;
}

// The second map: one room and a corridor whose end leads back to the start map.
bspw_map_t SecondMap() {
    bspw_map_t map;
    AddSampleTextures(&map);
    map.baked_light = true;
    Room(&map, {-256, -256, 0}, {256, 256, 192}, BSPW_EMPTY, "blocks");
    Room(&map, {256, -48, 0}, {384, 48, 112}, BSPW_EMPTY, "metal", "tiles", "metal");
    BspW_AddSubmodel(&map);                                                 // *1 the exit
    BspW_AddBox(&map, {320, -48, 0}, {384, 48, 112}, BSPW_SOLID, "trigger");
    map.entities = Entity({{"classname", "worldspawn"}, {"message", "The Second Room"}}) +
                   Entity({{"classname", "info_player_start"}, {"origin", "-128 0 24"}, {"angle", "0"}}) +
                   Entity({{"classname", "light"}, {"origin", "0 0 160"}, {"light", "250"}, {"style", "2"}}) +
                   Entity({{"classname", "light"}, {"origin", "-160 -160 160"}, {"light", "240"}}) +
                   Entity({{"classname", "light"}, {"origin", "160 160 160"}, {"light", "240"}}) +
                   Entity({{"classname", "light"}, {"origin", "-160 160 160"}, {"light", "240"}}) +
                   Entity({{"classname", "light"}, {"origin", "160 -160 160"}, {"light", "240"}}) +
                   Entity({{"classname", "light"}, {"origin", "320 0 96"}, {"light", "180"}}) +
                   Entity({{"classname", "trigger_changelevel"}, {"model", "*1"}, {"map", "start"}});
    return map;
}

// ---- models and sounds ----

// A box model with a skin of two bands: the shirt and trousers ranges that a player's
// colours replace, or two plain colours.
bool WriteBandedModel(const std::string &name, const float mins[3], const float maxs[3], int frames, uint8_t top,
                      uint8_t bottom, int flags = 0) {
    MdlSpec spec = Mdl_Box(mins, maxs, frames, top);
    std::vector<uint8_t> &skin = spec.skins[0].images[0];
    for (size_t i = 0; i < skin.size(); i++) skin[i] = (uint8_t)((i / 16) < 8 ? top + (i % 4) : bottom + (i % 4));
    skin[0] = 0;   // the corner keeps its colour: no background fill
    spec.flags = flags;
    return WriteBytes(name, Mdl_Write(spec));
}

// A round glow: a single frame, then a group of two that pulse.
std::vector<uint8_t> GlowSprite() {
    SprSpec s = Spr_Single(16, 16, 254);
    auto disc = [](int radius, uint8_t colour) {
        SprFrame f;
        f.origin_x = -8;
        f.origin_y = 8;
        f.width = f.height = 16;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                int dx = 2 * x - 15, dy = 2 * y - 15;
                f.pixels.push_back(dx * dx + dy * dy <= 4 * radius * radius ? colour : 255);
            }
        return f;
    };
    s.entries[0].frames[0] = disc(8, 254);
    s.entries.push_back({true, {disc(8, 251), disc(5, 254)}, {0.25f, 0.5f}});
    return Spr_Write(s);
}

bool WriteSound(const std::string &name, int count, int period) {
    return WriteBytes(name, Wav_Write(Wav_Tone(11025, 1, count, period, 48)));
}

// A repeatable noise source (the same bytes every build).
struct noise_t {
    uint32_t state = 12345;
    int Next(int amplitude) {
        state = state * 1103515245u + 12345u;
        return (int)((state >> 16) % (uint32_t)(2 * amplitude + 1)) - amplitude;
    }
};

void Put16(std::vector<uint8_t> *out, int v) {
    out->push_back((uint8_t)(v & 0xff));
    out->push_back((uint8_t)((v >> 8) & 0xff));
}

// The walker's footstep: a short burst of noise that dies away.
WavSpec StepSound() {
    WavSpec s;
    s.rate = 11025;
    s.width = 1;
    noise_t noise;
    for (int i = 0; i < 1100; i++) s.samples.push_back((uint8_t)(128 + noise.Next(60) * (1100 - i) / 1100));
    return s;
}

// The hum heard under water: a low tone with a little noise, looped from its start.
WavSpec WaterHum() {
    WavSpec s;
    s.rate = 11025;
    s.width = 2;
    s.loop_start = 0;
    noise_t noise;
    for (int i = 0; i < 11025; i++) {
        int tone = (i % 105) < 52 ? 3000 : -3000;   // 105 Hz
        Put16(&s.samples, tone + noise.Next(800));
    }
    return s;
}

// The wind heard under an open sky: noise smoothed into a low rush, looped from its start.
WavSpec WindRush() {
    WavSpec s;
    s.rate = 11025;
    s.width = 1;
    s.loop_start = 0;
    noise_t noise;
    int level = 0;
    for (int i = 0; i < 11025; i++) {
        level += (noise.Next(40) - level) / 8;
        s.samples.push_back((uint8_t)(128 + level));
    }
    return s;
}

// Music: a few seconds of a rising and falling scale, stereo, as the CD track.
WavSpec MusicTrack() {
    WavSpec s;
    s.rate = 22050;
    s.width = 2;
    s.channels = 2;
    const int periods[] = {84, 75, 67, 63, 56, 50, 45, 50, 56, 63, 67, 75};
    for (int note = 0; note < 12; note++)
        for (int i = 0; i < 22050 / 3; i++) {
            int v = (i % periods[note]) < periods[note] / 2 ? 4000 : -4000;
            Put16(&s.samples, v);
            Put16(&s.samples, v / 2);
        }
    return s;
}

// The map compiler of a real game gives leaves their ambient levels; ours marks the
// water leaves with the water sound.
std::vector<uint8_t> WithWaterAmbience(std::vector<uint8_t> bsp) {
    int32_t ofs, len;
    BspW_LumpRange(bsp, BSPW_LUMP_LEAFS, &ofs, &len);
    for (int32_t at = ofs; at + 28 <= ofs + len; at += 28)
        if (BspW_GetInt(bsp, (size_t)at) == BSPW_WATER) bsp[(size_t)at + 24] = 200;
    return bsp;
}

std::string ReadSource(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mksample DIR\n");
        return 2;
    }
    out_dir = argv[1];
    try {
        const std::vector<uint8_t> font = Kit_SampleFontSheet(Kit_SampleFontArt());
        std::string wad = Kit_SampleGfxWadBytes(font);
        std::vector<uint8_t> pal = MakePalette();
        bool ok = WriteBytes("gfx.wad", std::vector<uint8_t>(wad.begin(), wad.end())) &&
                  WriteBytes("gfx/palette.lmp", pal) && WriteBytes("gfx/colormap.lmp", MakeColormap(pal)) &&
                  WriteBytes("maps/start.bsp", WithWaterAmbience(BspW_Write(StartMap(), 29))) &&
                  WriteBytes("maps/second.bsp", BspW_Write(SecondMap(), 29));
        for (const KitPicFile &file : Kit_MenuPictureFiles()) ok = ok && WriteText(file.path, file.data);
        for (const KitPicFile &file : Kit_SampleScreenFiles(font)) ok = ok && WriteText(file.path, file.data);

        const float player_mins[3] = {-16, -16, -24}, player_maxs[3] = {16, 16, 32};
        const float walker_mins[3] = {-16, -16, -24}, walker_maxs[3] = {16, 16, 40};
        const float item_mins[3] = {-8, -8, 0}, item_maxs[3] = {8, 8, 16};
        const float gun_mins[3] = {8, -10, -12}, gun_maxs[3] = {32, -4, -6};
        // the player's skin uses the shirt (16-31) and trousers (96-111) ranges
        ok = ok && WriteBandedModel("progs/player.mdl", player_mins, player_maxs, 4, 20, 100) &&
             WriteBandedModel("progs/walker.mdl", walker_mins, walker_maxs, 4, 68, 140) &&
             WriteBandedModel("progs/item.mdl", item_mins, item_maxs, 1, 192, 200, 8) &&   // rotates
             WriteBandedModel("progs/v_gun.mdl", gun_mins, gun_maxs, 2, 8, 12) &&
             WriteBytes("progs/s_glow.spr", GlowSprite());
        ok = ok && WriteSound("sound/misc/mover.wav", 2205, 40) && WriteSound("sound/misc/stop.wav", 1102, 20) &&
             WriteBytes("sound/walker/step.wav", Wav_Write(StepSound())) &&
             WriteBytes("sound/ambience/water1.wav", Wav_Write(WaterHum())) &&
             WriteBytes("sound/ambience/wind2.wav", Wav_Write(WindRush())) &&
             WriteBytes("music/track02.wav", Wav_Write(MusicTrack()));
        ok = ok && WriteText("zerak.rc", "// the sample game's start-up script\nstuffcmds\n");

        std::string source_path = std::string(MORVASEN_SOURCE_DIR) + "/tools/sample/game.qasm";
        std::string source = ReadSource(source_path);
        if (source.empty()) {
            std::fprintf(stderr, "mksample: cannot read %s\n", source_path.c_str());
            return 1;
        }
        ok = ok && WriteBytes("progs.dat", Progs_Assemble(source, "game.qasm"));
        return ok ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "mksample: %s\n", e.what());
        return 1;
    }
}
