// The datagram protocol against a raw peer on 127.0.0.1: control replies byte for
// byte, fragments, acknowledgements, resends, sequencing, the client's connect,
// the server search and the "test" commands.
#include "tests/net_fixture.h"

#include <atomic>
#include <thread>

#include "core/cmd.h"

namespace {

// Takes ints so that char literals and values such as 0x80 can share one brace list without a
// narrowing error; the cast keeps the low 8 bits of each.
tc_bytes_t B(std::initializer_list<int> bytes) {
    tc_bytes_t out;
    for (int b : bytes) out.push_back((uint8_t)b);
    return out;
}

void Add(tc_bytes_t &a, std::initializer_list<int> bytes) {
    for (int b : bytes) a.push_back((uint8_t)b);
}

// Takes the buffer by value, so the caller's copy is unchanged and calls can be nested to lay out
// several fields. The zero byte added by default ends each string on the wire.
tc_bytes_t Cat(tc_bytes_t a, const std::string &s, bool terminate = true) {
    a.insert(a.end(), s.begin(), s.end());
    if (terminate) a.push_back(0);
    return a;
}

// Both words go out high byte first, and the top byte is shared by flags and length.
// Header(0x00020000, 8, 5) gives 00 02 00 08 00 00 00 05. The length counts these 8 header bytes
// too.
tc_bytes_t Header(uint32_t flags, uint32_t length, uint32_t sequence) {
    return B({(int)(flags >> 24) | (int)(length >> 24), (int)((flags >> 16) & 0xff), (int)((length >> 8) & 0xff),
              (int)(length & 0xff), (int)(sequence >> 24), (int)((sequence >> 16) & 0xff),
              (int)((sequence >> 8) & 0xff), (int)(sequence & 0xff)});
}

// A payload of 1024 bytes gives a length of 1032, or 0x0408, so a data packet with sequence 0
// begins 00 01 04 08.
tc_bytes_t Packet(uint32_t flags, uint32_t sequence, const tc_bytes_t &payload) {
    tc_bytes_t p = Header(flags, (uint32_t)payload.size() + 8, sequence);
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

class DgrmTest : public NetTest {
protected:
    TestClient peer;

    // Sends a control request to the accept socket and serves it; the reply or nothing.
    tc_bytes_t Ask(const tc_bytes_t &request, zsocket_t **accepted = nullptr) {
        // The server answers from inside NET_AcceptNewConnection, so that call is repeated until
        // the reply turns up. With 50 waits of 5 ms, a request that gets no answer costs about a
        // quarter of a second and returns an empty buffer. The accepted pointer is written only
        // when a socket comes back, so callers must set it to null first.
        peer.SendTo(port, request);
        tc_bytes_t reply;
        for (int i = 0; i < 50; i++) {
            zsocket_t *s = NET_AcceptNewConnection();
            if (s && accepted) *accepted = s;
            if (peer.Receive(&reply, nullptr, 0.005)) return reply;
        }
        return {};
    }

    // A connection accepted from the peer; the peer talks to the returned socket's port.
    zsocket_t *Accept() { return AcceptFrom(peer); }

    // Reads the socket until it gives something other than 0 (or gives up).
    int Read(zsocket_t *s) {
        // Loopback delivery is not instant, so this retries for about 0.1 s. 1 means a reliable
        // message, 2 an unreliable one and -1 a failed connection; a 0 from here means nothing
        // came in that time.
        for (int i = 0; i < 200; i++) {
            int r = NET_GetMessage(s);
            if (r) return r;
            usleep(500);
        }
        return 0;
    }

    // Gives an empty buffer after a second of silence, so a missing packet shows up as a failed
    // comparison instead of a hang.
    tc_bytes_t PeerReceive() {
        tc_bytes_t p;
        peer.Receive(&p, nullptr, 1.0);
        return p;
    }
};

TEST_F(DgrmTest, ConnectRepliesByteForByte) {
    StartNet(true, 4);
    // The length 0x0c is 12: 4 header bytes, the request code, "ZERAK" with its zero byte, and the
    // protocol number 3. Control packets have no sequence word.
    EXPECT_EQ(TestClient::ConnectRequest(), B({0x80, 0, 0, 0x0c, 1, 'Z', 'E', 'R', 'A', 'K', 0, 3}));

    zsocket_t *first = nullptr;
    tc_bytes_t accept = Ask(TestClient::ConnectRequest(), &first);
    ASSERT_EQ(accept.size(), 9u);
    EXPECT_EQ(tc_bytes_t(accept.begin(), accept.begin() + 5), B({0x80, 0, 0, 9, 0x81}));
    EXPECT_EQ(accept[7], 0);
    EXPECT_EQ(accept[8], 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->address, "127.0.0.1:" + std::to_string(peer.LocalPort()));
    netaddr_t own;
    WINS_GetSocketAddr(first->lan_socket, &own);
    // The port follows the reply code low byte first, the opposite of the header's byte order. It
    // fills four bytes, hence the zeros checked at 7 and 8.
    EXPECT_EQ(accept[5] | (accept[6] << 8), WINS_GetPort(&own));

    // a repeat from the same address and port gets the same port and no new socket,
    // however late it comes: one peer never holds two slots
    for (double step : {1.9, 0.2, 60.0}) {
        // Must be reset on each pass, because Ask leaves it alone when no new socket is accepted.
        zsocket_t *second = nullptr;
        Advance(step);
        EXPECT_EQ(Ask(TestClient::ConnectRequest(), &second), accept) << step;
        EXPECT_EQ(second, nullptr) << step;
    }

    // A wrong version is refused with a text, while a wrong game name is met with silence. The
    // length 0x1c is 28: 5 bytes up to the code, 22 characters and the zero byte.
    EXPECT_EQ(Ask(TestClient::ConnectRequest("ZERAK", 2)),
              Cat(B({0x80, 0, 0, 0x1c, 0x82}), "Incompatible version.\n"));
    EXPECT_EQ(Ask(TestClient::ConnectRequest("zerak", 3)), tc_bytes_t());
    // the full server: a new peer, so that this is no repeat
    net_activeconnections = 4;
    TestClient other;
    other.SendTo(port, TestClient::ConnectRequest());
    tc_bytes_t full;
    for (int i = 0; i < 50 && full.empty(); i++) {
        NET_AcceptNewConnection();
        other.Receive(&full, nullptr, 0.005);
    }
    EXPECT_EQ(full, Cat(B({0x80, 0, 0, 0x16, 0x82}), "Server is full.\n"));
}

TEST_F(DgrmTest, MalformedControlPacketsGetNoReply) {
    StartNet(true, 4);
    tc_bytes_t good = TestClient::ServerInfoRequest();
    // Each variant breaks one thing: the length claims a byte more than arrived, or a flag bit
    // beside the control bit is set, or all header bits are set. The list below adds a packet
    // shorter than a header, a well-formed packet with unknown code 9, and a request missing its
    // last byte.
    tc_bytes_t wrong_length = good, wrong_flags = good, all_ones = B({0xff, 0xff, 0xff, 0xff, 2});
    wrong_length[3]++;
    wrong_flags[1] = 1;
    for (const tc_bytes_t &p : {B({0x80, 0}), wrong_length, wrong_flags, all_ones, B({0x80, 0, 0, 5, 9}),
                                tc_bytes_t(good.begin(), good.end() - 1)})
        EXPECT_EQ(Ask(p), tc_bytes_t());
    // Without this check the test would also pass against a server that answers nobody.
    EXPECT_FALSE(Ask(good).empty());
}

TEST_F(DgrmTest, RequestsReadBetweenFramesAreServedAtTheNext) {
    StartNet(true, 4);
    // between frames junk is read off and dropped, requests wait for the next frame
    peer.SendTo(port, B({1, 2, 3, 4, 5}));
    peer.SendTo(port, TestClient::ServerInfoRequest());
    peer.SendTo(port, tc_bytes_t(300, 0x80));
    peer.SendTo(port, TestClient::ConnectRequest());
    // Lets all four datagrams reach the socket first, so that the screening calls below have them
    // to read.
    usleep(20000);
    for (int i = 0; i < 10; i++) NET_ScreenControlRequests();
    // Nothing is left on the socket, so the two requests must now be held by the program itself,
    // and the replies further down come from there.
    EXPECT_EQ(WINS_PollAccept(), -1);
    tc_bytes_t reply;
    EXPECT_FALSE(peer.Receive(&reply, nullptr, 0.02));
    // the next round answers them in their order
    EXPECT_NE(NET_AcceptNewConnection(), nullptr);
    ASSERT_TRUE(peer.Receive(&reply, nullptr, 0.5));
    // The server info request was sent first, so its 0x83 must come before the 0x81 that accepts
    // the connect, although one call serves both.
    EXPECT_EQ(reply[4], 0x83);
    ASSERT_TRUE(peer.Receive(&reply, nullptr, 0.5));
    EXPECT_EQ(reply[4], 0x81);
    EXPECT_EQ(NET_AcceptNewConnection(), nullptr);

    // a request read before the accept socket is reopened is not answered from it
    peer.SendTo(port, TestClient::ServerInfoRequest());
    usleep(20000);
    NET_ScreenControlRequests();
    Cmd_ExecuteLine("listen 0", CMD_FROM_LOCAL);
    Cmd_ExecuteLine("listen 1", CMD_FROM_LOCAL);
    EXPECT_EQ(NET_AcceptNewConnection(), nullptr);
    EXPECT_FALSE(peer.Receive(&reply, nullptr, 0.05));
}

TEST_F(DgrmTest, ServerPlayerAndRuleInfo) {
    StartNet(true, 4);
    Cvar_Set("hostname", "Arena");
    Str_CopyBounded(server.name, "start", sizeof(server.name));
    net_activeconnections = 1;
    tc_bytes_t info = Ask(TestClient::ServerInfoRequest());
    netaddr_t own;
    WINS_GetSocketAddr(wins_acceptsock, &own);
    // The body is the code, the server's own address, the host name and the map name, each string
    // zero-ended, then one byte each for the current players (1), the player limit (4) and the
    // protocol (3).
    tc_bytes_t body = Cat(Cat(Cat(B({0x83}), WINS_AddrToText(&own)), "Arena"), "start");
    Add(body, {1, 4, 3});
    EXPECT_EQ(info, TestClient::ControlPacket(body));
    EXPECT_EQ(Ask(TestClient::ServerInfoRequest("ZERAKX", 3)), tc_bytes_t());

    // player info counts active slots only
    zsocket_t *conn = Accept();
    ASSERT_NE(conn, nullptr);
    Advance(125);
    // Slot 2 is the only active one, so it answers to player number 0, and the reply carries that
    // 0 and not the slot index. Number 1 then finds nobody and gets no reply.
    slots[2].active = 1;
    slots[2].socket = conn;
    Str_CopyBounded(slots[2].name, "Ranger", sizeof(slots[2].name));
    slots[2].colors = 0x4d;
    tc_bytes_t player = Cat(B({0x84, 0}), "Ranger");
    // Three 32-bit values, low byte first: colors 0x4d, frags 0, and 125 seconds connected, which
    // comes from advancing the clock after the accept.
    Add(player, {0x4d, 0, 0, 0, 0, 0, 0, 0, 125, 0, 0, 0});
    player = Cat(player, conn->address);
    EXPECT_EQ(Ask(TestClient::PlayerInfoRequest(0)), TestClient::ControlPacket(player));
    EXPECT_EQ(Ask(TestClient::PlayerInfoRequest(1)), tc_bytes_t());

    // rule info walks the server cvars, newest first, and ends with an empty reply
    static cvar_t rule_a = {"rule_a", "one", 0, 1, 0, 0, nullptr};
    static cvar_t rule_b = {"rule_b", "two", 0, 1, 0, 0, nullptr};
    Cvar_RegisterVariable(&rule_a);
    Cvar_RegisterVariable(&rule_b);
    std::vector<std::string> names;
    std::string previous;
    // The bound stops a chain that keeps repeating a name from looping forever.
    for (int i = 0; i < 100; i++) {
        tc_bytes_t reply = Ask(TestClient::RuleInfoRequest(previous));
        ASSERT_GE(reply.size(), 5u);
        ASSERT_EQ(reply[4], 0x85);
        if (reply.size() == 5) break;
        // The rule name starts after the 4 header bytes and the code. Its zero byte ends the
        // string here, so the value behind it is not picked up.
        previous = reinterpret_cast<const char *>(reply.data() + 5);
        names.push_back(previous);
    }
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "rule_b");
    EXPECT_EQ(names[1], "rule_a");
    // A request names the rule already seen and the reply gives the one after it. An empty name
    // starts the walk, the last name gets a bare 0x85, and an unknown name gets no reply at all.
    EXPECT_EQ(Ask(TestClient::RuleInfoRequest("rule_b")),
              TestClient::ControlPacket(Cat(Cat(B({0x85}), "rule_a"), "one")));
    EXPECT_EQ(Ask(TestClient::RuleInfoRequest(names.back())), TestClient::ControlPacket(B({0x85})));
    EXPECT_EQ(Ask(TestClient::RuleInfoRequest("no_such_cvar")), tc_bytes_t());
}

TEST_F(DgrmTest, ReliableFragmentsAcknowledgementsAndResends) {
    StartNet(true, 4);
    zsocket_t *conn = Accept();
    ASSERT_NE(conn, nullptr);
    // 3000 bytes split into 1024, 1024 and 952, so the last packet is 960 bytes with its header.
    // Fragments carry flag 0x00010000, the final one also 0x00080000, which together make
    // 0x00090000. Acknowledgements carry 0x00020000. One fragment is outstanding at a time, and
    // the connection can't take another reliable message until the last is acknowledged.
    tc_bytes_t message = Pattern(3000);
    SendBuf out(message);
    ASSERT_TRUE(NET_CanSendReliable(conn));
    EXPECT_EQ(NET_SendMessage(conn, out.get()), 1);

    tc_bytes_t first = PeerReceive();
    EXPECT_EQ(first, Packet(0x00010000, 0, tc_bytes_t(message.begin(), message.begin() + 1024)));
    EXPECT_FALSE(NET_CanSendReliable(conn));

    // unacknowledged: nothing for a second, then the same fragment again
    Advance(0.9);
    NET_GetMessage(conn);
    tc_bytes_t none;
    EXPECT_FALSE(peer.Receive(&none, nullptr, 0.05));
    // This brings the wait to 1.1 s, past the one-second mark. The resend happens inside
    // NET_GetMessage, so a connection that isn't read doesn't resend.
    Advance(0.2);
    NET_GetMessage(conn);
    EXPECT_EQ(PeerReceive(), first);
    EXPECT_EQ(packets_resent, 1u);

    // stale and duplicate acknowledgements change nothing
    peer.SendTo(peer.accept_port, Header(0x00020000, 8, 5));
    peer.SendTo(peer.accept_port, Header(0x00020000, 8, 0));
    tc_bytes_t second;
    // Reading the connection is also what handles acknowledgements and sends the next fragment, so
    // the loop must keep calling it although no message is expected.
    for (int i = 0; i < 100 && second.empty(); i++) {
        NET_GetMessage(conn);
        peer.Receive(&second, nullptr, 0.005);
    }
    EXPECT_EQ(second, Packet(0x00010000, 1, tc_bytes_t(message.begin() + 1024, message.begin() + 2048)));
    EXPECT_FALSE(NET_CanSendReliable(conn));
    peer.SendTo(peer.accept_port, Header(0x00020000, 8, 0));   // duplicate
    peer.SendTo(peer.accept_port, Header(0x00020000, 8, 1));
    tc_bytes_t third;
    for (int i = 0; i < 100 && third.empty(); i++) {
        NET_GetMessage(conn);
        peer.Receive(&third, nullptr, 0.005);
    }
    EXPECT_EQ(third, Packet(0x00090000, 2, tc_bytes_t(message.begin() + 2048, message.end())));
    EXPECT_EQ(third.size(), 960u);
    EXPECT_FALSE(NET_CanSendReliable(conn));
    peer.SendTo(peer.accept_port, Header(0x00020000, 8, 2));
    for (int i = 0; i < 100 && !NET_CanSendReliable(conn); i++) {
        NET_GetMessage(conn);
        usleep(500);
    }
    EXPECT_TRUE(NET_CanSendReliable(conn));
    EXPECT_EQ(net_messages_sent, 1u);
    // Four datagrams left the socket, but the repeat of the first is counted in packets_resent and
    // not here.
    EXPECT_EQ(packets_sent, 3u);
}

TEST_F(DgrmTest, AnUnreliableMessageFitsOneDatagram) {
    StartNet(true, 4);
    zsocket_t *conn = Accept();
    ASSERT_NE(conn, nullptr);
    SendBuf most(Pattern(NET_DATAGRAMSIZE)), over(Pattern(NET_DATAGRAMSIZE + 1));
    // The oversized message goes first on purpose: the next one then has to carry sequence 0,
    // which shows that a refusal leaves the counter alone.
    EXPECT_EQ(NET_SendUnreliable(conn, over.get()), 0);   // refused, never cut or overrun
    EXPECT_EQ(NET_SendUnreliable(conn, most.get()), 1);
    EXPECT_EQ(PeerReceive(), Packet(0x00100000, 0, most.bytes));   // the refused one took no sequence
    EXPECT_EQ(net_unreliable_sent, 1u);
}

TEST_F(DgrmTest, ReceivingDataDuplicatesUnreliableAndShortPackets) {
    StartNet(true, 4);
    zsocket_t *conn = Accept();
    ASSERT_NE(conn, nullptr);
    tc_bytes_t part1 = Pattern(1024, 1), part2 = Pattern(10, 2);
    peer.SendTo(peer.accept_port, Packet(0x00010000, 0, part1));
    peer.SendTo(peer.accept_port, Packet(0x00010000, 0, part1));   // the peer did not hear the ack
    peer.SendTo(peer.accept_port, Packet(0x00090000, 1, part2));
    ASSERT_EQ(Read(conn), 1);
    tc_bytes_t whole = part1;
    whole.insert(whole.end(), part2.begin(), part2.end());
    EXPECT_EQ(Msg(net_msgbuf), whole);
    EXPECT_EQ(received_duplicate_count, 1u);
    // The duplicate is dropped but still acknowledged. If it weren't, a sender whose first
    // acknowledgement was lost would go on resending fragment 0 and never move on to 1.
    for (uint32_t seq : {0u, 0u, 1u}) EXPECT_EQ(PeerReceive(), Header(0x00020000, 8, seq));
    EXPECT_EQ(NET_GetMessage(conn), 0);   // delivered once

    // unreliable 0, 1 and 4 all arrive, two counted dropped; then 3 is stale
    for (uint32_t seq : {0u, 1u, 4u}) {
        peer.SendTo(peer.accept_port, Packet(0x00100000, seq, Pattern(3, (int)seq)));
        ASSERT_EQ(Read(conn), 2) << seq;
        EXPECT_EQ(Msg(net_msgbuf), Pattern(3, (int)seq));
    }
    // Going from 1 to 4 skips 2 and 3, hence two. The next expected number is now 5, which makes
    // the 3 sent below out of date.
    EXPECT_EQ(dropped_datagrams, 2u);
    peer.SendTo(peer.accept_port, Packet(0x00100000, 3, Pattern(3)));
    peer.SendTo(peer.accept_port, Packet(0x00100000, 5, Pattern(3, 5)));
    // Both datagrams must be queued before the read, or the 0 below could just mean that nothing
    // had arrived yet.
    usleep(20000);
    EXPECT_EQ(NET_GetMessage(conn), 0);   // the stale one ends this read
    EXPECT_EQ(Read(conn), 2);
    EXPECT_EQ(Msg(net_msgbuf), Pattern(3, 5));

    // short packets: under 8 bytes, or a header length beyond what arrived
    uint32_t shorts = short_packet_count;
    // The packet is 12 bytes long but its header will claim 13. The other two cases are a 7-byte
    // packet, too short for a header, and a header whose length of 4 is less than its own size.
    tc_bytes_t lying = Packet(0x00100000, 6, Pattern(4));
    lying[3] += 1;
    peer.SendTo(peer.accept_port, B({0, 0x10, 0, 7, 0, 0, 0}));
    peer.SendTo(peer.accept_port, lying);
    peer.SendTo(peer.accept_port, Header(0x00100000, 4, 6));
    usleep(20000);
    EXPECT_EQ(NET_GetMessage(conn), 0);
    // All three were counted by the single call above, so a short packet is skipped and doesn't
    // end the read, unlike an out-of-date one.
    EXPECT_EQ(short_packet_count, shorts + 3);

    // packets from anyone but the peer are skipped
    TestClient stranger;
    stranger.SendTo(peer.accept_port, Packet(0x00100000, 7, Pattern(2)));
    usleep(20000);
    EXPECT_EQ(NET_GetMessage(conn), 0);
    // These are sequences 0, 1, 4 and 5. The late 3, the short packets and the stranger's packet
    // are not counted.
    EXPECT_EQ(net_unreliable_received, 4u);
    EXPECT_EQ(net_messages_received, 1u);

    // Takes and drops what was printed so far, so that the comparison below sees the statistics
    // alone.
    Output();
    Cmd_ExecuteLine("net_stats", 1);
    // The 8 received packets are three reliable ones, the duplicate included, and five unreliable
    // ones, the late 3 included. Short packets and those from other senders are left out of that
    // count.
    EXPECT_EQ(Output(), "unreliable messages sent   = 0\n"
                        "unreliable messages recv   = 4\n"
                        "reliable messages sent     = 0\n"
                        "reliable messages received = 1\n"
                        "packetsSent                = 0\n"
                        "packetsReSent              = 0\n"
                        "packetsReceived            = 8\n"
                        "receivedDuplicateCount     = 1\n"
                        "shortPacketCount           = 3\n"
                        "droppedDatagrams           = 2\n");
    Cmd_ExecuteLine(("net_stats \"" + std::string(conn->address) + "\"").c_str(), 1);
    // recvSeq is the next reliable sequence expected, 2 after fragments 0 and 1. The unreliable
    // numbers, which reached 5, are kept apart from it.
    EXPECT_EQ(Output(), "canSend =    1   \nsendSeq =    0   recvSeq =    2   \n\n");
}

TEST_F(DgrmTest, AFloodAtASocketIsReadInBoundedRuns) {
    StartNet(true, 4);
    zsocket_t *conn = Accept();
    ASSERT_NE(conn, nullptr);
    TestClient stranger;
    for (int i = 0; i < 200; i++) stranger.SendTo(peer.accept_port, Packet(0x00100000, 0, Pattern(1)));
    peer.SendTo(peer.accept_port, Packet(0x00100000, 0, Pattern(3)));
    usleep(20000);
    // The peer's datagram is number 201 in the queue. The first call stops before it and the
    // second reaches it, so one run must take at least 101 datagrams and at most 200.
    EXPECT_EQ(NET_GetMessage(conn), 0);   // one read takes a bounded run and returns
    EXPECT_EQ(NET_GetMessage(conn), 2);   // the peer's datagram waited its turn
    EXPECT_EQ(Msg(net_msgbuf), Pattern(3));
}

TEST_F(DgrmTest, AMessageNeverOutgrowsTheReceiveBuffer) {
    StartNet(true, 4);
    zsocket_t *conn = Accept();
    ASSERT_NE(conn, nullptr);
    // sixteen full fragments fill the buffer; the seventeenth would overflow it
    for (uint32_t seq = 0; seq < 16; seq++) peer.SendTo(peer.accept_port, Packet(0x00010000, seq, Pattern(1024)));
    // None of these fragments has the end flag, so each read returns 0 and the message just grows.
    // The sixteen add up to 16 * 1024 = 16384 bytes, the limit.
    for (int i = 0; i < 100 && conn->receive_length < NET_MAXMESSAGE; i++) {
        EXPECT_EQ(NET_GetMessage(conn), 0);
        usleep(500);
    }
    EXPECT_EQ(conn->receive_length, NET_MAXMESSAGE);
    peer.SendTo(peer.accept_port, Packet(0x00090000, 16, Pattern(1)));
    // One byte too many ends the connection with an error; the message is neither cut short nor
    // delivered, even though this fragment has the end flag.
    EXPECT_EQ(Read(conn), -1);
}

TEST_F(DgrmTest, SilentConnectionsTimeOut) {
    StartNet(true, 4);
    zsocket_t *conn = Accept();
    ASSERT_NE(conn, nullptr);
    Advance(299);
    EXPECT_EQ(NET_GetMessage(conn), 0);
    peer.SendTo(peer.accept_port, Packet(0x00100000, 0, Pattern(3)));
    EXPECT_EQ(Read(conn), 2);   // the clock of silence starts again
    Advance(299);
    EXPECT_EQ(NET_GetMessage(conn), 0);
    // The silence is now 301 s since the last packet, while 299 s was still accepted twice. The
    // total time since the connect plays no part.
    Advance(2);
    EXPECT_EQ(NET_GetMessage(conn), -1);
    EXPECT_EQ(conn->disconnected, 1);
    Output();
    EXPECT_EQ(NET_GetMessage(conn), -1);
    EXPECT_EQ(Output(), "NET_GetMessage: disconnected socket\n");
}

TEST_F(DgrmTest, AFifthConnectionGetsNoSocket) {
    StartNet(true, 4);
    for (int i = 0; i < 4; i++) {
        TestClient c;
        ASSERT_NE(AcceptFrom(c), nullptr);
        // Accepting a connection doesn't raise this count, so the test does it by hand. The count
        // is what the server compares with its player limit.
        net_activeconnections++;
    }
    // Sockets are still free here, so the refusal below has to come from the count of connections
    // and not from running out of sockets.
    EXPECT_GT(net_numsockets, 4);
    EXPECT_NE(net_freesockets, nullptr);
    EXPECT_EQ(Ask(TestClient::ConnectRequest()), Cat(B({0x80, 0, 0, 0x16, 0x82}), "Server is full.\n"));
}

// ---- the client's side ----

std::atomic<double> auto_clock{1000.0};
// Each reading moves the time on by 0.05 s, so code that waits by watching the clock reaches its
// timeout after a number of readings, even though nobody calls Advance while NET_OpenConnection
// blocks.
double AutoClock() { return auto_clock = auto_clock + 0.05; }

class DgrmClientTest : public DgrmTest {
protected:
    TestClient server_peer{[] {
        TestClientOptions o;
        o.bind_address = "127.0.0.1";
        return o;
    }()};

