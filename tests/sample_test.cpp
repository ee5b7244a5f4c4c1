// The generated sample game run by the real binary: the start map spawns with the
// loader's banner and the spawn's prints, the level change, missing and refused maps,
// and game code that calls a builtin wrongly ending in a program error, not a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/bsp_writer.h"
#include "tests/support/kit_files.h"
#include "tests/support/progs_builder.h"
#include "tests/support/runner.h"
#include "tests/support/server_fixture.h"
#include "tests/support/test_client.h"

namespace {

const std::string sample_dir = Kit_SampleDir();

// A dedicated server on the sample with console lines typed into it.
RunResult RunSample(const std::vector<std::string> &args, const std::string &typed) {
    RunOptions run;
    run.args = {"-dedicated", "-basedir", sample_dir};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.add_basedir = false;
    run.stdin_text = typed;
    return RunEngine(run);
}

// Connects to a server that is starting; false when it did not answer within 4 s.
bool ConnectSoon(TestClient &client, int port) {
    bool connected = false;
    for (int i = 0; i < 40 && !connected; i++) connected = client.Connect(port, 0.1);
    return connected;
}

}  // namespace

TEST(Sample, GeneratedByTheBuild) {
    for (const char *file : {"gfx.wad", "gfx/palette.lmp", "gfx/colormap.lmp", "maps/start.bsp", "maps/second.bsp",
                             "progs/player.mdl", "progs/walker.mdl", "progs.dat", "zerak.rc",
                             "sound/misc/mover.wav", "sound/misc/stop.wav", "sound/walker/step.wav",
                             "sound/ambience/water1.wav", "music/track02.wav"})
        EXPECT_TRUE(std::filesystem::exists(sample_dir + "/kv1/" + file)) << file;
    EXPECT_EQ(std::filesystem::file_size(sample_dir + "/kv1/gfx/palette.lmp"), 768u);
    EXPECT_EQ(std::filesystem::file_size(sample_dir + "/kv1/gfx/colormap.lmp"), 64u * 256 + 1);
}

TEST(Sample, StartMapSpawns) {
    RunResult r = RunSample({"+developer", "1", "+map", "start"}, "quit\n");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string &out = r.out;
    size_t spawn = out.find("SpawnServer: start\n");
    size_t banner = out.find("Enhanced Morvasen Mod found. CRC is 65093.\n");
    size_t done = out.find("Server spawned.\n");
    ASSERT_NE(spawn, std::string::npos) << out;
    ASSERT_NE(banner, std::string::npos) << out;
    ASSERT_NE(done, std::string::npos) << out;
    EXPECT_LT(spawn, banner);
    EXPECT_LT(banner, done);
    EXPECT_EQ(out.find("Couldn't spawn server"), std::string::npos);
    EXPECT_EQ(out.find("is not a field"), std::string::npos) << "the game code declares every map key";
}

TEST(Sample, LevelChangesAndMissingMaps) {
    RunResult r = RunSample({"+map", "start"}, "changelevel second\nmap nosuch\nmap start\nquit\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Couldn't spawn server nosuch.bsp\n"), std::string::npos) << r.out;
    // four spawns load the progs: start, second, the missing map (it fails after) and start
    size_t count = 0;
    for (size_t at = r.out.find("CRC is 65093."); at != std::string::npos; at = r.out.find("CRC is 65093.", at + 1))
        count++;
    EXPECT_EQ(count, 4u);
}

TEST(Sample, MapOfAWrongVersionIsRefused) {
    GameTree tree;
    Kit_CopySample(tree);
    std::string map = tree.Read("kv1/maps/start.bsp");
    std::vector<uint8_t> bytes(map.begin(), map.end());
    BspW_SetInt(&bytes, 0, 30 + 1);
    tree.Write("kv1/maps/old.bsp", bytes);
    RunOptions run;
    run.tree = &tree;
    run.args = {"-dedicated", "+map", "old"};
    run.stdin_text = "quit\n";
    RunResult r = RunEngine(run);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Mod_LoadBrushModel: maps/old.bsp has wrong version number (31 should be 29"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Couldn't spawn server maps/old.bsp\n"), std::string::npos);
}

