// Saving and loading the sample's start map with the edict table full (512) through "save"
// and "load". Each reports "x_file", its time over writing (or reading) a file of the
// save's size in the same run: written as the engine writes every whole file (a temporary
// file synced, then renamed into place), as the save is; "x_bare" is the save over a bare
// write of those bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/cmd.h"
#include "core/files.h"
#include "core/host.h"
#include "server/progs.h"
#include "server/server.h"
#include "tests/support/kit_files.h"
#include "tests/support/server_fixture.h"

namespace {

ServerFixture *fixture;
std::string save_path;

// The console prints of the commands go nowhere while they are timed.
struct quiet_t {
    int saved;
    quiet_t() {
        std::fflush(stdout);
        saved = dup(1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~quiet_t() {
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
};

bool StartServer() {
    if (Kit_ReadFile(Kit_SampleDir() + "/kv1/maps/start.bsp").empty()) {
        std::fprintf(stderr, "bench_save: build the sample first (build/sample/kv1/maps/start.bsp)\n");
        return false;
    }
    fixture = new ServerFixture;
    std::atexit([] { delete fixture; });   // removes the tree
    Kit_CopySample(fixture->tree);
    quiet_t quiet;
    fixture->Start({"1"});
    fixture->Spawn("start");
    if (!server.active) return false;
    // the edict table filled: boxes with a few fields each, as a busy level has
    for (int i = 0; server.num_edicts < server.max_edicts; i++) {
        const float origin[3] = {(float)(i % 20) * 40 - 400, (float)(i / 20) * 8 - 100, 24};
        const float mins[3] = {-4, -4, -4}, maxs[3] = {4, 4, 4};
        edict_t *e = fixture->SpawnBox(MOVETYPE_NONE, SOLID_NOT, origin, mins, maxs, "bench_thing");
        e->v->health = (float)i;
        e->v->next_think = (float)i * 0.1f;
    }
    save_path = std::string(game_dir_path) + "/bench.sav";
    return true;
}

double FileSize(void) {
    FILE *f = fopen(save_path.c_str(), "rb");
    if (!f) return 0;
    fseek(f, 0, SEEK_END);
    double size = (double)ftell(f);
    fclose(f);
    return size;
}

double SecondsOf(const std::function<void()> &f, int64_t count) {
    auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < count; i++) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The console line run once per iteration, quietly; its seconds, and the count in *count.
double TimeLine(benchmark::State &state, const char *line, int64_t *count) {
    quiet_t quiet;
    *count = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Cmd_ExecuteLine(line, CMD_FROM_LOCAL);
        (*count)++;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Save(benchmark::State &state) {
    int64_t count;
    double used = TimeLine(state, "save bench", &count);
    std::string bytes = Kit_ReadFile(save_path);
    if (bytes.empty()) {
        state.SkipWithError("the save wrote nothing");
        return;
    }
    std::string plain = std::string(game_dir_path) + "/plain.bin";
    auto write_bytes = [&](FILE *f) { return fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(); };
    double file = SecondsOf([&] { COM_WriteWhole(plain.c_str(), write_bytes); }, count);
    double bare = SecondsOf(
        [&] {
            FILE *f = fopen(plain.c_str(), "wb");
            write_bytes(f);
            fclose(f);
        },
        count);
    state.counters["bytes"] = (double)bytes.size();
    state.counters["edicts"] = server.num_edicts;
    state.counters["x_file"] = file > 0 ? used / file : 0;
    state.counters["x_bare"] = bare > 0 ? used / bare : 0;
}

void BM_Load(benchmark::State &state) {
    {
        quiet_t quiet;
        Cmd_ExecuteLine("save bench", CMD_FROM_LOCAL);
    }
    int64_t count;
    double used = TimeLine(state, "load bench", &count);
    if (!server.active || server.num_edicts != server.max_edicts) {
        state.SkipWithError("the load did not bring the level back");
        return;
    }
    std::vector<char> buffer((size_t)FileSize());
    double file = SecondsOf(
        [&] {
            FILE *f = fopen(save_path.c_str(), "rb");
            size_t got = fread(buffer.data(), 1, buffer.size(), f);
            benchmark::DoNotOptimize(got);
            fclose(f);
        },
        count);
    state.counters["bytes"] = (double)buffer.size();
    state.counters["edicts"] = server.num_edicts;
    state.counters["x_file"] = file > 0 ? used / file : 0;
}

}  // namespace

BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    if (!StartServer()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
