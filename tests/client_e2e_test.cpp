// The real program as a player's client with no display: a local game on the sample's
// start map over the loopback pair, a remote dedicated server over UDP on 127.0.0.1 with
// a second client of the kit's, and a demo recorded, played back and timed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/kit_files.h"
#include "tests/support/runner.h"
#include "tests/support/test_client.h"

namespace {

// A console script of frames: each "wait" holds the rest of the buffer to the next frame.
std::string Frames(int count) {
    std::string out;
    for (int i = 0; i < count; i++) out += "wait\n";
    return out;
}

// The program on a copy of the sample, windowed and small, running kv1/t.cfg; the
// script ends with the console up so "quit" quits at once. A client prints to its
// console only, so out is what its log got.
RunResult RunClient(const GameTree &tree, const std::string &script, const std::vector<std::string> &extra = {}) {
    tree.Write("kv1/t.cfg", script + "toggleconsole\nquit\n");
    RunOptions run;
    run.tree = &tree;
    run.args = {"-condebug", "-window", "-width", "320", "-height", "240"};
    run.args.insert(run.args.end(), extra.begin(), extra.end());
    run.args.insert(run.args.end(), {"+exec", "t.cfg"});
    run.timeout_seconds = 60;
    tree.Write("kv1/zconsole.log", "");
    RunResult r = RunEngine(run);
    r.out = tree.Read("kv1/zconsole.log");
    return r;
}

// Every "Viewpos: (x y z) ..." line's x, in order.
std::vector<int> ViewposX(const std::string &out) {
    std::vector<int> xs;
    std::regex line("Viewpos: \\((-?\\d+) (-?\\d+) (-?\\d+)\\)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
        xs.push_back(std::stoi((*it)[1]));
    return xs;
}

TEST(ClientE2E, LocalGameSignsOnAndWalks) {
    GameTree tree;
    Kit_CopySample(tree);
    RunResult r = RunClient(tree, "developer 1\nmap start\n" + Frames(60) + "viewpos\nentities\nmapname\n+forward\n" +
                                      Frames(80) + "-forward\n" + Frames(20) + "viewpos\nchangelevel second\n" +
                                      Frames(80) + "mapname\ndisconnect\necho after disconnect\n");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string &out = r.out;
    size_t last = 0;
    for (const char *step : {"CL_SignonReply: 1\n", "prespawn fase...\n", "CL_SignonReply: 2\n", "spawn fase...\n",
                             "CL_SignonReply: 3\n", "Cache report...\n", "CL_SignonReply: 4\n", "Loading plaque...\n"}) {
        size_t at = out.find(step, last);
        ASSERT_NE(at, std::string::npos) << step << out;
        last = at;
    }
    std::vector<int> xs = ViewposX(out);
    ASSERT_EQ(xs.size(), 2u) << out;
    EXPECT_EQ(xs[0], -384);
    EXPECT_GT(xs[1], xs[0] + 100);   // a second and more of walking east
    EXPECT_NE(out.find("  1:progs/player.mdl: 0  (-384.0,  0.0, 24.0)"), std::string::npos) << out;
    EXPECT_NE(out.find("\"mapname\" is \"start\"\n"), std::string::npos);
    // the level change signs the client on again
    size_t second = out.find("\"mapname\" is \"second\"\n");
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_NE(out.rfind("CL_SignonReply: 4\n", second), out.find("CL_SignonReply: 4\n"));
    EXPECT_NE(out.find("Sending clc_disconnect\n"), std::string::npos);
    EXPECT_NE(out.find("after disconnect"), std::string::npos);
    EXPECT_EQ(out.find("Host_Error"), std::string::npos) << out;
}

TEST(ClientE2E, RemoteServerOverUdpSeesThePlayerAndKicksIt) {
    int port = Runner_FreeUdpPort();
    RunOptions server = Runner_SampleServer(port);
    server.timeout_seconds = 60;
    // the kick comes well after the client has walked and printed where it went
    server.steps = {{"player entered the game", 6.0, "status\n", 0, false},
                    {"127.0.0.1:", 0.5, "kick player\n", 0, false},
                    {"Client player removed", 2.0, "quit\n", 0, false}};
    RunResult server_run;
    std::thread server_thread([&] { server_run = RunEngine(server); });

    // a second client of the kit's watches the engine's player (the other player entity)
    TestClient watcher;
    std::vector<float> seen;
    std::thread watch_thread([&] {
        for (int i = 0; i < 40 && !watcher.Connect(port, 0.1); i++) {}
        if (!watcher.SignOn("watcher")) return;
        watcher.WaitUntil(
            [&] {
                for (int e = 1; e <= 4; e++) {
                    auto it = watcher.entities.find(e);
                    if (e != watcher.view_entity && it != watcher.entities.end()) seen.push_back(it->second.origin[0]);
                }
                return seen.size() > 2 && seen.back() > seen.front() + 50;
            },
            10.0);
        watcher.SendDisconnect();
    });

    GameTree tree;
    Kit_CopySample(tree);
    std::string script = "connect 127.0.0.1:" + std::to_string(port) + "\n" + Frames(100) + "viewpos\n+forward\n" +
                         Frames(150) + "-forward\nviewpos\n" + Frames(900) + "echo still running\n";
    RunResult client = RunClient(tree, script);
    watch_thread.join();
    server_thread.join();

    EXPECT_EQ(client.exit_code, 0) << client.out << client.err;
    EXPECT_NE(client.out.find("Connection accepted"), std::string::npos) << client.out;
    std::vector<int> xs = ViewposX(client.out);
    ASSERT_EQ(xs.size(), 2u) << client.out;
    EXPECT_GT(xs[1], xs[0] + 100);
    ASSERT_FALSE(seen.empty());
    EXPECT_GT(seen.back(), seen.front() + 50);   // the watcher saw the first player walk
    EXPECT_TRUE(std::regex_search(server_run.out, std::regex("#[12]  player "))) << server_run.out;
    // the kick ends the game, not the program
    size_t kicked = client.out.find("Kicked by Console");
    ASSERT_NE(kicked, std::string::npos) << client.out;
    EXPECT_NE(client.out.find("still running", kicked), std::string::npos);
}

TEST(ClientE2E, ListenGameTakesARemotePlayer) {
    int port = Runner_FreeUdpPort();
    TestClient remote;
    bool signed_on = false;
    std::atomic<bool> done{false};
    std::thread remote_thread([&] {
        for (int i = 0; i < 100 && !remote.Connect(port, 0.1); i++) {}
        signed_on = remote.SignOn("remote");
        while (signed_on && !done) remote.Pump(0.1);   // in the game until the program ends
    });
    GameTree tree;
    Kit_CopySample(tree);
    RunResult r = RunClient(tree, "map start\n" + Frames(500) + "status\n",
                            {"-listen", "4", "-port", std::to_string(port)});
    done = true;
    remote_thread.join();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(signed_on) << remote.parse_error;
    EXPECT_EQ(remote.maxclients, 4);
    EXPECT_EQ(remote.level_name, "The Sample");
    // the local player is the first slot and entity 1; the remote one comes after it
    EXPECT_EQ(remote.view_entity, 2);
    EXPECT_TRUE(remote.entities.count(1)) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("#1  player .*\n.*\n#2  remote "))) << r.out;
}