    void SetUp() override {
        DgrmTest::SetUp();
        StartNet(false, 1);   // not listening: a client
        net_clock_hook = AutoClock;
    }

    // Runs a connect to the fake server while a thread answers its first request.
    zsocket_t *ConnectWith(const std::function<void(tc_bytes_t request)> &answer) {
        // NET_OpenConnection holds the calling thread until it has a result, so the answer must
        // come from a second one. The receive gives up after 5 s, which keeps the join from
        // hanging if no request is ever sent.
        std::thread responder([&] {
            tc_bytes_t request;
            int from = 0;
            if (server_peer.Receive(&request, &from, 5.0)) {
                // Here accept_port holds the port the client sent from, which is where the answer
                // callbacks send their replies.
                server_peer.accept_port = from;
                answer(request);
            }
        });
        zsocket_t *s = NET_OpenConnection(("127.0.0.1:" + std::to_string(server_peer.LocalPort())).c_str());
        // The thread uses answer by reference, so it must end before this function returns. The
        // join also makes what the callback wrote, such as a request count, visible to the test.
        responder.join();
        return s;
    }
};

TEST_F(DgrmClientTest, ConnectAccepted) {
    Output();
    tc_bytes_t seen;
    TestClient game_socket;
    zsocket_t *s = ConnectWith([&](tc_bytes_t request) {
        seen = request;
        tc_bytes_t body = B({0x81});
        // A port other than the one asked, so the test can tell whether the connection really
        // moves to the port named in the reply.
        int p = game_socket.LocalPort();
        Add(body, {p & 0xff, (p >> 8) & 0xff, 0, 0});
        server_peer.SendTo(server_peer.accept_port, TestClient::ControlPacket(body));
    });
    EXPECT_EQ(seen, B({0x80, 0, 0, 0x0c, 1, 'Z', 'E', 'R', 'A', 'K', 0, 3}));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Output(), "trying...\nConnection accepted\n");
    EXPECT_EQ(WINS_GetPort(&s->addr), game_socket.LocalPort());
    // the connection talks to the new port
    SendBuf hello(Pattern(5));
    EXPECT_EQ(NET_SendUnreliable(s, hello.get()), 1);
    tc_bytes_t got;
    ASSERT_TRUE(game_socket.Receive(&got, nullptr, 1.0));
    EXPECT_EQ(got, Packet(0x00100000, 0, Pattern(5)));
}

