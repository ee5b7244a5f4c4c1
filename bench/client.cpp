// The client's parse of server messages, in messages per second, beside a memcpy of the
// same bytes timed in the same run ("x_memcpy" is the ratio); and one client frame
// (parse, interpolate, relink) with 256 moving entities as a share of a 72 Hz frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/console.h"
#include "server/protocol.h"
#include "tests/support/client_kit.h"

namespace {

constexpr int STREAM_MESSAGES = 64;   // frames of a recorded stream, parsed per timed stretch
constexpr double FRAME_72HZ = 1.0 / 72.0;

ClientKit *kit;
byte copy_dest[NET_MAXMESSAGE];

// A frame as a server sends it: the time, the player data and `count` entities, each
// moving along its own circle.
std::string StreamFrame(int frame, int count) {
    SvcMessage m;
    float t = 1.0f + frame * 0.05f;
    m.Time(t);
    playerdata_t player{};
    player.view_height = 22;
    player.health = 100;
    Proto_WritePlayerData(&m.buf, &player, 1);
    for (int e = 2; e < 2 + count; e++) {
        float phase = t + e * 0.1f;
        m.MoveEntity(e, 100 * std::cos(phase), 100 * std::sin(phase), (float)(e & 15), 2);
    }
    return m.Bytes();
}

void Start(void) {
    if (kit) return;
    kit = new ClientKit();
    kit->SignOn();
    Con_Message("%s", "");   // the console is up: prints go to its log, not the terminal
}

using clock_type = std::chrono::steady_clock;

double Seconds(clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void Parse(const std::string &message) {
    memcpy(net_msgbuf.data, message.data(), message.size());
    net_msgbuf.cursize = (int32_t)message.size();
    CL_ParseServerMessage();
}

void BM_ParseStream64(benchmark::State &state) {
    Start();
    std::vector<std::string> stream;
    for (int f = 0; f < STREAM_MESSAGES; f++) stream.push_back(StreamFrame(f, 64));
    double parse_seconds = 0, copy_seconds = 0;
    size_t bytes = 0;
    for (const std::string &m : stream) bytes += m.size();
    for (auto _ : state) {
        auto t0 = clock_type::now();
        for (const std::string &m : stream) Parse(m);
        auto t1 = clock_type::now();
        for (const std::string &m : stream) {
            memcpy(copy_dest, m.data(), m.size());
            benchmark::ClobberMemory();
        }
        auto t2 = clock_type::now();
        parse_seconds += Seconds(t0, t1);
        copy_seconds += Seconds(t1, t2);
    }
    double messages = (double)state.iterations() * STREAM_MESSAGES;
    state.SetBytesProcessed((int64_t)(state.iterations() * (int64_t)bytes));
    state.counters["messages_per_second"] = benchmark::Counter(messages / parse_seconds);
    state.counters["x_memcpy"] = benchmark::Counter(parse_seconds / copy_seconds);
}
BENCHMARK(BM_ParseStream64)->Unit(benchmark::kMicrosecond);

void BM_ClientFrame256(benchmark::State &state) {
    Start();
    std::vector<std::string> frames;
    for (int f = 0; f < STREAM_MESSAGES; f++) frames.push_back(StreamFrame(f, 256));
    int next = 0;
    double seconds = 0;
    for (auto _ : state) {
        const std::string &m = frames[(size_t)(next++ % STREAM_MESSAGES)];
        auto t0 = clock_type::now();
        Parse(m);
        cl.time = cl.mtime[1] + 0.5 * (cl.mtime[0] - cl.mtime[1]);
        CL_LinkEntities();
        seconds += Seconds(t0, clock_type::now());
        benchmark::DoNotOptimize(vis_entity_count);
    }
    state.counters["share_of_72hz_frame"] = benchmark::Counter(seconds / state.iterations() / FRAME_72HZ);
}
BENCHMARK(BM_ClientFrame256)->Unit(benchmark::kMicrosecond);

}   // namespace

BENCHMARK_MAIN();