TEST(Sample, BuiltinMisuseIsAProgramError) {
    GameTree tree;
    Kit_CopySample(tree);
    tree.Write("kv1/progs.dat", Progs_Assemble(Fixture_ProgsSource(R"(
builtin setsize #4 (entity, vector, vector)
function worldspawn()
    call setsize self, '0 0 8', '0 0 0'
end
)"),
                                                   "bad.qasm"));
    RunOptions run;
    run.tree = &tree;
    run.args = {"-dedicated", "+map", "start"};
    run.stdin_text = "\n";
    RunResult r = RunEngine(run);
    EXPECT_EQ(r.signal, 0) << "a program error is not a crash";
    EXPECT_EQ(r.exit_code, 1);   // fatal on a dedicated server
    EXPECT_NE(r.out.find("backwards mins/maxs"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ERROR: Host_Error: Program error"), std::string::npos) << r.out;
}

TEST(Sample, APlayerSignsOnToTheStartMap) {
    int port = Runner_FreeUdpPort();
    RunOptions run = Runner_SampleServer(port);
    run.term_after_seconds = 6;
    RunResult r;
    std::thread engine([&] { r = RunEngine(run); });

    TestClient client;
    bool connected = ConnectSoon(client, port);
    bool signed_on = connected && client.SignOn("tester", 5.0);
    engine.join();
    ASSERT_TRUE(connected) << r.out;
    EXPECT_TRUE(signed_on) << client.parse_error << r.out;
    EXPECT_EQ(client.protocol, 15);
    EXPECT_EQ(client.maxclients, 4);
    EXPECT_EQ(client.level_name, "The Sample");
    std::vector<std::string> models = {"maps/start.bsp",   "*1",
                                       "*2",               "*3",
                                       "*4",
                                       "progs/player.mdl", "progs/walker.mdl",
                                       "progs/item.mdl",   "progs/v_gun.mdl",
                                       "progs/s_glow.spr"};
    EXPECT_EQ(client.models, models);
    std::vector<std::string> sounds = {"misc/mover.wav", "misc/stop.wav", "walker/step.wav"};
    EXPECT_EQ(client.sounds, sounds);
    EXPECT_EQ(client.view_entity, 1);
    // the game put the player in its start spot
    EXPECT_EQ(client.health, 100);
    ASSERT_TRUE(client.entities.count(1));
    EXPECT_NEAR(client.entities[1].origin[0], -384, 0.5);
    EXPECT_NE(r.out.find("tester entered the game"), std::string::npos) << r.out;
}

// A level change with a player signed on: the server tells it to reconnect, spawns the
// next map and sends it the new server info, and the player signs on to that map.
TEST(Sample, ALevelChangeReconnectsThePlayer) {
    int port = Runner_FreeUdpPort();
    RunOptions run = Runner_SampleServer(port);
    RunStep change;
    change.after_output = "tester entered the game";
    change.input = "changelevel second\n";
    run.steps.push_back(change);
    run.term_after_seconds = 8;
    RunResult r;
    std::thread engine([&] { r = RunEngine(run); });

    TestClient client;
    bool connected = ConnectSoon(client, port);
    bool first = connected && client.SignOn("tester", 5.0);
    bool told = first && client.WaitUntil([&] { return client.signon == 1 && !client.models.empty() &&
                                                      client.models[0] == "maps/second.bsp"; }, 5.0);
    bool second = told && client.SignOn("tester", 5.0);
    engine.join();
    ASSERT_TRUE(first) << client.parse_error << r.out;
    EXPECT_TRUE(told) << client.parse_error << r.out;
    EXPECT_TRUE(second) << client.parse_error << r.out;
    EXPECT_NE(std::find(client.stufftexts.begin(), client.stufftexts.end(), "reconnect\n"), client.stufftexts.end());
    EXPECT_EQ(client.level_name, "The Second Room");
    ASSERT_TRUE(client.entities.count(1));
    EXPECT_NEAR(client.entities[1].origin[0], -128, 0.5);   // the second map's start spot
}