TEST_F(DgrmClientTest, ConnectFailures) {
    struct Case {
        tc_bytes_t reply;
        const char *printed;
        const char *reason;
    };
    // The % sequences check that the server's text is printed as it stands and not used as a
    // format string. The stored reason is cut to 31 characters, which fills 32 bytes with the zero
    // byte, while the printed text stays whole.
    std::string long_reason = "Go away %s %n, this server is not for you\n";
    for (const Case &c :
         {Case{TestClient::ControlPacket(Cat(B({0x82}), long_reason)), "Go away %s %n, this server is not for you\n",
               "Go away %s %n, this server is n"},
          Case{TestClient::ControlPacket(B({0x83, 0})), "Bad Response\n", "Bad Response"},
          Case{TestClient::ControlPacket(B({0x81, 1})), "Bad Response\n", "Bad Response"}}) {
        Output();
        net_return_on_error = 0;
        zsocket_t *s = ConnectWith([&](tc_bytes_t) { server_peer.SendTo(server_peer.accept_port, c.reply); });
        EXPECT_EQ(s, nullptr);
        std::string out = Output();
        // "trying...\n" is 10 characters, so the eleventh must already be the start of the
        // message. A "still trying..." in between would mean that the reply had been ignored for a
        // round.
        EXPECT_EQ(out.substr(0, 11), "trying...\n" + std::string(1, c.printed[0])) << out;
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        EXPECT_STREQ(net_return_reason, c.reason);
    }
    EXPECT_EQ(net_activesockets, nullptr);   // every failed attempt gave its socket back
}

