// Attacks on the real dedicated server over UDP on 127.0.0.1: bursts and floods of
// client commands, hostile text, half-open connections, junk at the game port, a socket
// lost during a level change and bad move times. After each, the server still runs, the
// players in the game get every frame and reliable message, and a newcomer joins.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "tests/support/runner.h"
#include "tests/support/test_client.h"

namespace {

bool Join(TestClient &client, int port, const std::string &name) {
    return client.Connect(port, 20.0) && client.SignOn(name, 20.0);
}

size_t Count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// Nothing but the server's own stuffed commands reached the client (its reader ends a
// string at a byte 255, so text passed on with one shows as a command here).
void ExpectNothingInjected(const TestClient &c, const std::string &who) {
    EXPECT_EQ(c.parse_error, "") << who;
    EXPECT_FALSE(c.disconnected) << who;
    for (const std::string &s : c.stufftexts)
        EXPECT_TRUE(s == "echo Running Morvasen Server\n" || s == "reconnect\n") << who << " got " << s;
}

// Pumps the clients in a thread of their own (each sending a move now and then, so that
// none falls silent) while the test's own thread works.
struct Keeper {
    std::vector<TestClient *> clients;
    std::atomic<bool> stop{false};
    std::thread thread;
    explicit Keeper(std::vector<TestClient *> c) : clients(std::move(c)) {
        thread = std::thread([this] {
            const float angles[3] = {0, 0, 0};
            for (int round = 0; !stop; round++) {
                for (TestClient *p : clients) {
                    if (round % 5 == 0 && p->signon >= 4) p->SendMove(angles, 0, 0, 0);
                    p->Pump(0.01);
                }
            }
        });
    }
    ~Keeper() { Stop(); }
    void Stop() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};

// The game goes on: the joiner signs on while the players keep playing; its chat line (a
// reliable message) reaches each of them, every datagram the server sent them arrived,
// and nothing was planted in any of them. The joiner then leaves, as "joiner".
void ExpectTheGameGoesOn(int port, std::vector<TestClient *> players, TestClient &joiner) {
    std::vector<int> before, missed;
    for (TestClient *p : players) {
        before.push_back(p->unreliable_messages);
        missed.push_back(p->unreliable_missed);
    }
    {
        Keeper keep(players);
        ASSERT_TRUE(Join(joiner, port, "joiner")) << joiner.reject_reason << joiner.parse_error;
        joiner.SendText("say hello from the joiner");
        bool all = false;
        for (int i = 0; i < 500 && !all; i++) {
            joiner.Pump(0.02);
            all = true;
            for (TestClient *p : players) all = all && p->prints.find("joiner: hello from the joiner") != std::string::npos;
        }
        EXPECT_TRUE(all);
        joiner.Pump(1.0);   // a second of play: about 20 frames
    }
    for (size_t i = 0; i < players.size(); i++) {
        TestClient &p = *players[i];
        EXPECT_GT(p.unreliable_messages - before[i], 10) << i << " " << p.parse_error << p.prints;
        EXPECT_EQ(p.unreliable_missed, missed[i]) << i;
        ExpectNothingInjected(p, "player " + std::to_string(i));
    }
    ExpectNothingInjected(joiner, "joiner");
    joiner.SendDisconnect();
}

void ExpectCleanEnd(const RunResult &r) {
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.find("SZ_GetSpace"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Client joiner removed\n"), std::string::npos) << r.out;
}

TEST(NetAttack, NameColourAndPauseBurstsDoNotEndTheServer) {
    ServerThread server("Client joiner removed");
    TestClient bystander, attacker, joiner;
    ASSERT_TRUE(Join(bystander, server.port, "bystander"));
    ASSERT_TRUE(attacker.Connect(server.port, 20.0));
    ASSERT_TRUE(attacker.WaitUntil([&] { return attacker.signon >= 1; }, 10));

    // unreliable datagrams of 45 commands each, before and after the signon: more than the
    // shared reliable datagram holds in a frame
    auto bursts = [&](const std::string &tag) {
        for (const char *command : {"name", "color", "pause"}) {
            for (int d = 0; d < 2; d++) {
                std::vector<std::string> texts;
                for (int i = 0; i < 45; i++) {
                    std::string text = command;
                    if (text == "name") text += " " + tag + std::to_string(d * 45 + i) + "-long-name";
                    if (text == "color") text += " " + std::to_string(i % 14) + " 3";
                    texts.push_back(text);
                }
                attacker.SendUnreliable(TestClient::TextCommands(texts));
            }
            Keeper keep({&bystander});
            attacker.Pump(0.3);
        }
    };
    bursts("early");
    // a client still signing on reaches nobody else, and may not pause the game
    for (const auto &name : bystander.names) EXPECT_EQ(name.second.find("early"), std::string::npos) << name.second;
    EXPECT_EQ(bystander.paused, 0);

    ASSERT_TRUE(attacker.SignOn("attacker")) << attacker.parse_error;
    EXPECT_NE(attacker.prints.find("Pause not allowed.\n"), std::string::npos) << attacker.prints;
    // the name chosen while signing on is announced once the player begins
    ASSERT_TRUE(bystander.WaitUntil([&] { return bystander.names[attacker.view_entity - 1] == "attacker"; }, 5));
    bursts("late");
    // past its bound a player's commands are refused, with word to the player
    EXPECT_NE(attacker.prints.find("Too much at once: dropped.\n"), std::string::npos) << attacker.prints;
    if (bystander.paused) attacker.SendText("pause");
    ASSERT_TRUE(bystander.WaitUntil([&] { return bystander.paused == 0; }, 5));

    ExpectTheGameGoesOn(server.port, {&bystander, &attacker}, joiner);
    ExpectCleanEnd(server.Finish());
}

TEST(NetAttack, AByte255OrALineEndIsNeverPassedOn) {
    ServerThread server("Client joiner removed");
    TestClient bystander, attacker, joiner;
    ASSERT_TRUE(Join(bystander, server.port, "bystander"));
    ASSERT_TRUE(Join(attacker, server.port, "attacker"));

    // a 255 ends a string in other clients' readers: what follows would be a stufftext
    attacker.SendText("say a\xff\x09" "echo INJECTED;disconnect");
    attacker.SendText("say \"hi\nFAKE LINE\rFAKE TOO\"");
    attacker.SendText("name \"n\xff\x09" "echo HACKED\"");
    ASSERT_TRUE(attacker.WaitUntil([&] { return attacker.ReliableIdle(); }, 10));
    {
        Keeper keep({&attacker});
        ASSERT_TRUE(bystander.WaitUntil(
            [&] { return bystander.prints.find("echo INJECTED;disconnect") != std::string::npos; }, 10))
            << bystander.prints;
        ASSERT_TRUE(bystander.WaitUntil([&] { return bystander.names[attacker.view_entity - 1] != "attacker"; }, 10));
    }
    EXPECT_EQ(bystander.names[attacker.view_entity - 1], "n \techo HACKED");

    ExpectTheGameGoesOn(server.port, {&bystander, &attacker}, joiner);
    // the joiner read the name the others have
    EXPECT_EQ(joiner.names[attacker.view_entity - 1], "n \techo HACKED");
    const RunResult &r = server.Finish();
    ExpectCleanEnd(r);
    for (const std::string &line : SplitLines(r.out)) EXPECT_NE(line.rfind("FAKE", 0), 0u) << line;
    EXPECT_NE(r.out.find("attacker: hi FAKE LINE FAKE TOO\n"), std::string::npos) << r.out;
}

TEST(NetAttack, OneClientCannotOverflowTheOthers) {
    ServerThread server("Client joiner removed");
    TestClient bystander, talker, replayer, joiner;
    ASSERT_TRUE(Join(bystander, server.port, "bystander"));
    ASSERT_TRUE(Join(talker, server.port, "talker"));

    // 1000 chat lines in one 7000-byte message: more than fits any player's buffer
    talker.SendReliable(TestClient::TextCommands(std::vector<std::string>(1000, "say x")));
    {
        Keeper keep({&bystander});
        ASSERT_TRUE(talker.WaitUntil([&] { return talker.ReliableIdle(); }, 10));
        talker.WaitUntil([&] { return talker.prints.find("Too much at once") != std::string::npos; }, 10);
        talker.Pump(1.0);
    }
    EXPECT_NE(talker.prints.find("Too much at once: dropped.\n"), std::string::npos) << talker.prints;
    size_t heard = Count(bystander.prints, "talker: x\n");
    EXPECT_GT(heard, 0u);
    EXPECT_LT(heard, 1000u);

    // a connection that never began replays "spawn" in one message: the game's connect
    // function runs once
    ASSERT_TRUE(replayer.Connect(server.port, 10.0));
    ASSERT_TRUE(replayer.WaitUntil([&] { return replayer.signon >= 1; }, 10));
    std::vector<std::string> texts = {"prespawn"};
    texts.insert(texts.end(), 2285, "spawn");
    replayer.SendReliable(TestClient::TextCommands(texts));
    {
        Keeper keep({&talker});
        ASSERT_TRUE(replayer.WaitUntil([&] { return replayer.ReliableIdle(); }, 20));
        bystander.WaitUntil([&] { return bystander.prints.find("unconnected joined") != std::string::npos; }, 10);
        bystander.Pump(1.0);
    }
    EXPECT_EQ(Count(bystander.prints, "unconnected joined the sample\n"), 1u) << bystander.prints;

    ExpectTheGameGoesOn(server.port, {&bystander, &talker}, joiner);
    ExpectCleanEnd(server.Finish());
}

// A 9-byte datagram: one keepalive on the connection.
tc_bytes_t Keepalive(uint32_t sequence) {
    tc_bytes_t p = {0x00, 0x10, 0x00, 0x09};
    for (int shift = 24; shift >= 0; shift -= 8) p.push_back((uint8_t)(sequence >> shift));
    p.push_back(1);
    return p;
}

TEST(NetAttack, HalfOpenConnectionsDoNotHoldTheSlots) {
    ServerThread server("Client joiner removed");
    TestClient bystander, joiner;
    ASSERT_TRUE(Join(bystander, server.port, "bystander"));

    // one address and port asking again and again holds one connection
    std::vector<std::unique_ptr<TestClient>> holders;
    holders.emplace_back(new TestClient);
    ASSERT_TRUE(holders[0]->Connect(server.port, 10.0));
    int first_port = holders[0]->accept_port;
    for (int i = 0; i < 2; i++) {
        bystander.Pump(2.1);
        ASSERT_TRUE(holders[0]->Connect(server.port, 5.0));
        EXPECT_EQ(holders[0]->accept_port, first_port);
    }
    // the other two free slots taken by two more that never sign on: the server is full
    for (int i = 1; i < 3; i++) {
        holders.emplace_back(new TestClient);
        ASSERT_TRUE(holders[(size_t)i]->Connect(server.port, 10.0));
    }
    TestClient refused;
    EXPECT_FALSE(refused.Connect(server.port, 3.0));
    EXPECT_EQ(refused.reject_reason, "Server is full.\n");

    // kept alive with a keepalive each few seconds, they are still dropped once their
    // signon has taken too long; the player in the game stays
    uint32_t sequence = 1000;
    bool all_gone = false;
    auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 900 && !all_gone; round++) {
        bystander.Pump(0.03);
        all_gone = true;
        for (auto &h : holders) {
            if (round % 100 == 0) h->SendTo(h->accept_port, Keepalive(sequence++));
            h->Pump(0.005);
            all_gone = all_gone && h->disconnected;
        }
    }
    EXPECT_TRUE(all_gone);
    EXPECT_GT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);

