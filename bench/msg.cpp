// Message writing and reading over a datagram-sized mix of fields, in bytes per second,
// beside a memcpy of the same bytes timed in the same run ("x_memcpy" is the ratio).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "core/common.h"
#include "core/sizebuf.h"

namespace {

constexpr int BATCH = 64;   // messages per timed stretch, so the clock reads stay negligible

byte out_storage[NET_MAXMESSAGE];
byte copy_dest[NET_MAXMESSAGE];
byte in_storage[NET_MAXMESSAGE];

// About what a server sends one client per frame: entity updates, a sound, a print.
void WriteMix(sizebuf_t *buf) {
    // Starts the message over, so repeated calls yield the same length and do not fill the buffer.
    SZ_Reset(buf);
    Msg_PutByte(buf, 7);
    Msg_PutFloat(buf, 123.456f);
    // ReadMix repeats this loop field by field. The fields carry no type marks, so a change in
    // order, type or count here must be made there too.
    for (int e = 0; e < 40; e++) {
        Msg_PutByte(buf, 0x80 | (e & 0x7f));
        Msg_PutShort(buf, 100 + e);
        Msg_PutByte(buf, e & 7);
        for (int i = 0; i < 3; i++) {
            Msg_PutCoord(buf, 512.25f + e * 3.5f - i * 17.0f);
            // Runs from 0 up to 441 (e = 39, i = 2), so some angles exceed a full turn.
            Msg_PutAngle(buf, e * 9.0f + i * 45.0f);
        }
        // True for e = 0, 8, 16, 24 and 32, which adds five longs to the message.
        if (e % 8 == 0) Msg_PutLong(buf, 0x10000 * e + 5);
    }
    Msg_PutByte(buf, 6);
    Msg_PutString(buf, "weapons/rocket1i.wav");
    Msg_PutByte(buf, 8);
    Msg_PutString(buf, "Player was gibbed by a rocket\n");
}

// Folds every field into one sum, so that no read can be dropped as unused.
int64_t ReadMix(void) {
    int64_t sum = 0;
    // Rewinds to the start of net_msgbuf; without this a second call would go on from the end of
    // the message.
    msg_read.readcount = 0;
    msg_read.badread = 0;
    sum += Msg_GetByte();
    sum += (int64_t)Msg_GetFloat();
    for (int e = 0; e < 40; e++) {
        sum += Msg_GetByte();
        sum += Msg_GetShort();
        sum += Msg_GetByte();
        for (int i = 0; i < 3; i++) {
            sum += (int64_t)Msg_GetCoord();
            sum += (int64_t)Msg_GetAngle();
        }
        if (e % 8 == 0) sum += Msg_GetLong();
    }
    sum += Msg_GetByte();
    sum += Msg_GetString()[0];
    sum += Msg_GetByte();
    sum += Msg_GetString()[1];
    return sum + msg_read.badread;
}

// Each buffer made here writes to the same out_storage, which is also the source that CopyBatch
// copies from, so a message must be written before copying.
sizebuf_t MakeOut(void) {
    sizebuf_t buf{};
    buf.data = out_storage;
    buf.maxsize = sizeof(out_storage);
    return buf;
}

using clock_type = std::chrono::steady_clock;

double Seconds(clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double CopyBatch(int bytes) {
    auto t0 = clock_type::now();
    for (int k = 0; k < BATCH; k++) {
        memcpy(copy_dest, out_storage, (size_t)bytes);
        // Makes the compiler treat the copied bytes as used; otherwise it could drop repeated
        // copies to the same place.
        benchmark::ClobberMemory();
    }
    return Seconds(t0, clock_type::now());
}

// Divides by the two separately clocked times, because the benchmark's own time covers both
// stretches. With 100 iterations of a 1000-byte message, total is 100 * 64 * 1000 = 6.4 million
// bytes.
void Report(benchmark::State &state, int bytes, double msg_seconds, double copy_seconds) {
    double total = (double)state.iterations() * BATCH * bytes;
    state.SetBytesProcessed((int64_t)total);
    state.counters["msg_bytes_per_second"] = benchmark::Counter(total / msg_seconds);
    state.counters["memcpy_bytes_per_second"] = benchmark::Counter(total / copy_seconds);
    state.counters["x_memcpy"] = benchmark::Counter(msg_seconds / copy_seconds);
    state.counters["message_bytes"] = bytes;
}

void BM_MessageWrite(benchmark::State &state) {
    sizebuf_t buf = MakeOut();
    // An untimed first write finds the message length, which holds for all later writes since the
    // fields are constant.
    WriteMix(&buf);
    const int bytes = buf.cursize;
    double msg = 0, copy = 0;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        for (int k = 0; k < BATCH; k++) {
            WriteMix(&buf);
            benchmark::ClobberMemory();
        }
        msg += Seconds(t0, clock_type::now());
        copy += CopyBatch(bytes);
    }
    Report(state, bytes, msg, copy);
}
BENCHMARK(BM_MessageWrite);

void BM_MessageRead(benchmark::State &state) {
    sizebuf_t buf = MakeOut();
    WriteMix(&buf);
    const int bytes = buf.cursize;
    // The reader gets its own copy, apart from the storage that the memcpy reference reads.
    memcpy(in_storage, out_storage, (size_t)bytes);
    net_msgbuf.data = in_storage;
    net_msgbuf.maxsize = sizeof(in_storage);
    net_msgbuf.cursize = bytes;
    double msg = 0, copy = 0;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        for (int k = 0; k < BATCH; k++) benchmark::DoNotOptimize(ReadMix());
        msg += Seconds(t0, clock_type::now());
        copy += CopyBatch(bytes);
    }
    // ReadMix clears the flag on entry, so this tells of the last pass only; that is enough
    // because each pass reads the same bytes.
    if (msg_read.badread) state.SkipWithError("the message did not read back whole");
    Report(state, bytes, msg, copy);
}
BENCHMARK(BM_MessageRead);

}  // namespace

BENCHMARK_MAIN();
