// The sound system started in-process on the simulated device over a temporary game
// tree: WAV files written into kv1/sound/, the play position set by the test, and the
// simulated ring read back.
#pragma once

#include "client/client.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "sound/sound.h"
#include "tests/core_fixture.h"
#include "tests/support/wav_writer.h"

class SoundTest : public CoreTest {
protected:
    static inline int sim_pos;   // the simulated device's play position, in mono samples
    bool start_sound = true;

    SoundTest() { args.push_back("-simsound"); }

    void SetUp() override {
        CoreTest::SetUp();
        host_params.memsize = 32 << 20;
        sys_dedicated = 0;
        cl.viewentity = 1;
        sim_pos = 0;
        snd_simpos_hook = [] { return sim_pos; };
        if (start_sound) S_InitSystem();
        Output();
    }

    void TearDown() override {
        snd_simpos_hook = nullptr;
        CoreTest::TearDown();
    }

    void WriteWav(const std::string &name, const WavSpec &spec) { tree.Write("kv1/sound/" + name, Wav_Write(spec)); }

    sfx_t *Register(const std::string &name, const WavSpec &spec) {
        WriteWav(name, spec);
        return S_RegisterSfx(name.c_str());
    }

    // The simulated ring as 16-bit stereo frames.
    static int Frame(int frame, int side) {
        const int16_t *ring = (const int16_t *)shm->buffer;
        return ring[(frame & (shm->samples / 2 - 1)) * 2 + side];
    }

    // The listener at the origin looking along +x (right is -y), then one frame update.
    static void UpdateAtOrigin() {
        const vec3_t origin = {0, 0, 0}, forward = {1, 0, 0}, right = {0, -1, 0}, up = {0, 0, 1};
        S_UpdateFrame(origin, forward, right, up);
    }

    // 16-bit samples as the bytes of a data chunk.
    static std::vector<uint8_t> Pcm16(const std::vector<int> &values) {
        std::vector<uint8_t> out;
        for (int v : values) {
            out.push_back((uint8_t)(v & 0xff));
            out.push_back((uint8_t)((v >> 8) & 0xff));
        }
        return out;
    }

    static WavSpec Ramp16(int count, int rate = 22050, int loop_start = -1) {
        std::vector<int> values;
        for (int i = 0; i < count; i++) values.push_back((i * 97) % 20000 - 10000);
        WavSpec s;
        s.rate = rate;
        s.width = 2;
        s.samples = Pcm16(values);
        s.loop_start = loop_start;
        return s;
    }

    // The ramp's sample i, as the loader keeps it.
    static int RampValue(int i) { return (i * 97) % 20000 - 10000; }
};
