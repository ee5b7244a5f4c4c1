// Real WAV bytes through the real loader, channels and mixer into the simulated ring:
// the painted samples against the volume, spatialization and clamping formulas.
#include "tests/sound_fixture.h"

namespace {

// What the stereo transfer writes for a paint value at `volume`.
int Out(int64_t paint, float vol) {
    int64_t x = (paint * (int64_t)(vol * 256)) >> 8;
    return x > 32767 ? 32767 : x < -32768 ? -32768 : (int)x;
}

}  // namespace

TEST_F(SoundTest, SixteenBitViewSoundPaintsAtFullVolumeScaledByVolume) {
    sfx_t *sfx = Register("t/ramp.wav", Ramp16(3000));
    S_StartSfx(cl.viewentity, 0, sfx, vec3_origin, 1, 1);
    UpdateAtOrigin();
    ASSERT_EQ(paintedtime, 2205);   // a tenth of a second ahead of the play position
    for (int f = 0; f < 2205; f++) {
        int want = Out((255 * RampValue(f)) >> 8, 0.7f);
        ASSERT_EQ(Frame(f, 0), want) << f;
        ASSERT_EQ(Frame(f, 1), want) << f;
    }
}

TEST_F(SoundTest, SpatializedSoundFollowsDistanceAndSide) {
    sfx_t *sfx = Register("t/ramp.wav", Ramp16(3000));
    const vec3_t to_right = {0, -100, 0};   // the listener's right is -y
    S_StartSfx(7, 1, sfx, to_right, 1, 1);
    UpdateAtOrigin();
    channel_t *ch = nullptr;
    for (channel_t &c : channels)
        if (c.sfx == sfx) ch = &c;
    ASSERT_NE(ch, nullptr);
    float dist = 100 * (1 / 1000.0f);
    int right = (int)(255 * ((1.0 - dist) * 2));
    EXPECT_EQ(ch->rightvol, right);
    EXPECT_EQ(ch->leftvol, 0);
    for (int f : {0, 1, 500, 2204}) {
        EXPECT_EQ(Frame(f, 0), 0);
        EXPECT_EQ(Frame(f, 1), Out((right * RampValue(f)) >> 8, 0.7f)) << f;
    }

    // in front and far: both sides equal, and beyond 1000 units silent
    const vec3_t ahead = {500, 0, 0}, far = {1500, 0, 0};
    S_StartSfx(8, 1, sfx, ahead, 1, 1);
    S_StartSfx(9, 1, sfx, far, 1, 1);
    int audible = 0;
    for (channel_t &c : channels)
        if (c.entnum == 8 && c.sfx) {
            EXPECT_EQ(c.leftvol, c.rightvol);
            EXPECT_EQ(c.leftvol, (int)(255 * (1.0 - 500 * (1 / 1000.0f))));
            audible++;
        }
    EXPECT_EQ(audible, 1);
    for (channel_t &c : channels) EXPECT_FALSE(c.entnum == 9 && c.sfx);
}

TEST_F(SoundTest, EightBitPathUsesTheScaleTableAndClampsMergedVolumes) {
    // 20 equal torches: one mixed channel with the summed volumes, clamped to 255 for 8-bit data
    WavSpec torch = Wav_Tone(22050, 1, 4000, 10, 50);
    torch.loop_start = 0;
    sfx_t *sfx = Register("t/torch.wav", torch);
    const vec3_t spot = {0, 0, 0};
    for (int i = 0; i < 20; i++) S_AddStaticSfx(sfx, spot, 200, 64);
    UpdateAtOrigin();
    EXPECT_EQ(channels[FIRST_STATIC_CHANNEL].leftvol, 20 * 200);
    EXPECT_EQ(channels[FIRST_STATIC_CHANNEL].rightvol, 20 * 200);
    for (int i = FIRST_STATIC_CHANNEL + 1; i < FIRST_STATIC_CHANNEL + 20; i++) {
        EXPECT_EQ(channels[i].leftvol, 0) << i;
        EXPECT_EQ(channels[i].rightvol, 0) << i;
    }
    for (int f = 0; f < 40; f++) {
        int sb = (int)torch.samples[f] - 128;
        EXPECT_EQ(Frame(f, 0), Out(31 * 8 * sb, 0.7f)) << f;
    }
}

TEST_F(SoundTest, VolumeZeroIsSilenceAndLoudVolumeClamps) {
    WavSpec tone = Wav_Tone(22050, 2, 30000, 20, 30000);
    sfx_t *sfx = Register("t/loud.wav", tone);
    Cvar_Set("volume", "10");
    S_StartSfx(cl.viewentity, 0, sfx, vec3_origin, 1, 1);
    UpdateAtOrigin();
    EXPECT_EQ(Frame(0, 0), 32767);
    EXPECT_EQ(Frame(15, 1), -32768);

    Cvar_Set("volume", "100000000");   // a product that would overflow before the clamp
    sim_pos += 4410;
    UpdateAtOrigin();
    EXPECT_EQ(Frame(paintedtime - 1, 0), 32767);   // sample 4409 is high

    Cvar_Set("volume", "0");
    sim_pos += 4410;
    int from = paintedtime;
    UpdateAtOrigin();
    for (int f = from; f < paintedtime; f++) ASSERT_EQ(Frame(f, 0), 0) << f;
}

TEST_F(SoundTest, LoopRestartsMidPassWithoutGapOrOverlap) {
    sfx_t *sfx = Register("t/loop.wav", Ramp16(100, 22050, 40));
    S_StartSfx(cl.viewentity, 0, sfx, vec3_origin, 1, 1);
    UpdateAtOrigin();   // two passes: 2048 then 157 frames
    for (int f = 0; f < 2205; f++) {
        int i = f < 100 ? f : 40 + (f - 100) % 60;
        ASSERT_EQ(Frame(f, 0), Out((255 * RampValue(i)) >> 8, 0.7f)) << f;
    }
}