    ExpectTheGameGoesOn(server.port, {&bystander}, joiner);
    const RunResult &r = server.Finish();
    ExpectCleanEnd(r);
    EXPECT_EQ(Count(r.out, " took too long to sign on\n"), 3u) << r.out;
}

TEST(NetAttack, AFloodAtTheGamePortDoesNotStarveNewPlayers) {
    ServerThread server("Client joiner removed");
    TestClient bystander, newcomer, joiner;
    ASSERT_TRUE(Join(bystander, server.port, "bystander"));

    // 20 000 junk datagrams a second for at most four seconds, to 127.0.0.1 only
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread flood([&] {
        TestClient junk;
        std::mt19937 rng(7);
        auto start = std::chrono::steady_clock::now();
        for (int ms = 0; ms < 4000 && !stop; ms++) {
            for (int i = 0; i < 20; i++) {
                tc_bytes_t packet(4 + rng() % 60);
                for (auto &b : packet) b = (uint8_t)rng();
                junk.SendTo(server.port, packet);
                sent++;
            }
            std::this_thread::sleep_until(start + std::chrono::milliseconds(ms + 1));
        }
    });
    int before = bystander.unreliable_messages, missed = bystander.unreliable_missed;
    std::thread keep([&] { bystander.Pump(3.0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // a real connect is answered within a second (two requests), and so is each of a
    // run of searches: on a loaded machine the kernel may drop a datagram among the junk
    bool answered = newcomer.Connect(server.port, 1.0);
    TestClient probe;
    int replies = 0;
    for (int i = 0; i < 5; i++) replies += probe.Search(server.port, 1.0);
    keep.join();
    stop = true;
    flood.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(replies, 5);
    EXPECT_GT(sent.load(), 40000);
    // the player in the game got every frame meanwhile
    EXPECT_GT(bystander.unreliable_messages - before, 30);
    EXPECT_EQ(bystander.unreliable_missed, missed);
    if (answered) {
        Keeper k({&bystander});
        EXPECT_TRUE(newcomer.SignOn("newcomer")) << newcomer.parse_error;
    }

    ExpectTheGameGoesOn(server.port, {&bystander, &newcomer}, joiner);
    ExpectCleanEnd(server.Finish());
}

TEST(NetAttack, ASocketLostDuringALevelChangeEndsItsSlot) {
    // the victim falls silent just before the level change and times out while the server
    // waits for the others to take the change; then "status" once the joiner is in
    ServerThread server("Client joiner removed", 4, {"+net_messagetimeout", "3"},
                        {{"victim: cue\n", 0, "changelevel start\n", 0, false},
                         {"joiner: status now\n", 0.5, "status\n", 0, false}});
    TestClient bystander, victim, joiner;
    ASSERT_TRUE(Join(bystander, server.port, "bystander"));
    ASSERT_TRUE(Join(victim, server.port, "victim"));
    victim.SendText("say cue");
    victim.Pump(0.05);

    // the bystander takes the level change and signs on again, moving all along (and
    // sending keepalives while it loads)
    std::atomic<bool> changed{false}, again{false};
    std::thread keep([&] {
        const float angles[3] = {0, 0, 0};
        for (int i = 0; i < 2000 && !again; i++) {
            if (bystander.signon >= 4)
                bystander.SendMove(angles, 0, 0, 0);
            else
                bystander.SendUnreliable({1});
            bystander.Pump(0.02);
            if (!bystander.stufftexts.empty() && bystander.stufftexts.back() == "reconnect\n") changed = true;
            if (changed && bystander.signon == 1) again = bystander.SignOn("bystander", 20.0);
        }
    });
    // a newcomer asks to join once the change is under way, and gets the record the
    // victim's socket had
    for (int i = 0; i < 500 && !changed; i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    bool joined = joiner.Connect(server.port, 20.0) && joiner.SignOn("joiner", 20.0);
    keep.join();
    EXPECT_TRUE(changed.load());
    EXPECT_TRUE(joined) << joiner.parse_error;
    EXPECT_TRUE(again.load());
    joiner.SendText("say status now");
    {
        Keeper k({&bystander});
        joiner.Pump(2.0);
    }
    ExpectNothingInjected(bystander, "bystander");
    ExpectNothingInjected(joiner, "joiner");
    joiner.SendDisconnect();
    const RunResult &r = server.Finish();
    ExpectCleanEnd(r);
    EXPECT_NE(r.out.find("Client victim removed\n"), std::string::npos) << r.out;
    // every slot in the listing has a socket of its own
    size_t at = r.out.find("players: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::vector<std::string> addresses;
    for (const std::string &line : SplitLines(r.out.substr(at)))
        if (line.rfind("   127.0.0.1:", 0) == 0) addresses.push_back(line);
    EXPECT_EQ(addresses.size(), 2u) << r.out.substr(at);
    if (addresses.size() == 2) {
        EXPECT_NE(addresses[0], addresses[1]);
    }
}

TEST(NetAttack, MoveTimesThatAreNoTimesStayOutOfThePing) {
    ServerThread server("Client joiner removed");
    TestClient player, joiner;
    ASSERT_TRUE(Join(player, server.port, "player"));
    const float angles[3] = {0, 0, 0};
    for (float t : {NAN, INFINITY, -INFINITY, 1e38f, player.server_time + 100.0f}) {
        player.SendUnreliable(player.MoveCommand(t, angles, 0, 0, 0));
        player.Pump(0.06);
    }
    player.SendText("ping");
    ASSERT_TRUE(player.WaitUntil([&] { return player.prints.find("Client ping times:\n") != std::string::npos; }, 5));
    player.Pump(0.3);
    size_t at = player.prints.find("Client ping times:\n");
    std::string line = player.prints.substr(at + 19, player.prints.find('\n', at + 19) - at - 19);
    EXPECT_NE(line.find(" player"), std::string::npos) << line;
    int ms = std::atoi(line.c_str());
    EXPECT_GE(ms, 0) << line;
    EXPECT_LT(ms, 5000) << line;

    ExpectTheGameGoesOn(server.port, {&player}, joiner);
    ExpectCleanEnd(server.Finish());
}

TEST(NetAttack, KeepalivesAndUsageTextsStayOffTheServerConsole) {
    ServerThread server("Client joiner removed");
    TestClient player, joiner;
    ASSERT_TRUE(Join(player, server.port, "player"));
    for (int i = 0; i < 20; i++) player.SendUnreliable(tc_bytes_t(1000, 1));
    // asked without an argument, the player is told its own name and colours
    player.SendText("color 4 5");
    player.SendText("name");
    player.SendText("color");
    ASSERT_TRUE(player.WaitUntil([&] { return player.prints.find("color <0-13>") != std::string::npos; }, 5));
    EXPECT_NE(player.prints.find("\"name\" is \"player\"\n\"color\" is \"4 5\"\ncolor <0-13> [0-13]\n"),
              std::string::npos)
        << player.prints;

    ExpectTheGameGoesOn(server.port, {&player}, joiner);
    const RunResult &r = server.Finish();
    ExpectCleanEnd(r);
    for (const char *text : {"clc_nop", "\"name\" is", "\"color\" is", "color <0-13>"})
        EXPECT_EQ(r.out.find(text), std::string::npos) << text;
}

}   // namespace