int menu_returns;
void CountMenuReturn() { menu_returns++; }

TEST_F(DgrmClientTest, NoResponseAfterThreeRounds) {
    Output();
    net_return_on_error = 1;
    net_return_menu_hook = CountMenuReturn;
    TestClient stranger;
    int requests = 0;
    zsocket_t *s = ConnectWith([&](tc_bytes_t) {
        requests++;
        // a reply from anyone but the host asked does not count
        int p = server_peer.accept_port;
        // A complete accept reply naming port 513 (1 + 2 * 256), so its sender is the one thing
        // that can make the client reject it.
        stranger.SendTo(p, TestClient::ControlPacket(B({0x81, 1, 2, 0, 0})));
        tc_bytes_t more;
        while (server_peer.Receive(&more, nullptr, 1.0)) requests++;
    });
    net_return_menu_hook = nullptr;
    EXPECT_EQ(s, nullptr);
    // One request per round: ConnectWith receives the first, and the loop counts the other two
    // until a second passes without more.
    EXPECT_EQ(requests, 3);
    std::string out = Output();
    EXPECT_NE(out.find("trying...\nstill trying...\nstill trying...\nstill trying...\nNo Response\n"),
              std::string::npos)
        << out;
    EXPECT_STREQ(net_return_reason, "No Response");
    EXPECT_EQ(menu_returns, 1);
    // The failure calls the menu hook once and clears the flag that asked for it.
    EXPECT_EQ(net_return_on_error, 0);
}