TEST_F(SoundTest, StallLosesTheDueSamplesAndTheSoundEndsOnTime) {
    sfx_t *sfx = Register("t/long.wav", Ramp16(22050));
    S_StartSfx(cl.viewentity, 0, sfx, vec3_origin, 1, 1);
    UpdateAtOrigin();
    ASSERT_EQ(paintedtime, 2205);
    sim_pos = 2 * 10000;   // the device played far past what was mixed
    UpdateAtOrigin();
    EXPECT_EQ(soundtime, 10000);
    EXPECT_EQ(paintedtime, 12205);
    // the sound goes on from where it was, at the new paint time
    EXPECT_EQ(Frame(10000, 0), Out((255 * RampValue(2205)) >> 8, 0.7f));
    channel_t *ch = nullptr;
    for (channel_t &c : channels)
        if (c.sfx == sfx) ch = &c;
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->end, 22050);   // its end stays where it was due
}

TEST_F(SoundTest, CountersRestartOnceAfterTheWrapLimit) {
    WavSpec hum = Wav_Tone(22050, 2, 1000, 10, 1000);
    hum.loop_start = 0;
    sfx_t *sfx = Register("t/hum.wav", hum);
    paintedtime = 0x40000001;
    sim_pos = 30000;
    UpdateAtOrigin();
    S_StartSfx(cl.viewentity, 0, sfx, vec3_origin, 1, 1);
    sim_pos = 100;   // the ring wraps
    UpdateAtOrigin();
    for (channel_t &c : channels) EXPECT_EQ(c.sfx, nullptr);
    EXPECT_LT(paintedtime, 0x10000);

    S_StartSfx(cl.viewentity, 0, sfx, vec3_origin, 1, 1);
    sim_pos = 30000;
    UpdateAtOrigin();
    sim_pos = 100;   // a second wrap far below the limit keeps the sound
    UpdateAtOrigin();
    int playing = 0;
    for (channel_t &c : channels) playing += c.sfx == sfx;
    EXPECT_EQ(playing, 1);
}

TEST_F(SoundTest, GeneralTransferWritesMonoAndEightBitRings) {
    struct {
        int channels, bits;
    } cases[] = {{1, 16}, {1, 8}, {2, 8}};
    for (auto c : cases) {
        S_StopAllChannels(true);
        paintedtime = 0;
        sim_pos = 0;
        shm->channels = c.channels;
        shm->samplebits = c.bits;
        shm->samples = SIM_BUFFER_BYTES / (c.bits / 8);
        sfx_t *sfx = Register("t/ramp.wav", Ramp16(3000));
        S_StartSfx(cl.viewentity, 0, sfx, vec3_origin, 1, 1);
        S_MixUpdate();
        ASSERT_EQ(paintedtime, 2205);
        for (int f = 0; f < 2205; f++) {
            int x = Out((255 * RampValue(f)) >> 8, 0.7f);
            for (int side = 0; side < c.channels; side++) {
                int index = f * c.channels + side;
                int got = c.bits == 16 ? ((const int16_t *)shm->buffer)[index] : shm->buffer[index];
                int want = c.bits == 16 ? x : (x >> 8) + 128;
                ASSERT_EQ(got, want) << c.channels << "ch " << c.bits << "bit frame " << f;
            }
        }
    }
}

TEST_F(SoundTest, ChannelBehindTheMixNeverReadsPastItsData) {
    // short sounds whose end lies behind the paint time (a stall, an unset end)
    WavSpec once = Wav_Tone(22050, 2, 50, 10, 1000);
    WavSpec looped = once;
    looped.loop_start = 0;
    sfx_t *a = Register("t/once.wav", once);
    sfx_t *b = Register("t/looped.wav", looped);
    S_StartSfx(cl.viewentity, 1, a, vec3_origin, 1, 1);
    S_StartSfx(cl.viewentity, 2, b, vec3_origin, 1, 1);
    paintedtime = 5000;
    sim_pos = 10000;
    UpdateAtOrigin();   // would over-read by a whole pass if the count ran to the pass end
    bool once_playing = false, loop_playing = false;
    for (channel_t &c : channels) {
        once_playing |= c.sfx == a;
        loop_playing |= c.sfx == b;
    }
    EXPECT_FALSE(once_playing);
    EXPECT_TRUE(loop_playing);
    EXPECT_EQ(Frame(5000, 0), Out((255 * 1000) >> 8, 0.7f));   // the loop from its start
}

TEST_F(SoundTest, ExtraMixesAndTheAudibleCount) {
    sfx_t *sfx = Register("t/ramp.wav", Ramp16(20000));
    S_StartSfx(cl.viewentity, 0, sfx, vec3_origin, 1, 1);
    S_StartSfx(cl.viewentity, 1, sfx, vec3_origin, 1, 1);
    Cvar_Set("snd_show", "1");
    UpdateAtOrigin();
    EXPECT_EQ(Output(), "----(2)----\n");
    Cvar_Set("snd_show", "0");

    // a long operation mixes on between frames, unless told not to
    sim_pos += 2 * 1000;
    S_UpdateExtraMix();
    EXPECT_EQ(paintedtime, 3205);
    Cvar_Set("snd_noextraupdate", "1");
    sim_pos += 2 * 1000;
    S_UpdateExtraMix();
    EXPECT_EQ(paintedtime, 3205);
}
