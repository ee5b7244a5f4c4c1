// The network layer: the port switches, "listen", "maxplayers" and "port", sending to
// every client at shutdown, and reliable delivery through loss and reordering.
#include "tests/net_fixture.h"

#include "core/cmd.h"
#include "core/host.h"

#include <atomic>
#include <thread>

namespace {

// Each test sets the command line first and then starts the layer. Console commands run through
// Run, and what they queue for later is checked with Pending before Cbuf_Run carries it out.
class NetMainTest : public NetTest {
protected:
    // Owns the switch text, because args holds only pointers into these strings. It has to stay
    // unchanged for as long as the arguments are in use.
    std::vector<std::string> extra;
    // Starts the layer with only these switches (and -condebug for the prints).
    void StartWith(std::vector<std::string> switches, bool dedicated = false, int maxclients = 1) {
        extra = std::move(switches);
        extra.push_back("-port");
        extra.push_back(port_text);
        args.assign({"", "-condebug"});
        // Pointers are taken only once extra is complete, since a later push_back could move the
        // strings and leave args dangling.
        for (auto &e : extra) args.push_back(e.c_str());
        COM_SetupArgs((int)args.size(), args.data());
        Cvar_RegisterVariable(&deathmatch);
        Cvar_RegisterVariable(&coop);
        StartNet(dedicated, maxclients);
    }
    std::string Run(const std::string &line) {
        // Drops whatever was printed earlier, so the result holds only what this one line prints.
        Output();
        Cmd_ExecuteLine(line.c_str(), 1);
        return Output();
    }
};

TEST_F(NetMainTest, PortSwitches) {
    struct Case { std::vector<std::string> args; int port; };
    // With no switch the port is 26000. When both are given, -port wins over -ipxport even though
    // it comes later on the line, so the fourth case expects 27002.
    for (const Case &c : {Case{{}, 26000}, Case{{"-udpport", "27000"}, 27000}, Case{{"-ipxport", "27001"}, 27001},
                          Case{{"-ipxport", "27003", "-port", "27002"}, 27002}, Case{{"-port", "65535"}, 65535}}) {
        std::vector<std::string> a = c.args;
        // With UDP off the cases check only the number chosen, whichever ports the machine has in
        // use.
        a.push_back("-noudp");
        extra = a;
        args.assign({""});
        for (auto &e : extra) args.push_back(e.c_str());
        COM_SetupArgs((int)args.size(), args.data());
        // Cleared so that the value checked below has to come from this NET_Init and not from the
        // previous pass.
        net_hostport = 0;
        NET_Init();
        EXPECT_EQ(net_hostport, c.port);
        EXPECT_EQ(net_defaulthostport, c.port);
        NET_Teardown();
    }
}

TEST_F(NetMainTest, BadPortSwitches) {
    struct Case { std::vector<std::string> args; const char *text; };
    for (const Case &c : {Case{{"-port"}, "NET_Init: you must specify a number after -port"},
                          Case{{"-port", "0"}, "NET_Init: -port 0 is not a port from 1 to 65535"},
                          Case{{"-udpport", "65536"}, "NET_Init: -udpport 65536 is not a port from 1 to 65535"},
                          Case{{"-port", "-5"}, "NET_Init: -port -5 is not a port from 1 to 65535"},
                          Case{{"-ipxport", "many"}, "NET_Init: -ipxport many is not a port from 1 to 65535"}}) {
        std::vector<std::string> switches = c.args;
        // The extra switch goes in front because the first case needs -port to be the last
        // argument. Placed behind it, -noudp would stand where the missing number belongs.
        switches.insert(switches.begin(), "-noudp");
        EXPECT_EQ(FatalText(switches, NET_Init), c.text);
    }
}

TEST_F(NetMainTest, MaxplayersAndListen) {
    StartWith({"-noudp"});
    EXPECT_EQ(Run("listen"), "\"listen\" is \"0\"\n");
    EXPECT_EQ(Run("maxplayers"), "\"maxplayers\" is \"1\"\n");

    // The request for 40 is cut to 16, and the print shows the value after the cut. Deathmatch
    // changes at once, while "listen 1" is only queued and takes effect when Cbuf_Run runs it.
    EXPECT_EQ(Run("maxplayers 40"), "\"maxplayers\" set to \"16\"\n");
    EXPECT_EQ(server_static.maxclients, 16);
    EXPECT_EQ(Pending(), "listen 1\n");
    EXPECT_STREQ(Cvar_GetString("deathmatch"), "1");
    Cbuf_Run();
    EXPECT_EQ(Run("listen"), "\"listen\" is \"1\"\n");

    Cvar_Set("coop", "1");
    // Listening is already on, so going from 16 to 8 queues nothing. With coop set, deathmatch is
    // turned off.
    EXPECT_EQ(Run("maxplayers 8"), "");
    EXPECT_STREQ(Cvar_GetString("deathmatch"), "0");
    EXPECT_EQ(Pending(), "");

    EXPECT_EQ(Run("maxplayers 0"), "");   // at least one
    EXPECT_EQ(server_static.maxclients, 1);
    EXPECT_EQ(Pending(), "listen 0\n");
    EXPECT_STREQ(Cvar_GetString("deathmatch"), "0");
    EXPECT_STREQ(Cvar_GetString("coop"), "0");

    server.active = 1;
    EXPECT_EQ(Run("maxplayers 4"), "maxplayers can not be changed while a server is running.\n");
    EXPECT_EQ(server_static.maxclients, 1);
}

TEST_F(NetMainTest, PortCommandReopensTheAcceptSocket) {
    StartWith({"-listen"});
    ASSERT_NE(wins_acceptsock, -1);
    EXPECT_EQ(Run("port"), "\"port\" is \"" + port_text + "\"\n");
    // The command stops at 65534, one below the 65535 that the -port switch accepts. A refused
    // value leaves net_hostport as it was.
    for (const char *bad : {"port 0", "port 65535", "port -3"})
        EXPECT_EQ(Run(bad), "Bad value, must be between 1 and 65534\n") << bad;
    EXPECT_EQ(net_hostport, port);

    int other = Runner_FreeUdpPort();
    Run("port " + std::to_string(other));
    EXPECT_EQ(net_hostport, other);
    EXPECT_EQ(net_defaulthostport, other);
    // The order matters: the old socket has to close before a new one opens on the changed port.
    // Until Cbuf_Run below, the accept socket is still the old one.
    EXPECT_EQ(Pending(), "listen 0\nlisten 1\n");
    Cbuf_Run();
    netaddr_t a;
    // Asks the socket itself, which shows that it was really reopened and not just that the
    // variables changed.
    WINS_GetSocketAddr(wins_acceptsock, &a);
    EXPECT_EQ(WINS_GetPort(&a), other);

    Run("listen 0");
    EXPECT_EQ(wins_acceptsock, -1);
    EXPECT_EQ(NET_AcceptNewConnection(), nullptr);
    EXPECT_EQ(Run("port 65534"), "");
    EXPECT_EQ(Pending(), "");   // not listening: nothing to reopen
}

std::atomic<double> auto_now{1000.0};
// Every reading moves the time on by 0.01, so a wait measured on this clock runs out without real
// sleeping: 5.0 is used up after about 500 readings.
double AutoClock() { return auto_now = auto_now + 0.01; }

TEST_F(NetMainTest, SendToAllReachesEveryClient) {
    StartWith({"-listen"}, false, 3);
    // slot 0 the local player, slot 1 a remote client that acknowledges, slot 2 one that does not
    zsocket_t *local = NET_OpenConnection("local");
    ASSERT_NE(local, nullptr);
    // The local connection has two ends: NET_OpenConnection gave the client's, and this accept
    // gives the server's, which belongs in the slot.
    slots[0].socket = NET_AcceptNewConnection();
    slots[0].active = 1;
    TestClient good, silent;
    for (TestClient *c : {&good, &silent}) {
        zsocket_t *s = AcceptFrom(*c);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(c->accept_port, 0);
        client_t *slot = &slots[c == &good ? 1 : 2];
        slot->socket = s;
        slot->active = 1;
    }
    SendBuf message(tc_bytes_t{2});
    net_clock_hook = AutoClock;
    std::atomic<bool> stop{false};
    // NET_SendToAll keeps this thread busy until it is done, so the good client needs a thread of
    // its own to answer meanwhile. The silent client is never pumped after its connection is made.
    std::thread acker([&] {
        while (!stop) good.Pump(0.01);
    });
    // The result is the number of active clients that were not reached.
    EXPECT_EQ(NET_SendToAll(message.get(), 5.0), 1);   // the silent one was never reached
    slots[2].active = 0;   // an inactive slot counts as reached
    EXPECT_EQ(NET_SendToAll(message.get(), 5.0), 0);
    // The thread has to be joined before the checks below read the client, because Pump works on
    // the same object.
    stop = true;
    acker.join();
    ASSERT_EQ(good.reliable_messages.size(), 2u);
    EXPECT_EQ(good.reliable_messages[0], tc_bytes_t{2});
    EXPECT_TRUE(good.disconnected);
    EXPECT_EQ(NET_GetMessage(local), 1);   // the local player got it at once
    EXPECT_EQ(Msg(net_msgbuf), tc_bytes_t{2});
}

TEST_F(NetMainTest, TeardownClosesEverything) {
    StartWith({"-listen"}, false, 2);
    // Opens and accepts a local pair so that the teardown has live connections to close as well as
    // the listening sockets.
    ASSERT_NE(NET_OpenConnection("local"), nullptr);
    ASSERT_NE(NET_AcceptNewConnection(), nullptr);
    NET_Teardown();
    EXPECT_EQ(net_activesockets, nullptr);
    EXPECT_EQ(net_drivers[0].initialized, 0);
    EXPECT_EQ(net_drivers[1].initialized, 0);
    EXPECT_EQ(wins_acceptsock, -1);
    EXPECT_EQ(wins_controlsock, -1);
}

// Reliable messages both ways with a fifth of the client's packets lost, some
// duplicated and some reordered: each arrives once and in order.
TEST_F(NetMainTest, ReliableDeliveryThroughLoss) {
    StartWith({}, true, 4);
    TestClientOptions o;
    o.drop = 0.2;
    o.duplicate = 0.1;
    o.reorder = 0.1;
    // A fixed seed makes the client draw the same sequence of random choices in every run.
    o.seed = 7;
    o.clock = NetTest_Clock;
    TestClient client(o);
    zsocket_t *conn = AcceptFrom(client);
    ASSERT_NE(conn, nullptr);
    ASSERT_NE(client.accept_port, 0);

    constexpr int COUNT = 30;
    auto message = [](int n) {
        // Sizes jump about between 1 and 2600 bytes: n = 0 gives 1, n = 7 gives 2360 and n = 8
        // gives 97. The first byte is then overwritten with the number.
        tc_bytes_t m = NetTest::Pattern(1 + (n * 337) % 2600, n);
        m[0] = (uint8_t)n;
        return m;
    };
    // The client's messages are numbered 100 to 129 and the server's 0 to 29, so one that turned
    // up on the wrong side could not pass for the expected one.
    for (int n = 0; n < COUNT; n++) client.SendReliable(message(100 + n));

    std::vector<tc_bytes_t> received;
    int next_out = 0;
    // The limit turns a stalled exchange into a failed size check below: 20000 steps of 0.05 are
    // 1000 seconds on the test's clock.
    for (int step = 0; step < 20000; step++) {
        if (next_out < COUNT && NET_CanSendReliable(conn)) {
            SendBuf out(message(next_out));
            ASSERT_EQ(NET_SendMessage(conn, out.get()), 1);
            next_out++;
        }
        int r;
        // Reads until nothing waits. Only a result of 1 is stored, other positive results are
        // skipped, and -1 ends the loop and fails the test.
        while ((r = NET_GetMessage(conn)) > 0)
            if (r == 1) received.push_back(Msg(net_msgbuf));
        ASSERT_NE(r, -1);
        client.Pump(0.0005);
        Advance(0.05);
        // Having all the messages is not enough to stop: both sides must also have nothing left
        // unacknowledged.
        if (received.size() == COUNT && client.reliable_messages.size() == COUNT && client.ReliableIdle() &&
            NET_CanSendReliable(conn))
            break;
    }
    ASSERT_EQ(received.size(), (size_t)COUNT);
    ASSERT_EQ(client.reliable_messages.size(), (size_t)COUNT);
    for (int n = 0; n < COUNT; n++) {
        EXPECT_EQ(received[(size_t)n], message(100 + n)) << n;
        EXPECT_EQ(client.reliable_messages[(size_t)n], message(n)) << n;
    }
    // These make sure that loss, resending and duplicates really took place, since the checks
    // above would also pass on a perfect line.
    EXPECT_GT(client.packets_dropped, 0);
    EXPECT_GT(packets_resent, 0u);
    EXPECT_GT(received_duplicate_count, 0u);
}

}   // namespace
