// The mixer: channel-seconds of looped 16-bit 22050 Hz sound mixed and transferred per
// second for 8, 32 and 128 channels ("x_realtime"), beside a plain loop summing the same
// samples at the same volumes in the same run ("x_plain" is the mixer's time over it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/host.h"
#include "core/sys.h"
#include "sound/sound.h"
#include "tests/support/gametree.h"
#include "tests/support/inproc.h"
#include "tests/support/wav_writer.h"

namespace {

constexpr int PASS = PAINTBUFFER_SIZE;   // output samples per timed stretch
constexpr int SOUND_SAMPLES = 22050;

GameTree *tree;
sfx_t *sound;
int sim_pos;

void Setup(void) {
    if (tree) return;
    tree = new GameTree;
    std::atexit([] { delete tree; });
    WavSpec s = Wav_Tone(22050, 2, SOUND_SAMPLES, 37, 9000);
    s.loop_start = 0;
    tree->Write("kv1/sound/bench/hum.wav", Wav_Write(s));
    Test_StartFiles(*tree, {"-simsound"}, 32 << 20);
    host_params.memsize = 32 << 20;
    Cbuf_Setup();
    Cmd_RegisterBuiltins();
    Con_Startup();
    snd_simpos_hook = [] { return sim_pos; };
    S_InitSystem();
    sound = S_RegisterSfx("bench/hum.wav");
}

// N dynamic channels of the sound around the listener, each at its own volume.
void StartChannels(int n) {
    S_StopAllChannels(true);
    paintedtime = 0;
    sim_pos = 0;
    for (int i = 0; i < n; i++) {
        vec3_t origin = {(float)(10 * i), (float)(5 * i - 300), 0};
        S_StartSfx(100 + i, 1, sound, origin, 1, 1);
    }
}

using clock_type = std::chrono::steady_clock;

void BM_Mixer(benchmark::State &state) {
    Setup();
    int n = (int)state.range(0);
    StartChannels(n);
    const int16_t *samples = (const int16_t *)Snd_CacheData((sfxcache_t *)sound->cache.data);
    std::vector<int32_t> plain(2 * PASS);
    double engine = 0, reference = 0;
    int64_t checksum = 0;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        S_MixChannels(paintedtime + PASS);
        auto t1 = clock_type::now();
        // the reference: the same products and sums over plain arrays, nothing else
        std::fill(plain.begin(), plain.end(), 0);
        for (int c = FIRST_DYNAMIC_CHANNEL; c < FIRST_DYNAMIC_CHANNEL + n; c++) {
            const channel_t &ch = channels[c];
            int64_t lv = ch.leftvol, rv = ch.rightvol;
            int pos = ch.pos % SOUND_SAMPLES;
            for (int i = 0; i < PASS;) {
                int run = std::min(PASS - i, SOUND_SAMPLES - pos);
                const int16_t *src = samples + pos;
                int32_t *out = plain.data() + 2 * i;
                for (int k = 0; k < run; k++) {
                    out[2 * k] += (int32_t)((lv * src[k]) >> 8);
                    out[2 * k + 1] += (int32_t)((rv * src[k]) >> 8);
                }
                i += run;
                pos = 0;
            }
        }
        benchmark::DoNotOptimize(plain.data());
        checksum += plain[PASS];
        engine += std::chrono::duration<double>(t1 - t0).count();
        reference += std::chrono::duration<double>(clock_type::now() - t1).count();
    }
    benchmark::DoNotOptimize(checksum);
    double channel_seconds = (double)state.iterations() * PASS * n / 22050.0;
    state.counters["x_realtime"] = benchmark::Counter(channel_seconds / engine);
    state.counters["x_plain"] = benchmark::Counter(engine / reference);
}
BENCHMARK(BM_Mixer)->Arg(8)->Arg(32)->Arg(128);

}  // namespace

BENCHMARK_MAIN();