// ---- the server search ----

class SearchTest : public DgrmTest {
protected:
    std::unique_ptr<TestClient> listener;
    // Runs parallel to fakes: entry i is the socket bound to the address of fakes[i], so Search
    // must fill it before Serve is called.
    std::vector<std::unique_ptr<TestClient>> servers;
    struct Fake { const char *ip; std::string name; int protocol; };
    std::vector<Fake> fakes;

    void SetUp() override {
        DgrmTest::SetUp();
        TestClientOptions o;
        o.bind_address = "0.0.0.0";
        o.bind_port = port;
        listener.reset(new TestClient(o));
        ASSERT_TRUE(listener->bound);
        StartNet(false, 1);   // not listening on the port: the fake servers hold it
    }

    // Answers every waiting request from each fake server's own address.
    void Serve() {
        tc_bytes_t request;
        int from = 0;
        while (listener->Receive(&request, &from, 0.0)) {
            // The size is checked first, as byte 4 exists only from 5 bytes up. Code 2 is the
            // server info request.
            if (request.size() < 5 || request[4] != 2) continue;
            for (size_t i = 0; i < fakes.size(); i++) {
                tc_bytes_t body = Cat(Cat(Cat(B({0x83}), "10.9.9.9:1"), fakes[i].name), "e1m1");
                Add(body, {2, 8, fakes[i].protocol});
                servers[i]->SendTo(from, TestClient::ControlPacket(body));
            }
        }
    }

