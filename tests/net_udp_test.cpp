// The UDP driver over real sockets on 127.0.0.1: the hostname from the machine's
// name, partial addresses, "-ip", the own address, reads and the fatal cases.
#include "tests/net_fixture.h"

#include "platform/sockets.h"

namespace {

// Packs four parts with the first in the top byte, so Ip(127, 0, 0, 1) is 0x7F000001. The value is
// in host order, and code that stores a network-order address wraps it in htonl.
uint32_t Ip(int a, int b, int c, int d) { return ((uint32_t)a << 24) | ((uint32_t)b << 16) | ((uint32_t)c << 8) | (uint32_t)d; }

// PosedMachine reads this when it is called, so a test that wants another name sets it before
// StartNet.
const char *posed_machine = "vm";
int PosedMachine(char *out, int size) {
    snprintf(out, (size_t)size, "%s", posed_machine);
    return 0;
}
// Answers any name with a loopback address, which other machines could not use. That pushes the
// driver on to the address from PosedInterface.
bool LookupLoopback(const char *, uint32_t *addr) {
    *addr = htonl(Ip(127, 0, 1, 1));
    return true;
}
bool PosedInterface(uint32_t *addr) {
    *addr = htonl(Ip(192, 0, 2, 9));
    return true;
}

class UdpTest : public NetTest {
protected:
    // The hooks have to be in place before a test calls StartNet, which already asks for the
    // machine's name.
    void SetUp() override {
        NetTest::SetUp();
        plat_sock_hostname_hook = PosedMachine;
        plat_sock_lookup_hook = LookupLoopback;
        plat_sock_interface_hook = PosedInterface;
    }
    // The base class finishes while the posed hooks still stand. They are cleared afterwards, so
    // tests outside this fixture get the system's own functions.
    void TearDown() override {
        NetTest::TearDown();
        plat_sock_hostname_hook = nullptr;
        plat_sock_lookup_hook = nullptr;
        plat_sock_interface_hook = nullptr;
    }
    // Asks the system for the bound address instead of going through WINS_GetSocketAddr, which
    // reports the machine's own address in place of the wildcard.
    static std::string BoundTo(int sock) {
        sockaddr_in a{};
        socklen_t n = sizeof(a);
        getsockname(sock, reinterpret_cast<sockaddr *>(&a), &n);
        char text[32];
        inet_ntop(AF_INET, &a.sin_addr, text, sizeof(text));
        return text;
    }
};

TEST(UdpNames, HostnameFromTheMachineName) {
    struct Case { const char *machine, *name; };
    // A name ends at its first dot and is cut to 15 characters. Text of only digits and dots is
    // kept whole, which is why the 19 digits of the last case survive.
    for (Case c : {Case{"word.example.org", "word"}, Case{"192.168.1.20", "192.168.1.20"},
                   Case{"averyveryverylongname", "averyveryverylo"}, Case{"abcdefghijklmnop.x", "abcdefghijklmno"},
                   Case{"short", "short"}, Case{"1234567890123456789", "1234567890123456789"}}) {
        char out[256];
        WINS_NameFromMachine(c.machine, out, sizeof(out));
        EXPECT_STREQ(out, c.name) << c.machine;
    }
}

TEST_F(UdpTest, InitNamesTheServerAndAnnouncesItsOwnAddress) {
    posed_machine = "arena.example.org";
    StartNet(true, 4);
    EXPECT_STREQ(hostname.string, "arena");
    EXPECT_NE(Output().find("Winsock TCP/IP Initialized\n"), std::string::npos);
    // listening resolved the machine's name; a loopback answer gives way to an interface
    EXPECT_STREQ(my_tcpip_address, "192.0.2.9");
    // every socket listens on the wildcard, so broadcasts arrive
    EXPECT_EQ(BoundTo(wins_controlsock), "0.0.0.0");
    EXPECT_EQ(BoundTo(wins_acceptsock), "0.0.0.0");
    netaddr_t a;
    WINS_GetSocketAddr(wins_acceptsock, &a);
    EXPECT_STREQ(WINS_AddrToText(&a), ("192.0.2.9:" + port_text).c_str());
}

class UdpIpTest : public UdpTest {
protected:
    // The constructor runs before SetUp, so the switch is already in args when the fixture is set
    // up.
    UdpIpTest() {
        args.push_back("-ip");
        args.push_back("127.0.0.1");
    }
};

TEST_F(UdpIpTest, IpNamesTheAddressOfEverySocket) {
    Cvar_RegisterVariable(&developer);
    Cvar_Set("developer", "1");
    StartNet(true, 4);
    EXPECT_STREQ(my_tcpip_address, "127.0.0.1");
    EXPECT_NE(Output().find("TCP/IP address 127.0.0.1\n"), std::string::npos);
    EXPECT_EQ(BoundTo(wins_controlsock), "127.0.0.1");
    EXPECT_EQ(BoundTo(wins_acceptsock), "127.0.0.1");
    // Port 0 lets the system choose a free port, while the address still comes from -ip.
    int s = WINS_OpenSocket(0);
    EXPECT_EQ(BoundTo(s), "127.0.0.1");
    WINS_CloseSocket(s);
}

TEST_F(UdpTest, PartialAddresses) {
    StartNet(true, 4);
    // Set after StartNet so that start-up cannot replace it. The missing leading parts of the
    // addresses below are filled in from this value.
    wins_my_addr = htonl(Ip(192, 168, 1, 20));
    struct Case { const char *text; const char *result; };
    std::string game = ":" + port_text;
    // The parts given replace the last ones of the own address: "10.1" keeps 192.168 and becomes
    // 192.168.10.1. A null result marks text that must be refused, such as a part above 255, an
    // empty part or a port above 65535.
    for (Case c : {Case{"10.1", "192.168.10.1"}, Case{"5", "192.168.1.5"}, Case{".5", "192.168.1.5"},
                   Case{"7:27001", "192.168.1.7:27001"}, Case{"10.0.0.1", "10.0.0.1"},
                   Case{"10.0.0.1:80", "10.0.0.1:80"}, Case{"1234", nullptr}, Case{"256", nullptr},
                   Case{"1.2.3.4.5", nullptr}, Case{"1..2", nullptr}, Case{"5x", nullptr},
                   Case{"5:", nullptr}, Case{"5:70000", nullptr}, Case{"5:2x", nullptr}}) {
        netaddr_t a;
        int r = WINS_ParsePartialAddr(c.text, &a);
        if (!c.result) {
            EXPECT_EQ(r, -1) << c.text;
            continue;
        }
        ASSERT_EQ(r, 0) << c.text;
        std::string want = c.result;
        // Text without a port gets the game's port.
        if (want.find(':') == std::string::npos) want += game;
        EXPECT_STREQ(WINS_AddrToText(&a), want.c_str()) << c.text;
        // names that start with a digit are read the same way
        if (c.text[0] != '.') {
            netaddr_t b;
            ASSERT_EQ(WINS_GetAddrFromName(c.text, &b), 0);
            EXPECT_EQ(WINS_AddrCompare(&a, &b), 0) << c.text;
        }
    }
}

TEST_F(UdpTest, AddressTextsAndCompare) {
    StartNet(true, 4);
    netaddr_t a, b;
    ASSERT_EQ(WINS_TextToAddr("10.20.30.40:26001", &a), 0);
    EXPECT_STREQ(WINS_AddrToText(&a), "10.20.30.40:26001");
    EXPECT_EQ(WINS_GetPort(&a), 26001);
    // All four parts are required here, unlike in WINS_ParsePartialAddr.
    EXPECT_EQ(WINS_TextToAddr("10.20.30", &b), -1);
    b = a;
    EXPECT_EQ(WINS_AddrCompare(&a, &b), 0);
    WINS_SetPort(&b, 26002);
    // The comparison gives 0 for the same address and port, 1 when only the port differs, and -1
    // when the address or the family differs.
    EXPECT_EQ(WINS_AddrCompare(&a, &b), 1);
    WINS_TextToAddr("10.20.30.41:26001", &b);
    EXPECT_EQ(WINS_AddrCompare(&a, &b), -1);
    // Copied afresh so that the family is the only difference left.
    b = a;
    b.family = 6;
    EXPECT_EQ(WINS_AddrCompare(&a, &b), -1);
    // a reverse lookup that finds nothing gives the address text
    char name[NET_NAMELEN];
    WINS_TextToAddr("192.0.2.77:5", &a);
    WINS_GetNameFromAddr(&a, name);
    EXPECT_STREQ(name, "192.0.2.77:5");
}

bool LookupNothing(const char *, uint32_t *) { return false; }

TEST_F(UdpTest, NameLookups) {
    StartNet(true, 4);
    plat_sock_lookup_hook = nullptr;   // the system's resolver: localhost is in its hosts file
    netaddr_t a;
    ASSERT_EQ(WINS_GetAddrFromName("localhost", &a), 0);
    EXPECT_STREQ(WINS_AddrToText(&a), ("127.0.0.1:" + port_text).c_str());   // with the game port
    char name[NET_NAMELEN];
    WINS_GetNameFromAddr(&a, name);
    EXPECT_STREQ(name, "localhost");
    // the lookup of the own name runs on a helper beside the pump and gives its answer back
    uint32_t found = 0;
    // The empty function stands in for the pump that runs while the lookup is under way. The
    // address comes back in network order, hence the ntohl below.
    EXPECT_TRUE(Plat_SockLookupNameTimed("localhost", &found, 2000, [] {}));
    EXPECT_EQ(ntohl(found), Ip(127, 0, 0, 1));
    plat_sock_lookup_hook = LookupNothing;
    EXPECT_EQ(WINS_GetAddrFromName("elsewhere", &a), -1);
}

TEST_F(UdpTest, ReadsAndWrites) {
    StartNet(true, 4);
    int s = WINS_OpenSocket(0);
    ASSERT_NE(s, -1);
    byte buf[64];
    netaddr_t from;
    EXPECT_EQ(WINS_Read(s, buf, sizeof(buf), &from), 0);   // nothing waits

    // a datagram to a port nobody holds, then a read: nothing, not an error
    netaddr_t nobody;
    WINS_MakeAddr(&nobody, Ip(127, 0, 0, 1), Runner_FreeUdpPort());
    // The write still reports its one byte as sent, since UDP does not wait for a receiver.
    EXPECT_EQ(WINS_Write(s, (const byte *)"x", 1, &nobody), 1);
    EXPECT_EQ(WINS_Read(s, buf, sizeof(buf), &from), 0);

    TestClient peer;
    netaddr_t self;
    // The socket was opened on port 0, so the port the system chose has to be asked for before the
    // peer can send to it.
    WINS_GetSocketAddr(s, &self);
    peer.SendTo(WINS_GetPort(&self), {1, 2, 3});
    int got = 0;
    // Reads do not wait, so the datagram may not be there on the first try. Up to 200 tries with a
    // pause of 1 ms allow it about 0.2 s.
    for (int i = 0; i < 200 && got == 0; i++) {
        got = WINS_Read(s, buf, sizeof(buf), &from);
        if (!got) usleep(1000);
    }
    EXPECT_EQ(got, 3);
    EXPECT_STREQ(WINS_AddrToText(&from), ("127.0.0.1:" + std::to_string(peer.LocalPort())).c_str());
    WINS_CloseSocket(s);
}

TEST_F(UdpTest, AnEmptyDatagramDoesNotBlockTheAcceptSocket) {
    StartNet(true, 4);
    TestClient peer;
    // The empty datagram is sent first and so sits ahead of the request. If a length of zero were
    // taken to mean that nothing waits, the request behind it would never be answered.
    peer.SendTo(port, {});
    peer.SendTo(port, TestClient::ServerInfoRequest());
    tc_bytes_t reply;
    for (int i = 0; i < 100 && reply.empty(); i++) {
        NET_AcceptNewConnection();
        peer.Receive(&reply, nullptr, 0.01);
    }
    // Checked with ASSERT because the next line reads index 4, which a shorter reply would not
    // have.
    ASSERT_GT(reply.size(), 5u);
    EXPECT_EQ(reply[4], 131);
}

TEST_F(UdpTest, FatalCases) {
    StartNet(true, 4);
    // a second socket on a port already bound
    netaddr_t held;
    WINS_GetSocketAddr(wins_acceptsock, &held);
    try {
        // The listening server already holds this port, so the bind has to fail.
        WINS_OpenSocket(port);
        // Reached only if no exception was thrown; FAIL then records the failure and leaves the
        // test.
        FAIL() << "no fatal error";
    } catch (const core_fatal_t &e) {
        EXPECT_EQ(std::string(e.what()), "Unable to bind to 0.0.0.0:" + port_text);
    }
    // one socket may broadcast
    int s = WINS_OpenSocket(0);
    // The first broadcast claims the right for the control socket, so it has to come before the
    // attempt from the other socket.
    ASSERT_NE(WINS_Broadcast(wins_controlsock, (const byte *)"x", 1), -1);
    try {
        WINS_Broadcast(s, (const byte *)"x", 1);
        FAIL() << "no fatal error";
    } catch (const core_fatal_t &e) {
        EXPECT_STREQ(e.what(), "Attempted to use multiple broadcasts sockets\n");
    }
    WINS_CloseSocket(s);
}

class UdpArgsTest : public UdpTest {
protected:
    std::vector<std::string> extra;
    void Start(std::vector<std::string> more) {
        extra = std::move(more);
        // Replaces the fixture's whole argument list, so each test passes its own -port. The empty
        // first entry stands in the place of the program's name.
        args.clear();
        args.push_back("");
        args.push_back("-condebug");
        for (auto &e : extra) args.push_back(e.c_str());
        COM_SetupArgs((int)args.size(), args.data());
        StartNet(true, 4);
    }
};

TEST_F(UdpArgsTest, NoUdp) {
    Start({"-port", port_text, "-noudp"});
    EXPECT_EQ(net_landrivers[0].initialized, 0);
    EXPECT_EQ(Output().find("Winsock TCP/IP Initialized"), std::string::npos);
    EXPECT_EQ(net_drivers[1].initialized, 1);   // the datagram driver runs with no LAN driver
}

TEST_F(UdpArgsTest, NoLan) {
    // Unlike -noudp, which leaves the datagram driver running, this switch keeps both the datagram
    // driver and its LAN driver from starting.
    Start({"-port", port_text, "-nolan"});
    EXPECT_EQ(net_drivers[1].initialized, 0);
    EXPECT_EQ(net_landrivers[0].initialized, 0);
}

TEST_F(UdpArgsTest, IpArgumentErrors) {
    struct Case { std::vector<std::string> args; const char *text; };
    // The address must be complete: "10.1.2" is refused here, although a partial address is
    // accepted when connecting.
    for (const Case &c : {Case{{"-ip"}, "NET_Init: you must specify an IP address after -ip"},
                          Case{{"-ip", "10.1.2"}, "10.1.2 is not a valid IP address"},
                          Case{{"-ip", "bogus"}, "bogus is not a valid IP address"}})
        EXPECT_EQ(FatalText(c.args, [] { WINS_Init(); }), c.text);
}

}   // namespace
