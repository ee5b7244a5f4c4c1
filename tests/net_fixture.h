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
#include "tests/support/runner.h"
#include "tests/support/test_client.h"

inline double net_test_now = 1000.0;
inline double NetTest_Clock() { return net_test_now; }

class NetTest : public CoreTest {
protected:
    int port = Runner_FreeUdpPort();   // tests run in parallel and never share one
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

    // The text of the fatal error that start stops with under a command line of these
    // switches alone; "" when it does not stop.
    std::vector<std::string> fatal_switches;
    std::string FatalText(const std::vector<std::string> &switches, void (*start)(void)) {
        fatal_switches = switches;
        args.assign({""});
        for (auto &e : fatal_switches) args.push_back(e.c_str());
        COM_SetupArgs((int)args.size(), args.data());
        try {
            start();
        } catch (const core_fatal_t &e) {
            return e.what();
        }
        return "";
    }

    // A connection from the client, accepted by the layer; the client then talks to
    // the port of the accept reply. None when nothing came.
    zsocket_t *AcceptFrom(TestClient &client) {
        client.SendTo(port, TestClient::ConnectRequest());
        zsocket_t *s = nullptr;
        for (int i = 0; i < 100 && !s; i++) {
            s = NET_AcceptNewConnection();
            if (!s) usleep(500);
        }
        tc_bytes_t accept;
        if (s && client.Receive(&accept, nullptr, 1.0) && accept.size() == 9)
            client.accept_port = accept[5] | (accept[6] << 8);
        return s;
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
