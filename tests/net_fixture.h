// The network layer started in-process for tests: the core, a few client slots,
// a port of the test's own and a network clock the test moves by hand.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/core_fixture.h"
#include "net/net.h"
#include "net/net_dgrm.h"
#include "net/net_loop.h"
#include "net/net_udp.h"
#include "server/server.h"
#include "tests/support/test_client.h"

inline double net_test_now = 1000.0;
inline double NetTest_Clock() { return net_test_now; }

// A free UDP port for this test: tests run in parallel and never share one.
inline int NetTest_FreePort() {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    socklen_t n = sizeof(a);
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

class NetTest : public CoreTest {
protected:
    int port = NetTest_FreePort();
    std::string port_text = std::to_string(port);
    std::unique_ptr<client_t[]> slots;

    NetTest() {
        args.push_back("-port");
        args.push_back(port_text.c_str());
    }

    // Starts the network layer as a server (dedicated or not) with the given slots.
    void StartNet(bool dedicated, int maxclients, int limit = MAX_CLIENTS) {
        sys_dedicated = dedicated ? 1 : 0;
        net_test_now = 1000.0;
        net_clock_hook = NetTest_Clock;
        slots.reset(new client_t[MAX_CLIENTS]());
        server_static.clients = slots.get();
        server_static.maxclients_limit = limit;
        server_static.maxclients = maxclients;
        NET_Init();
    }

    void TearDown() override {
        NET_Teardown();
        net_clock_hook = nullptr;
        CoreTest::TearDown();
    }

    // Moves the network clock on.
    static void Advance(double seconds) { net_test_now += seconds; }

    static std::string Bytes(const tc_bytes_t &b) { return std::string(b.begin(), b.end()); }
    static tc_bytes_t Msg(const sizebuf_t &b) { return tc_bytes_t(b.data, b.data + b.cursize); }

    // A message of n bytes with a recognisable pattern.
    static tc_bytes_t Pattern(int n, int seed = 0) {
        tc_bytes_t b((size_t)n);
        for (int i = 0; i < n; i++) b[(size_t)i] = (uint8_t)((i * 7 + seed) & 0xff);
        return b;
    }

    // A size buffer over the given bytes, for the send calls.
    struct SendBuf {
        tc_bytes_t bytes;
        sizebuf_t buf{};
        explicit SendBuf(const tc_bytes_t &b) : bytes(b) {
            buf.data = bytes.data();
            buf.maxsize = buf.cursize = (int32_t)bytes.size();
        }
        sizebuf_t *get() { return &buf; }
    };
};
