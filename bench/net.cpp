// Messages per second through the network layer: reliable messages and unreliable
// datagrams over the loopback driver and over UDP on 127.0.0.1, each beside raw
// sendto/recvfrom of the same sizes timed in the same run. "x_raw" is the layer's time
// over raw's (2 is half raw's rate). A reliable message waits for its acknowledgement,
// as a sender must before the next one, so "x_exchange" also sets it beside a raw
// exchange of the same fragments, each answered by an 8-byte reply. BM_ConnectsUnderFlood
// sets the connects the real server answers under a flood at its port beside none.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <thread>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/sys.h"
#include "core/zone.h"
#include "net/net.h"
#include "net/net_udp.h"
#include "server/server.h"
#include "tests/support/runner.h"
#include "tests/support/test_client.h"

namespace {

constexpr int BATCH = 32;   // messages per timed stretch

using clock_type = std::chrono::steady_clock;
double Seconds(clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

struct pair_t {
    zsocket_t *a = nullptr;
    zsocket_t *b = nullptr;
};

std::vector<byte> heap(64 << 20);
std::vector<client_t> clients(MAX_CLIENTS);
pair_t loop_pair, udp_pair;
int raw_a = -1, raw_b = -1;
sockaddr_in raw_a_addr, raw_b_addr;
byte payload[NET_MAXMESSAGE];
byte raw_in[NET_MAXMESSAGE];
bool started;

// A datagram connection between two sockets of this process.
zsocket_t *UdpEnd(void) {
    net_driverlevel = 1;
    zsocket_t *s = NET_AllocZSocket();
    s->landriver = 0;
    s->lan_socket = WINS_OpenSocket(0);
    return s;
}

void LinkUdp(zsocket_t *from, zsocket_t *to) {
    netaddr_t addr;
    WINS_GetSocketAddr(to->lan_socket, &addr);
    WINS_MakeAddr(&from->addr, 0x7f000001u, WINS_GetPort(&addr));
}

int RawSocket(sockaddr_in *addr) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    socklen_t n = sizeof(a);
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &n);
    if (addr) *addr = a;
    return s;
}

void Start(void) {
    if (started) return;
    started = true;
    static std::string port = std::to_string(Runner_FreeUdpPort());
    static const char *args[] = {"", "-port", port.c_str()};
    COM_SetupArgs(3, args);
    Memory_Init(heap.data(), (int)heap.size());
    Cbuf_Setup();
    Cmd_RegisterBuiltins();
    server_static.clients = clients.data();
    server_static.maxclients_limit = MAX_CLIENTS;
    server_static.maxclients = MAX_CLIENTS;
    sys_dedicated = 0;
    // the timer the network clock reads; unstarted, it stands still and only jumps on
    // after many equal readings, which times connections out in the middle of a run
    Sys_Startup();
    NET_Init();

    loop_pair.a = NET_OpenConnection("local");
    loop_pair.b = NET_AcceptNewConnection();
    udp_pair.a = UdpEnd();
    udp_pair.b = UdpEnd();
    LinkUdp(udp_pair.a, udp_pair.b);
    LinkUdp(udp_pair.b, udp_pair.a);

    raw_a = RawSocket(&raw_a_addr);
    raw_b = RawSocket(&raw_b_addr);
    for (int i = 0; i < NET_MAXMESSAGE; i++) payload[i] = (byte)(i * 13);
}

// Sends one message and reads it at the other end; a reliable one also waits for the
// sender to take its acknowledgement.
bool Transfer(const pair_t &p, sizebuf_t *message, bool reliable) {
    if (reliable) {
        if (NET_SendMessage(p.a, message) != 1) return false;
    } else if (NET_SendUnreliable(p.a, message) != 1) {
        return false;
    }
    int want = reliable ? 1 : 2;
    for (long spins = 0; spins < 10000000; spins++) {
        int r = NET_GetMessage(p.b);
        if (r == want) break;
        if (r < 0) return false;
        // the sender takes acknowledgements and sends the next fragment
        if (reliable && NET_GetMessage(p.a) < 0) return false;
    }
    if (net_msgbuf.cursize != message->cursize) return false;
    if (!reliable) return true;
    for (long spins = 0; spins < 10000000; spins++) {
        if (NET_CanSendReliable(p.a)) return true;
        if (NET_GetMessage(p.a) < 0) return false;
    }
    return false;
}

void RawSend(int from, const sockaddr_in &to, int bytes) {
    sendto(from, payload, (size_t)bytes, 0, reinterpret_cast<const sockaddr *>(&to), sizeof(to));
}

void RawReceive(int sock) {
    while (recvfrom(sock, raw_in, sizeof(raw_in), MSG_DONTWAIT, nullptr, nullptr) < 0) {
    }
}

double RawBatch(int bytes) {
    auto t0 = clock_type::now();
    for (int k = 0; k < BATCH; k++) {
        RawSend(raw_a, raw_b_addr, bytes);
        RawReceive(raw_b);
    }
    return Seconds(t0, clock_type::now());
}