    std::string Search() {
        for (const Fake &f : fakes) {
            TestClientOptions o;
            o.bind_address = f.ip;
            servers.emplace_back(new TestClient(o));
        }
        Output();
        Net_Slist_f();
        Net_Slist_f();   // a second call while the first runs starts nothing
        // Up to 40 steps of 0.05 s, or 2 s of test time, for the search to finish. Serving comes
        // before the polls, so that replies can be read in the same round.
        for (int i = 0; i < 40 && slist_in_progress; i++) {
            Advance(0.05);
            usleep(2000);
            Serve();
            NET_RunPolls();
        }
        EXPECT_FALSE(slist_in_progress);
        return Output();
    }
};

TEST_F(SearchTest, NamesAreMadeUnique) {
    fakes = {{"127.0.0.2", "Arena", 3}, {"127.0.0.3", "arena", 3}, {"127.0.0.4", "Arena", 3},
             {"127.0.0.5", "ABCDEFGHIJKLMNO", 3}, {"127.0.0.6", "ABCDEFGHIJKLMNO", 3},
             {"127.0.0.7", "Old", 2}, {"127.0.0.8", "", 3}, {"127.0.0.9", "", 3}};
    std::string out = Search();
    std::vector<std::string> names;
    for (int i = 0; i < hostcache_count; i++) names.push_back(hostcache[i].name);
    std::sort(names.begin(), names.end());
    // Names clash without regard to case. The second "arena" gets a 0, and the third can't be
    // "Arena0" because of that, so it becomes "Arena1". A 15-character name has no room for a
    // digit, so its last letter goes up from O to P. Protocol 2 earns the star, and the second
    // empty name becomes "0". Sorting makes the comparison independent of the cache's order.
    EXPECT_EQ(names, (std::vector<std::string>{"", "*Old", "0", "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNP", "Arena",
                                               "Arena1", "arena0"}))
        << out;
    // the cache holds where the reply came from, not what it claims
    for (int i = 0; i < hostcache_count; i++)
        EXPECT_EQ(std::string(hostcache[i].cname).substr(0, 8), "127.0.0.") << hostcache[i].cname;
    EXPECT_EQ(out.substr(0, 105), "Looking for Zerak servers...\n"
                                  "Server          Map             Users\n"
                                  "--------------- --------------- -----\n");
    EXPECT_NE(out.find("*Old            e1m1             2/ 8\n"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 16), "== end list ==\n\n");
}

