// The loopback pair: record order and kinds, the reliable hand-shake, the buffer
// limits, the connect rules and the local entry of the server search.
#include "tests/net_fixture.h"

namespace {

class LoopTest : public NetTest {
protected:
    zsocket_t *client = nullptr;
    zsocket_t *server_sock = nullptr;

    void Pair() {
        StartNet(false, 1);
        client = NET_OpenConnection("local");
        ASSERT_NE(client, nullptr);
        server_sock = NET_AcceptNewConnection();
        ASSERT_NE(server_sock, nullptr);
        EXPECT_EQ(NET_AcceptNewConnection(), nullptr);   // handed out once
        EXPECT_STREQ(client->address, "localhost");
        EXPECT_STREQ(server_sock->address, "LOCAL");
    }
};

TEST_F(LoopTest, RecordsArriveInOrderWithTheirKinds) {
    Pair();
    SendBuf a(Pattern(5, 1)), b(Pattern(1, 2)), c(Pattern(300, 3));
    EXPECT_EQ(NET_SendUnreliable(client, a.get()), 1);
    EXPECT_EQ(NET_SendUnreliable(client, b.get()), 1);
    EXPECT_TRUE(NET_CanSendReliable(client));
    EXPECT_EQ(NET_SendMessage(client, c.get()), 1);
    EXPECT_FALSE(NET_CanSendReliable(client));   // until the peer has read it

    EXPECT_EQ(NET_GetMessage(server_sock), 2);
    EXPECT_EQ(Msg(net_msgbuf), a.bytes);
    EXPECT_EQ(NET_GetMessage(server_sock), 2);
    EXPECT_EQ(Msg(net_msgbuf), b.bytes);
    EXPECT_FALSE(NET_CanSendReliable(client));
    EXPECT_EQ(NET_GetMessage(server_sock), 1);
    EXPECT_EQ(Msg(net_msgbuf), c.bytes);
    EXPECT_TRUE(NET_CanSendReliable(client));
    EXPECT_EQ(NET_GetMessage(server_sock), 0);
    EXPECT_EQ(server_sock->receive_length, 0);

    // the other way, and loopback traffic is not counted
    EXPECT_EQ(NET_SendMessage(server_sock, a.get()), 1);
    EXPECT_EQ(NET_GetMessage(client), 1);
    EXPECT_EQ(Msg(net_msgbuf), a.bytes);
    EXPECT_EQ(net_messages_sent + net_messages_received + net_unreliable_sent + net_unreliable_received, 0u);

    // no time-out for loopback sockets
    Advance(100000);
    EXPECT_EQ(NET_GetMessage(server_sock), 0);
}

TEST_F(LoopTest, BufferLimits) {
    Pair();
    // a record of 4 + 16380 bytes ends exactly at 16384
    SendBuf full(Pattern(NET_MAXMESSAGE - 4)), over(Pattern(NET_MAXMESSAGE - 3)), one(Pattern(1));
    EXPECT_EQ(NET_SendUnreliable(client, over.get()), 0);
    EXPECT_EQ(server_sock->receive_length, 0);
    EXPECT_EQ(NET_SendUnreliable(client, full.get()), 1);
    EXPECT_EQ(server_sock->receive_length, NET_MAXMESSAGE);
    EXPECT_EQ(NET_SendUnreliable(client, one.get()), 0);
    EXPECT_EQ(NET_GetMessage(server_sock), 2);
    EXPECT_EQ(Msg(net_msgbuf), full.bytes);

    // records are 4-byte aligned: 1 byte takes 8
    EXPECT_EQ(NET_SendUnreliable(client, one.get()), 1);
    EXPECT_EQ(server_sock->receive_length, 8);
    // a reliable record that does not fit stops the program
    EXPECT_EQ(NET_GetMessage(server_sock), 2);
    EXPECT_EQ(NET_SendMessage(client, full.get()), 1);
    try {
        NET_SendMessage(client, one.get());
        FAIL() << "no fatal error";
    } catch (const core_fatal_t &e) {
        EXPECT_STREQ(e.what(), "Loop_SendMessage: overflow\n");
    }
}

TEST_F(LoopTest, ClosingUnlinksThePeer) {
    Pair();
    NET_CloseSocket(server_sock);
    SendBuf a(Pattern(4));
    EXPECT_EQ(NET_SendMessage(client, a.get()), -1);
    EXPECT_EQ(NET_SendUnreliable(client, a.get()), -1);
    EXPECT_FALSE(NET_CanSendReliable(client));
    EXPECT_EQ(loop_server, nullptr);
    // a closed socket is refused with the layer's texts
    Output();
    EXPECT_EQ(NET_GetMessage(server_sock), -1);
    EXPECT_EQ(NET_SendMessage(server_sock, a.get()), -1);
    EXPECT_EQ(NET_SendUnreliable(server_sock, a.get()), -1);
    EXPECT_EQ(Output(), "NET_GetMessage: disconnected socket\n"
                        "NET_SendMessage: disconnected socket\n"
                        "NET_SendMessage: disconnected socket\n");
    // a new connect reuses the client socket and allocates a server socket
    zsocket_t *again = NET_OpenConnection("local");
    EXPECT_EQ(again, client);
    EXPECT_NE(NET_AcceptNewConnection(), nullptr);
}

TEST_F(LoopTest, ConnectRules) {
    StartNet(false, 1);
    // the layer takes "LOCAL" for loopback, but the driver wants exactly "local"
    EXPECT_EQ(NET_OpenConnection("LOCAL"), nullptr);
    EXPECT_EQ(NET_AcceptNewConnection(), nullptr);
    EXPECT_NE(NET_OpenConnection("local"), nullptr);
}

TEST_F(LoopTest, NoSocketLeft) {
    StartNet(false, 1);
    net_activeconnections = 1;   // every slot taken
    Output();
    EXPECT_EQ(NET_OpenConnection("local"), nullptr);
    EXPECT_EQ(Output().substr(0, 35), "Loop_Connect: no zsocket available\n");
}

TEST_F(LoopTest, NotOnADedicatedServer) {
    StartNet(true, 1);
    EXPECT_EQ(net_drivers[0].initialized, 0);
    EXPECT_EQ(NET_OpenConnection("local"), nullptr);
}

TEST_F(LoopTest, SearchListsTheLocalServer) {
    StartNet(false, 1);
    Cvar_Set("hostname", "UNNAMED");   // the UDP driver names it after the machine
    server.active = 1;
    Str_CopyBounded(server.name, "start", sizeof(server.name));
    net_activeconnections = 1;
    struct Case { const char *hostname, *listed; };
    for (Case c : {Case{"UNNAMED", "local          "}, Case{"Arena", "Arena          "}}) {
        Cvar_Set("hostname", c.hostname);
        Output();
        Net_Slist_f();
        for (int i = 0; i < 20 && slist_in_progress; i++) {
            Advance(0.1);
            NET_RunPolls();
        }
        EXPECT_EQ(Output(), std::string("Looking for Zerak servers...\n"
                                        "Server          Map             Users\n"
                                        "--------------- --------------- -----\n") +
                                c.listed + " start            1/ 1\n== end list ==\n\n");
        EXPECT_STREQ(hostcache[0].cname, "local");
    }
}

}   // namespace