// The packets a reliable message needs at the least: each fragment with its header,
// and a reply before the next one goes.
double RawExchangeBatch(int bytes) {
    auto t0 = clock_type::now();
    for (int k = 0; k < BATCH; k++) {
        for (int left = bytes; left > 0; left -= NET_DATAGRAMSIZE) {
            RawSend(raw_a, raw_b_addr, NET_HEADERSIZE + (left < NET_DATAGRAMSIZE ? left : NET_DATAGRAMSIZE));
            RawReceive(raw_b);
            RawSend(raw_b, raw_a_addr, NET_HEADERSIZE);
            RawReceive(raw_a);
        }
    }
    return Seconds(t0, clock_type::now());
}

void Run(benchmark::State &state, const pair_t &pair, bool reliable) {
    Start();
    const int bytes = (int)state.range(0);
    sizebuf_t message{};
    message.data = payload;
    message.maxsize = message.cursize = bytes;
    double engine = 0, raw = 0, exchange = 0;
    double raw_batches = 0, exchange_batches = 0;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        for (int k = 0; k < BATCH; k++) {
            if (!Transfer(pair, &message, reliable)) {
                state.SkipWithError("a message did not arrive");
                return;
            }
        }
        double batch = Seconds(t0, clock_type::now());
        state.SetIterationTime(batch);   // the references stay out of the reported time
        engine += batch;
        // the references run beside it, but take no longer than the layer itself did
        if (raw < engine) {
            raw += RawBatch(bytes);
            raw_batches++;
        }
        if (reliable && exchange < engine) {
            exchange += RawExchangeBatch(bytes);
            exchange_batches++;
        }
    }
    double count = (double)state.iterations() * BATCH;
    double per_message = engine / count;
    state.counters["messages_per_second"] = benchmark::Counter(1 / per_message);
    state.counters["raw_per_second"] = benchmark::Counter(raw_batches * BATCH / raw);
    state.counters["x_raw"] = benchmark::Counter(per_message / (raw / (raw_batches * BATCH)));
    if (reliable)
        state.counters["x_exchange"] = benchmark::Counter(per_message / (exchange / (exchange_batches * BATCH)));
    state.SetBytesProcessed((int64_t)(count * bytes));
}

void BM_LoopbackReliable(benchmark::State &state) { Run(state, loop_pair, true); }
void BM_LoopbackUnreliable(benchmark::State &state) { Run(state, loop_pair, false); }
void BM_UdpReliable(benchmark::State &state) { Run(state, udp_pair, true); }
void BM_UdpUnreliable(benchmark::State &state) { Run(state, udp_pair, false); }

BENCHMARK(BM_LoopbackReliable)->Arg(32)->Arg(1024)->Arg(8000)->UseManualTime();
BENCHMARK(BM_LoopbackUnreliable)->Arg(32)->Arg(1024)->UseManualTime();
BENCHMARK(BM_UdpReliable)->Arg(32)->Arg(1024)->Arg(8000)->UseManualTime();
BENCHMARK(BM_UdpUnreliable)->Arg(32)->Arg(1024)->UseManualTime();

// Connect requests answered per second by the real dedicated server while 20 000 junk
// datagrams a second arrive at its port, beside the same without the flood ("x_quiet" is
// the ratio: 1 means the flood costs nothing). The requests repeat from one address and
// port that holds a slot, so each is answered with that slot's port.
double AnsweredPerSecond(TestClient &client, int port, double seconds) {
    using std::chrono::steady_clock;
    auto end = steady_clock::now() + std::chrono::duration<double>(seconds);
    auto next = steady_clock::now();
    int answered = 0;
    const tc_bytes_t request = TestClient::ConnectRequest();
    while (steady_clock::now() < end) {
        if (steady_clock::now() >= next) {
            client.SendTo(port, request);
            next += std::chrono::milliseconds(5);
        }
        tc_bytes_t reply;
        int from = 0;
        while (client.Receive(&reply, &from, 0.001))
            if (from == port && reply.size() == 9 && reply[4] == 0x81) answered++;
    }
    return answered / seconds;
}

void BM_ConnectsUnderFlood(benchmark::State &state) {
    ServerThread server("Client unconnected removed");
    TestClient client;
    if (!client.Connect(server.port, 20.0)) {
        state.SkipWithError("the server did not answer");
        return;
    }
    double quiet = 0, flooded = 0;
    for (auto _ : state) {
        quiet = AnsweredPerSecond(client, server.port, 2.0);
        std::atomic<bool> stop{false};
        std::thread flood([&] {
            TestClient junk;
            uint32_t rng = 12345;
            auto start = std::chrono::steady_clock::now();
            for (int ms = 0; !stop && ms < 10000; ms++) {
                for (int i = 0; i < 20; i++) {
                    tc_bytes_t packet(4 + i * 3);
                    for (auto &b : packet) b = (uint8_t)(rng = rng * 1103515245u + 12345u) >> 24;
                    junk.SendTo(server.port, packet);
                }
                std::this_thread::sleep_until(start + std::chrono::milliseconds(ms + 1));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        flooded = AnsweredPerSecond(client, server.port, 2.0);
        stop = true;
        flood.join();
        state.SetIterationTime(4.0);
    }
    client.SendDisconnect();
    server.Finish();
    state.counters["answered_per_second"] = benchmark::Counter(flooded);
    state.counters["quiet_per_second"] = benchmark::Counter(quiet);
    state.counters["x_quiet"] = benchmark::Counter(quiet > 0 ? flooded / quiet : 0);
}

BENCHMARK(BM_ConnectsUnderFlood)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}   // namespace

BENCHMARK_MAIN();
