// The real binary on 127.0.0.1 with the sample game: the kit's client connects, signs on,
// walks and leaves; a second process lists the server; the fifth of four is refused;
// reliable messages survive a lossy client; neither junk at the port nor a client
// flooding its own connection stops the game.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <random>
#include <thread>

#include "tests/support/gametree.h"
#include "tests/support/kit_files.h"
#include "tests/support/runner.h"
#include "tests/support/test_client.h"

namespace {

// A dedicated server on the sample's start map, run in a thread; it quits once its
// output holds `quit_after`.
typedef ServerThread SampleServer;

// Connects, retrying while the server is still starting.
bool ConnectTo(TestClient &client, int port) { return client.Connect(port, 20.0); }

// Moves forward at the speed along the yaw, one move each 0.02 s; the updates that came
// meanwhile.
int Walk(TestClient &client, float yaw, int speed, int moves) {
    int before = client.unreliable_messages;
    float angles[3] = {0, yaw, 0};
    for (int i = 0; i < moves; i++) {
        client.SendMove(angles, speed, 0, 0);
        client.Pump(0.02);
    }
    return client.unreliable_messages - before;
}

TEST(NetEndToEnd, SignOnWalkAndLeave) {
    SampleServer server("Client walker removed");
    TestClient client;
    ASSERT_TRUE(ConnectTo(client, server.port)) << client.reject_reason;

    // the server-info message
    ASSERT_TRUE(client.WaitUntil([&] { return client.signon >= 1; }, 10));
    EXPECT_EQ(client.protocol, 15);
    EXPECT_EQ(client.maxclients, 4);
    ASSERT_FALSE(client.models.empty());
    EXPECT_EQ(client.models[0], "maps/start.bsp");
    EXPECT_NE(client.prints.find("VERSION 1.09 SERVER"), std::string::npos) << client.prints;

    ASSERT_TRUE(client.SignOn("walker")) << client.parse_error;
    EXPECT_EQ(client.parse_error, "");
    ASSERT_GT(client.view_entity, 0);
    ASSERT_TRUE(client.WaitUntil([&] { return client.entities.count(client.view_entity) > 0; }, 5));
    TestClientEntity start = client.entities[client.view_entity];

    // a second of walking forward along the facing the client sends
    Walk(client, 0, 320, 50);
    // the moves set the player's velocity along the facing sent (the player data
    // carries it in 16-unit steps), and the player walked that way
    EXPECT_GE(client.velocity[0], 16);
    EXPECT_LE(client.velocity[0], 336);   // sv_maxspeed
    EXPECT_EQ(client.velocity[1], 0);
    const TestClientEntity &moved = client.entities[client.view_entity];
    EXPECT_GT(moved.origin[0] - start.origin[0], 64) << start.origin[0] << " to " << moved.origin[0];
    EXPECT_NEAR(moved.origin[1], start.origin[1], 0.5);
    EXPECT_EQ(client.parse_error, "");

    client.SendDisconnect();
    const RunResult &r = server.Finish();
    EXPECT_FALSE(r.timed_out);
    EXPECT_NE(r.out.find("Client walker removed\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(NetEndToEnd, FourJoinAndTheFifthIsRefused) {
    SampleServer server("Client p3 removed");
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < 4; i++) {
        clients.emplace_back(new TestClient);
        ASSERT_TRUE(ConnectTo(*clients.back(), server.port)) << i << clients.back()->reject_reason;
    }
    // every one of them signs on at once: prespawn, then name and spawn, then begin
    for (int i = 0; i < 4; i++) clients[(size_t)i]->SendText("prespawn");
    std::vector<int> step(4, 2);
    for (int round = 0; round < 1000; round++) {
        bool all = true;
        for (int i = 0; i < 4; i++) {
            TestClient &c = *clients[(size_t)i];
            c.Pump(0.005);
            if (step[(size_t)i] == 2 && c.signon >= 2) {
                c.SendText("name p" + std::to_string(i) + "\n");
                c.SendText("spawn ");
                step[(size_t)i] = 3;
            } else if (step[(size_t)i] == 3 && c.signon >= 3) {
                c.SendText("begin");
                step[(size_t)i] = 4;
            }
            all = all && c.entity_updates > 0;
        }
        if (all) break;
    }
    for (int i = 0; i < 4; i++) EXPECT_GT(clients[(size_t)i]->entity_updates, 0) << i;

    TestClient fifth;
    EXPECT_FALSE(fifth.Connect(server.port, 5.0));
    EXPECT_EQ(fifth.reject_reason, "Server is full.\n");

    for (int i = 0; i < 4; i++) clients[(size_t)i]->SendDisconnect();
    const RunResult &r = server.Finish();
    EXPECT_NE(r.out.find("Client p0 removed\n"), std::string::npos) << r.out;
}

TEST(NetEndToEnd, ReliableMessagesSurviveALossyClient) {
    SampleServer server("Client lossy removed");
    TestClientOptions o;
    o.drop = 0.2;
    o.duplicate = 0.05;
    o.reorder = 0.05;
    o.seed = 11;
    TestClient client(o);
    ASSERT_TRUE(ConnectTo(client, server.port));
    ASSERT_TRUE(client.SignOn("lossy", 30)) << client.parse_error;
    // the client reader refuses a signon stage seen twice or out of order
    EXPECT_EQ(client.parse_error, "");
    EXPECT_GT(client.packets_dropped, 0);
    // numbered lines through the server and back, each once and in order
    for (int i = 0; i < 12; i++) client.SendText("say line" + std::to_string(i));
    ASSERT_TRUE(client.WaitUntil([&] { return client.ReliableIdle(); }, 60));
    ASSERT_TRUE(client.WaitUntil([&] { return client.prints.find("lossy: line11") != std::string::npos; }, 30));
    client.Pump(1.0);
    EXPECT_EQ(client.parse_error, "");
    auto said = [](const std::string &text) {
        std::vector<std::string> lines;
        for (size_t at = 0; (at = text.find("lossy: line", at)) != std::string::npos; at++)
            lines.push_back(text.substr(at + 7, text.find('\n', at) - at - 7));
        return lines;
    };
    std::vector<std::string> want;
    for (int i = 0; i < 12; i++) want.push_back("line" + std::to_string(i));
    EXPECT_EQ(said(client.prints), want);
    for (int i = 0; i < 5; i++) client.SendDisconnect();   // one of them gets through
    const RunResult &r = server.Finish();
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(said(r.out), want);   // and the server heard each once, in order
}

TEST(NetEndToEnd, JunkAtThePortDoesNotStopTheGame) {
    SampleServer server("Client steady removed");
    TestClient client;
    ASSERT_TRUE(ConnectTo(client, server.port));
    ASSERT_TRUE(client.SignOn("steady")) << client.parse_error;

    std::atomic<bool> stop{false};
    std::thread flood([&] {
        TestClient junk;
        std::mt19937 rng(5);
        tc_bytes_t info = TestClient::ServerInfoRequest(), connect = TestClient::ConnectRequest();
        while (!stop) {
            tc_bytes_t packet(rng() % 1100);
            for (auto &b : packet) b = (uint8_t)rng();
            junk.SendTo(server.port, packet);
            junk.SendTo(server.port, tc_bytes_t(info.begin(), info.begin() + rng() % info.size()));
            junk.SendTo(server.port, tc_bytes_t(connect.begin(), connect.begin() + rng() % connect.size()));
            junk.SendTo(client.accept_port, packet);   // at the game socket too, from a stranger
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // walked under the flood until the updates came, however slowly a loaded machine runs
    int updates = 0;
    for (int i = 0; i < 15 && updates <= 20; i++) updates += Walk(client, 90, 100, 100);
    stop = true;
    flood.join();
    EXPECT_GT(updates, 20);
    EXPECT_EQ(client.parse_error, "");
    // still answering a search, within seconds of the flood
    TestClient probe;
    tc_bytes_t reply;
    int from = 0;
    bool answered = false;
    // a request that met a full socket buffer is lost, as any datagram may be: ask again
    for (int i = 0; i < 100 && !answered; i++) {
        if (i % 5 == 0) probe.SendTo(server.port, TestClient::ServerInfoRequest());
        answered = probe.Receive(&reply, &from, 0.2) && reply.size() > 5 && reply[4] == 0x83;
    }
    EXPECT_TRUE(answered);

    // the game socket may still be full of the stranger's junk, and a datagram that meets a
    // full buffer is lost: the goodbye is said a few times over two seconds
    for (int i = 0; i < 10; i++) {
        client.SendDisconnect();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const RunResult &r = server.Finish();
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
}

TEST(NetEndToEnd, ASecondProcessListsTheServer) {
    SampleServer server("Client lister removed", 4, {"+hostname", "Sample"});
    TestClient client;
    ASSERT_TRUE(ConnectTo(client, server.port));
    ASSERT_TRUE(client.SignOn("lister"));

    // a game of its own on the same port number, not listening: its search goes there
    GameTree tree;
    Kit_CopySample(tree);
    RunOptions lister;
    lister.tree = &tree;
    lister.args = {"-window", "-port", std::to_string(server.port), "-condebug", "+slist"};
    lister.timeout_seconds = 60;
    lister.watch_file = "kv1/zconsole.log";
    lister.steps = {{"== end list ==\n", 0.0, "", SIGTERM, false}};
    std::atomic<bool> listed{false};
    std::thread keep([&] {
        while (!listed) client.Pump(0.02);
    });
    RunResult r = RunEngine(lister);
    listed = true;
    keep.join();
    std::string log = tree.Read("kv1/zconsole.log");
    EXPECT_NE(log.find("Looking for Zerak servers...\n"), std::string::npos) << log << r.out << r.err;
    EXPECT_NE(log.find("Sample          start            1/ 4\n"), std::string::npos) << log;
    EXPECT_NE(log.find("== end list ==\n"), std::string::npos) << log;

    client.SendDisconnect();
    server.Finish();
}



// An unreliable datagram laid out by hand: the flood below comes from a thread of its
// own, and the client's own sequence stays untouched.
tc_bytes_t UnreliablePacket(uint32_t sequence, const tc_bytes_t &message) {
    uint32_t word0 = 0x00100000u | (uint32_t)(message.size() + 8);
    tc_bytes_t p;
    for (uint32_t v : {word0, sequence})
        for (int shift = 24; shift >= 0; shift -= 8) p.push_back((uint8_t)(v >> shift));
    p.insert(p.end(), message.begin(), message.end());
    return p;
}

TEST(NetEndToEnd, AClientFloodingItsOwnConnectionDoesNotStallTheServer) {
    SampleServer server("Client watcher removed");
    TestClient flooder, watcher;
    ASSERT_TRUE(ConnectTo(flooder, server.port));
    ASSERT_TRUE(flooder.SignOn("flooder")) << flooder.parse_error;
    ASSERT_TRUE(ConnectTo(watcher, server.port));
    ASSERT_TRUE(watcher.SignOn("watcher")) << watcher.parse_error;
    ASSERT_TRUE(watcher.WaitUntil([&] { return watcher.entities.count(watcher.view_entity) > 0; }, 5));
    TestClientEntity start = watcher.entities[watcher.view_entity];

    // full datagrams of keepalives, each of which the server prints, in sequence on
    // the flooder's own connection: far more than a server can read
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        const tc_bytes_t nops(1024, 1);
        for (uint32_t sequence = 1u << 20; !stop; sequence++)
            flooder.SendTo(flooder.accept_port, UnreliablePacket(sequence, nops));
    });
    // the other player walks on and keeps getting its updates
    int updates = Walk(watcher, 0, 320, 100);
    stop = true;
    flood.join();
    EXPECT_GT(updates, 20);
    EXPECT_GT(watcher.entities[watcher.view_entity].origin[0] - start.origin[0], 64);
    EXPECT_EQ(watcher.parse_error, "");

    // the flooder's unreliable sequence is far behind now: it leaves reliably
    flooder.SendReliable({2});
    ASSERT_TRUE(flooder.WaitUntil([&] { return flooder.ReliableIdle(); }, 10));
    watcher.SendDisconnect();
    const RunResult &r = server.Finish();
    EXPECT_FALSE(r.timed_out);
    EXPECT_NE(r.out.find("Client flooder removed\n"), std::string::npos);
    EXPECT_EQ(r.exit_code, 0);
}

}   // namespace