TEST_F(SearchTest, NothingFound) {
    std::string out = Search();
    // The heading appears once although Search issues the command twice, which shows that the
    // second call was ignored.
    EXPECT_EQ(out, "Looking for Zerak servers...\n"
                   "Server          Map             Users\n"
                   "--------------- --------------- -----\n"
                   "No Zerak servers found.\n\n");
    // the requests went out twice, at 0 and 0.75 s, and to the game port
    EXPECT_EQ(hostcache_count, 0);
}

// ---- "test" and "test2" ----

class TestCommandTest : public DgrmTest {
protected:
    TestClient fake;
    TestClient stranger;
    void SetUp() override {
        DgrmTest::SetUp();
        StartNet(false, 1);
    }
    // quoted: ':' is a word of its own on a command line
    std::string Host() { return "\"127.0.0.1:" + std::to_string(fake.LocalPort()) + "\""; }
    // 30 rounds of 0.1 s give the polls 3 s of test time. The callback runs before the polls, so
    // its replies can be picked up in the same round.
    void RunPolls(const std::function<void()> &serve, int rounds = 30) {
        for (int i = 0; i < rounds; i++) {
            Advance(0.1);
            usleep(2000);
            serve();
            NET_RunPolls();
        }
    }
};

tc_bytes_t PlayerReply(int n, const char *name, int colors, int frags, int seconds, const char *address) {
    tc_bytes_t body = Cat(B({0x84, n}), name);
    // Each value goes out as four bytes, low byte first, so frags of -2 become fe ff ff ff and
    // must be read back as signed.
    for (int v : {colors, frags, seconds})
        Add(body, {v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, (v >> 24) & 0xff});
    return TestClient::ControlPacket(Cat(body, address));
}

