// The output devices on SDL's dummy driver: the ring played by the callback, the
// fallback to queued blocks, the rate switch, blocking, and no device at all.
#include <chrono>
#include <thread>

#include "platform/audio.h"
#include "tests/sound_fixture.h"

class SoundDeviceTest : public SoundTest {
protected:
    SoundDeviceTest() {
        args.pop_back();   // no -simsound: a real device
        start_sound = false;
    }
    void TearDown() override {
        S_ShutdownDevice();
        plat_audio_refuse = 0;
        SoundTest::TearDown();
    }
    // The start-up lines up to the rate (the missing ambient sounds follow).
    std::string Start() {
        S_InitSystem();
        std::string out = Output();
        size_t cut = out.find("Couldn't load");
        return cut == std::string::npos ? out : out.substr(0, cut);
    }
};

TEST_F(SoundDeviceTest, RingPlaysThroughTheCallbackAndReportsOnce) {
    EXPECT_EQ(Start(),
              "\nSound Initialization\n"
              "Set primary sound buffer format: yes\nUsing secondary sound buffer\n"
              "   2 channel(s)\n   16 bits/sample\n   88200 bytes/sec\n"
              "DirectSound initialized\nSound sampling rate: 22050\n");
    ASSERT_TRUE(snd_started);
    EXPECT_EQ(shm->samples, 32768);
    int before = SNDDMA_ReadPos();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NE(SNDDMA_ReadPos(), before);   // the callback consumed the ring

    // output is never blocked with this device
    S_BlockOutput();
    EXPECT_EQ(snd_blocked, 0);

    // a restart opens the same way without the report
    S_ShutdownDevice();
    S_StartDevice();
    EXPECT_TRUE(snd_started);
    EXPECT_EQ(Output(), "");
}

TEST_F(SoundDeviceTest, QueuedBlocksStandInWhenTheRingFails) {
    plat_audio_refuse = 1;
    EXPECT_EQ(Start(), "\nSound Initialization\nDirectSound failed to init\nWave sound initialized\n"
                       "Sound sampling rate: 22100\n");
    ASSERT_TRUE(snd_started);
    UpdateAtOrigin();
    EXPECT_EQ(PlatAudio_QueuedTotal(), 8u * 1024);   // four blocks of each sample's two bytes

    // "-sndspeed" within a sane range sets the rate; outside it falls back
    struct {
        const char *value;
        int speed;
    } cases[] = {{"11025", 11025}, {"44100", 44100}, {"5", 22100}, {"0", 22100}, {"1000000", 22100}};
    for (auto c : cases) {
        Test_SetArgs({"-condebug", "-sndspeed", c.value});
        S_ShutdownDevice();
        S_StartDevice();
        ASSERT_TRUE(snd_started) << c.value;
        EXPECT_EQ(shm->speed, c.speed) << c.value;
    }
    EXPECT_EQ(Output(), "");   // restarts print nothing

    // the first block silences, a second only counts; unblocking never goes below 0
    int painted = paintedtime;
    S_BlockOutput();
    S_BlockOutput();
    S_UnblockOutput();
    EXPECT_EQ(snd_blocked, 1);
    UpdateAtOrigin();
    EXPECT_EQ(paintedtime, painted);
    S_UnblockOutput();
    S_UnblockOutput();
    EXPECT_EQ(snd_blocked, 0);
}

TEST_F(SoundDeviceTest, NoDeviceLeavesSoundOff) {
    plat_audio_refuse = 3;
    EXPECT_EQ(Start(), "\nSound Initialization\nDirectSound failed to init\nWave sound failed to init\n"
                       "No sound device initialized\n");
    EXPECT_FALSE(snd_started);
    EXPECT_EQ(Run("soundinfo\n"), "sound system not started\n");
    EXPECT_EQ(Run("play misc/x\n"), "");
    UpdateAtOrigin();
}

TEST_F(SoundDeviceTest, WavOnlyRunsAtTheQueueRate) {
    Test_SetArgs({"-condebug", "-wavonly"});
    EXPECT_EQ(Start(), "\nSound Initialization\nWave sound initialized\nSound sampling rate: 22100\n");
    // sounds are resampled to it
    sfx_t *sfx = Register("t/r.wav", Ramp16(2205));
    ASSERT_NE(sfx, nullptr);
    EXPECT_EQ(((sfxcache_t *)sfx->cache.data)->length, (int)(2205 / (22050.0f / 22100)));
}

TEST_F(SoundDeviceTest, OutputHeldByAnotherProgramAndCancelMeansNoSound) {
    plat_audio_busy = 1;   // no box can be shown here: the answer is Cancel
    EXPECT_EQ(Start(), "\nSound Initialization\nDirectSoundCreate failure\n  hardware already in use\n"
                       "DirectSound failed to init\nNo sound device initialized\n");
    EXPECT_FALSE(snd_started);
    plat_audio_busy = 0;
}

TEST_F(SoundDeviceTest, QueuedOutputHeldByAnotherProgram) {
    plat_audio_refuse = 1;
    plat_audio_busy = 2;
    EXPECT_EQ(Start(), "\nSound Initialization\nDirectSound failed to init\nwaveOutOpen failure;\n"
                       "  hardware already in use\nWave sound failed to init\nNo sound device initialized\n");
    plat_audio_busy = 0;
}

TEST_F(SoundDeviceTest, EightBitMonoOutput) {
    Test_SetArgs({"-condebug", "-sndbits", "8", "-sndmono"});
    EXPECT_NE(Start().find("   1 channel(s)\n   8 bits/sample\n   22050 bytes/sec\nDirectSound initialized\n"),
              std::string::npos);
    ASSERT_TRUE(snd_started);
    EXPECT_EQ(shm->samples, 65536);
    EXPECT_EQ(shm->buffer[100], 0x80);   // silence of unsigned samples
    sfx_t *sfx = Register("t/r.wav", Ramp16(22050));
    S_StartSfx(cl.viewentity, 0, sfx, vec3_origin, 1, 1);
    UpdateAtOrigin();
    // the mix reached the ring ahead of the play position
    int changed = 0;
    for (int t = paintedtime - 100; t < paintedtime; t++) changed += shm->buffer[t & (shm->samples - 1)] != 0x80;
    EXPECT_GT(changed, 90);
}