TEST(ClientE2E, DemoRecordedPlaysBackToTheSamePlace) {
    GameTree tree;
    Kit_CopySample(tree);
    RunResult rec = RunClient(tree, "record d1 start\n" + Frames(60) + "+forward\n" + Frames(60) + "-forward\n" +
                                        Frames(60) + "viewpos\nstop\n");
    ASSERT_EQ(rec.exit_code, 0) << rec.out << rec.err;
    EXPECT_NE(rec.out.find("recording to " + tree.root + "/kv1/d1.dem.\n"), std::string::npos) << rec.out;
    EXPECT_NE(rec.out.find("Completed demo\n"), std::string::npos);
    std::string demo = tree.Read("kv1/d1.dem");
    ASSERT_GT(demo.size(), 100u);
    EXPECT_EQ(demo.substr(0, 3), "-1\n");
    EXPECT_EQ(demo.substr(demo.size() - 17), std::string("\x01\0\0\0", 4) + demo.substr(demo.size() - 13, 12) + "\x02");

    RunResult play = RunClient(tree, "playdemo d1\n" + Frames(400) + "viewpos\n");
    EXPECT_EQ(play.exit_code, 0) << play.out << play.err;
    EXPECT_NE(play.out.find("Playing demo from d1.dem.\n"), std::string::npos);
    std::vector<int> recorded = ViewposX(rec.out), played = ViewposX(play.out);
    ASSERT_EQ(recorded.size(), 1u);
    ASSERT_EQ(played.size(), 1u) << play.out;
    EXPECT_GT(recorded[0], -384 + 100);
    EXPECT_EQ(played[0], recorded[0]);

    RunResult timed = RunClient(tree, "timedemo d1\n" + Frames(400));
    std::smatch report;
    ASSERT_TRUE(std::regex_search(timed.out, report, std::regex("(\\d+) frames [0-9.]+ seconds [0-9.]+ fps\n")))
        << timed.out;
    EXPECT_GT(std::stoi(report[1]), 50);
}

}   // namespace