TEST_F(TestCommandTest, PlayerInfoFromTheAskedHostOnly) {
    Output();
    Cmd_ExecuteLine(("test " + Host()).c_str(), 1);
    int requests = 0, from = 0;
    tc_bytes_t request, first;
    // Collects until 0.2 s pass in silence. The command asks for 16 player numbers at once without
    // waiting for answers, and from keeps the port the replies must go to.
    while (fake.Receive(&request, &from, 0.2)) {
        if (!requests) first = request;
        requests++;
    }
    EXPECT_EQ(requests, 16);
    EXPECT_EQ(first, B({0x80, 0, 0, 6, 3, 0}));
    bool served = false;
    RunPolls([&] {
        if (served) return;
        served = true;
        // Sent ahead of the true replies, so that the intruder would appear in the output if the
        // sender's address weren't checked.
        stranger.SendTo(from, PlayerReply(0, "Intruder", 0, 99, 0, "x"));
        fake.SendTo(from, PlayerReply(0, "Ranger", 0x4d, 7, 185, "127.0.0.1:5000"));
        fake.SendTo(from, PlayerReply(1, "Scout", 0, -2, 0, "127.0.0.1:5001"));
    });
    // Colors 0x4d print as their two halves, 4 and 13, and 185 seconds as 3 whole minutes.
    EXPECT_EQ(Output(), "Ranger\n  frags:  7  colors:4 13  time:3\n  127.0.0.1:5000\n"
                        "Scout\n  frags: -2  colors:0 0  time:0\n  127.0.0.1:5001\n");
    // a reply of the wrong kind ends the test with a message and nothing worse
    Cmd_ExecuteLine(("test " + Host()).c_str(), 1);
    // Empties the queue again and refreshes from, so the reply goes to the port that this second
    // run used.
    while (fake.Receive(&request, &from, 0.2)) {
    }
    served = false;
    RunPolls([&] {
        if (served) return;
        served = true;
        fake.SendTo(from, TestClient::ControlPacket(B({0x85})));
    });
    EXPECT_EQ(Output(), "Unexpected repsonse to Player Info request\n");
}

TEST_F(TestCommandTest, RuleInfoChain) {
    Output();
    Cmd_ExecuteLine(("test2 " + Host()).c_str(), 1);
    // Maps the name in a request to the rule that follows it. The empty key starts the chain, and
    // an empty name in the answer makes the reply a bare 0x85, which ends it.
    std::map<std::string, std::pair<std::string, std::string>> next = {
        {"", {"sv_gravity", "800"}}, {"sv_gravity", {"sv_maxspeed", "320"}}, {"sv_maxspeed", {"", ""}}};
    std::vector<tc_bytes_t> requests;
    RunPolls([&] {
        tc_bytes_t request;
        int from = 0;
        while (fake.Receive(&request, &from, 0.0)) {
            requests.push_back(request);
            std::string previous(reinterpret_cast<const char *>(request.data() + 5));
            // The stranger's rule reaches the client first. If it were taken, "bogus" would be
            // printed and also sent as the next name, which would break the chain as well as the
            // output.
            stranger.SendTo(from, TestClient::ControlPacket(Cat(Cat(B({0x85}), "bogus"), "1")));
            auto n = next[previous];
            tc_bytes_t body = B({0x85});
            if (!n.first.empty()) body = Cat(Cat(body, n.first), n.second);
            fake.SendTo(from, TestClient::ControlPacket(body));
        }
    });
    // One request each for the start, after sv_gravity and after sv_maxspeed; the empty reply to
    // the third stops the asking.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], B({0x80, 0, 0, 6, 4, 0}));
    EXPECT_EQ(Output(), "sv_gravity        800             \nsv_maxspeed       320             \n");
}

}   // namespace
