// The sound interface over real WAV files: loading and conversion, hostile files, the
// channel choice, static and ambient sounds, the commands and their texts.
#include "render/model.h"
#include "tests/sound_fixture.h"
#include "tests/support/bsp_writer.h"

namespace {

// Null comes back both for a sound that could not be registered and for one with nothing cached,
// so a single ASSERT_NE in a test covers both cases.
sfxcache_t *Cached(sfx_t *sfx) { return sfx ? (sfxcache_t *)sfx->cache.data : nullptr; }

// Searches the whole channel array and returns the first match. The entity number is part of the
// key because several entities can play the same sound at once.
channel_t *PlayingChannel(sfx_t *sfx, int entnum) {
    for (channel_t &c : channels)
        if (c.sfx == sfx && c.entnum == entnum) return &c;
    return nullptr;
}

// The bytes are unsigned file samples with silence at 128. A loop_start or loop_length of -1 means
// that the file gets no cue or no marked length.
WavSpec Bytes8(int rate, const std::vector<uint8_t> &bytes, int loop_start = -1, int loop_length = -1) {
    WavSpec s;
    s.rate = rate;
    s.width = 1;
    s.samples = bytes;
    s.loop_start = loop_start;
    s.loop_length = loop_length;
    return s;
}

}  // namespace

// Data is converted for the rate in shm->speed when the sound is loaded, so each block sets up its
// device rate or cvar first and then registers a new name.
TEST_F(SoundTest, ConversionToTheOutputRateAndWidth) {
    // 11025 Hz doubles: each sample twice, the loop start doubled
    sfxcache_t *sc = Cached(Register("t/half.wav", Bytes8(11025, {10, 200, 128, 0, 255}, 2)));
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->length, 10);
    EXPECT_EQ(sc->loopstart, 4);
    EXPECT_EQ(sc->width, 1);
    EXPECT_EQ(sc->speed, 22050);
    const int want8[] = {10, 200, 128, 0, 255};
    // The cache keeps 8-bit samples signed: the file byte 10 becomes -118, 128 becomes 0 and 255
    // becomes 127. Dividing i by 2 pairs each output sample with its source.
    for (int i = 0; i < 10; i++) EXPECT_EQ((int)(signed char)Snd_CacheData(sc)[i], want8[i / 2] - 128) << i;

    // at the output rate, 16-bit samples are kept as they are
    sc = Cached(Register("t/same.wav", Ramp16(300)));
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->length, 300);
    EXPECT_EQ(sc->loopstart, -1);
    for (int i = 0; i < 300; i++) ASSERT_EQ(((int16_t *)Snd_CacheData(sc))[i], RampValue(i));

    // a cue with a marked loop length sets the length; a cue alone loops to the end
    WavSpec marked = Bytes8(22050, std::vector<uint8_t>(100, 128), 10, 50);
    // The loop covers samples 10 to 59, so the length is 10 + 50 = 60 and the last 40 samples of
    // the file are left out.
    sc = Cached(Register("t/marked.wav", marked));
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->length, 60);
    EXPECT_EQ(sc->loopstart, 10);
    sc = Cached(Register("t/cue.wav", Bytes8(22050, std::vector<uint8_t>(100, 128), 30)));
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->length, 100);
    EXPECT_EQ(sc->loopstart, 30);

    // an odd-length chunk before the data is followed by its pad byte
    WavSpec odd = Ramp16(8);
    // Three bytes plus one pad byte make the reader advance by four. Without the pad step it would
    // look for the data chunk one byte early. Sample 7 is the last of the eight, so the data
    // offset and the end are both checked.
    odd.extra_chunks.push_back({"junk", {1, 2, 3}});
    sc = Cached(Register("t/odd.wav", odd));
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(((int16_t *)Snd_CacheData(sc))[7], RampValue(7));

    // loadas8bit keeps the high byte of 16-bit samples
    Cvar_Set("loadas8bit", "1");
    sc = Cached(Register("t/high.wav", Ramp16(50)));
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->width, 1);
    // The shift rounds down, not toward zero: the first ramp value, -10000, gives -40, where a
    // division by 256 would give -39.
    for (int i = 0; i < 50; i++) ASSERT_EQ((int)(signed char)Snd_CacheData(sc)[i], RampValue(i) >> 8) << i;
    // The next block reads its samples as int16_t, so loading has to be back at 16 bits before it
    // registers anything.
    Cvar_Set("loadas8bit", "0");

    // 22050 Hz on a 22100 Hz device is resampled with a step just below 1
    shm->speed = 22100;
    sc = Cached(Register("t/resampled.wav", Ramp16(1000)));
    ASSERT_NE(sc, nullptr);
    // The step is about 0.9977, so 1000 samples become (int)1002.27 = 1002. In 8-bit fixed point
    // the step truncates to 255/256, so the last output sample, 1001, reads source sample 1001 *
    // 255 >> 8 = 997, still inside the data.
    float step = 22050.0f / 22100;
    EXPECT_EQ(sc->length, (int)(1000 / step));
    int frac = (int)(step * 256);
    for (int i = 0; i < sc->length; i++) ASSERT_EQ(((int16_t *)Snd_CacheData(sc))[i], RampValue(i * frac >> 8)) << i;
}

TEST_F(SoundTest, HostileWavFilesAreRefusedWithTheirReason) {
    // Applies one change to a fresh, valid 100-sample ramp, so each case built with it differs
    // from a good file only in what its lambda touches.
    auto with = [](auto change) {
        WavSpec s = Ramp16(100);
        change(s);
        return Wav_Write(s);
    };
    // A good file to cut short. A cut at 30 bytes ends inside the body of the fmt chunk, and one
    // at 44 - 8 = 36 bytes ends just before the header of the data chunk.
    std::vector<uint8_t> full = Wav_Write(Ramp16(100));
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        // Searched for as a substring of the output. An empty string is found in any text, so
        // those cases check only the length and the loop start.
        const char *message;
        int length;   // -1: not loaded
        // Stays -1 for the refused cues: the sound still loads, but as one that does not loop.
        int loopstart = -1;
    } cases[] = {
        {"not a wav", {'h', 'e', 'l', 'l', 'o'}, "Missing RIFF/WAVE chunks", -1},
        {"cut in fmt", std::vector<uint8_t>(full.begin(), full.begin() + 30), "Missing fmt chunk", -1},
        {"not pcm", with([](WavSpec &s) { s.format = 3; }), "Microsoft PCM format only", -1},
        {"0 bits", with([](WavSpec &s) { s.bits = 0; }), "has 0 bits per sample", -1},
        {"4 bits", with([](WavSpec &s) { s.bits = 4; }), "has 4 bits per sample", -1},
        {"24 bits", with([](WavSpec &s) { s.bits = 24; }), "has 24 bits per sample", -1},
        {"rate 0", with([](WavSpec &s) { s.rate = 0; }), "has a rate of 0 Hz", -1},
        {"rate 1", with([](WavSpec &s) { s.rate = 1; }), "has a rate of 1 Hz", -1},
        {"stereo", with([](WavSpec &s) { s.channels = 2; }), "t/x.wav is a stereo sample", -1},
        {"no data", std::vector<uint8_t>(full.begin(), full.begin() + 44 - 8), "Missing data chunk", -1},
        {"data past the end", with([](WavSpec &s) { s.data_length = 0x7ffffff0; }), "", 100},
        {"cue past the end", with([](WavSpec &s) { s.loop_start = 100; }), "loop start outside the sound", 100},
        {"negative cue", with([](WavSpec &s) { s.loop_start = -5; }), "loop start outside the sound", 100},
        {"negative mark", with([](WavSpec &s) {
             s.loop_start = 10;
             s.loop_length = -50;
         }), "", 100, 10},   // the mark is ignored: the cue loops to the end
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one sound name, so playback is stopped and the cache flushed before the
        // file is replaced. Otherwise data cached by an earlier case could stand in for the new
        // bytes.
        S_StopAllChannels(true);
        Cache_Flush_f();
        sfx_t *sfx = S_FindName("t/x.wav");
        tree.Write("kv1/sound/t/x.wav", c.bytes);
        // Drops any text printed so far, so that the next Output() holds only what S_LoadSfx
        // printed.
        Output();
        sfxcache_t *sc = S_LoadSfx(sfx);
        std::string out = Output();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // The missing chunk and format refusals are compared whole, which also proves that nothing
        // else was printed. The bits, rate and stereo cases rely on the substring check above.
        if (c.length < 0 && strcmp(c.what, "stereo") && !strstr(c.message, "bits") && !strstr(c.message, "rate")) {
            EXPECT_EQ(out, std::string(c.message) + "\n");   // the chunk message alone
        }
        if (c.length < 0) {
            EXPECT_EQ(sc, nullptr);
        } else {
            ASSERT_NE(sc, nullptr);
            EXPECT_EQ(sc->length, c.length);
            EXPECT_EQ(sc->loopstart, c.loopstart);
        }
    }
    // every prefix of a file with every chunk: a clear refusal or a shorter sound, no over-read
    WavSpec looped = Ramp16(64, 11025, 8);
    looped.loop_length = 20;
    looped.extra_chunks.push_back({"abc ", {9}});
    std::vector<uint8_t> all = Wav_Write(looped);
    for (size_t n = 0; n < all.size(); n++) {
        // Zeroed for each prefix: if the reader ends in the fatal error, the assignment never
        // happens and the check below compares 0 with n.
        wavinfo_t info = {};
        // a cut inside the looped samples is the fatal bad loop length
        Test_FatalText([&] { info = Wav_ReadInfo("cut", all.data(), (int)n); });
        // The sum is taken in 64 bits so that a huge sample count cannot wrap around and pass as a
        // small one.
        EXPECT_LE((int64_t)info.dataofs + (int64_t)info.samples * info.width, (int64_t)n) << n;
    }
    Output();
}

// The loop would end at sample 50 + 80 = 130 of a sound with only 100. Unlike the refusals above,
// which return null, this stops with a fatal error.
TEST_F(SoundTest, LoopEndBeyondTheFileIsFatal) {
    WavSpec s = Ramp16(100);
    s.loop_start = 50;
    s.loop_length = 80;
    // The file is written without registering it, so that the load, and with it the fatal error,
    // happens inside Test_FatalText.
    WriteWav("t/bad.wav", s);
    sfx_t *sfx = S_FindName("t/bad.wav");
    EXPECT_EQ(Test_FatalText([&] { S_LoadSfx(sfx); }), "Sound t/bad.wav has a bad loop length");
}

TEST_F(SoundTest, ChannelChoice) {
    WavSpec tone = Wav_Tone(22050, 1, 5000, 10, 40);
    sfx_t *a = Register("t/a.wav", tone);
    sfx_t *b = Register("t/b.wav", tone);
    const vec3_t here = {0, 0, 0};
    S_StartSfx(5, 1, a, here, 1, 1);
    channel_t *first = PlayingChannel(a, 5);
    ASSERT_NE(first, nullptr);

    S_StartSfx(5, 1, b, here, 1, 1);   // the same entity channel overrides
    EXPECT_EQ(PlayingChannel(b, 5), first);
    S_StartSfx(5, 0, a, here, 1, 1);   // channel 0 never overrides
    // The first channel now plays b, so the only channel of entity 5 still playing a is the one
    // just started.
    channel_t *zero = PlayingChannel(a, 5);
    ASSERT_NE(zero, nullptr);
    EXPECT_NE(zero, first);
    EXPECT_EQ(PlayingChannel(b, 5), first);
    S_StartSfx(5, -1, a, here, 1, 1);   // -1 overrides any channel of the entity
    EXPECT_EQ(PlayingChannel(b, 5), nullptr);

    // The -1 sound took the channel that played b, so this one still belongs to entity channel 0
    // and the stop finds it by that pair.
    S_StopEntitySfx(5, 0);
    EXPECT_EQ(zero->sfx, nullptr);

    // the player's own sounds hold every dynamic channel: a monster's sound is dropped
    S_StopAllChannels(false);
    // Entity channel 0 never overrides, so each start takes another channel until the player holds
    // them all.
    for (int i = 0; i < MAX_DYNAMIC_CHANNELS; i++) S_StartSfx(cl.viewentity, 0, a, here, 1, 1);
    S_StartSfx(20, 1, b, here, 1, 1);
    EXPECT_EQ(PlayingChannel(b, 20), nullptr);
    // with one channel of another entity, the monster takes that one
    channels[FIRST_DYNAMIC_CHANNEL + 7].entnum = 30;
    S_StartSfx(20, 1, b, here, 1, 1);
    EXPECT_EQ(PlayingChannel(b, 20), &channels[FIRST_DYNAMIC_CHANNEL + 7]);
}

// The second of two equal sounds skips a random distance into its data, so the two do not play in
// step. The fixed seed makes the skip, and the check that it is above 0, repeatable.
TEST_F(SoundTest, EqualSoundsStartedTogetherStartApartWithinTheSound) {
    COM_SeedRandom(7);
    const vec3_t here = {0, 0, 0};
    sfx_t *lng = Register("t/long.wav", Wav_Tone(22050, 2, 20000, 10, 100));
    S_StartSfx(3, 1, lng, here, 1, 1);
    S_StartSfx(4, 1, lng, here, 1, 1);
    ASSERT_NE(PlayingChannel(lng, 4), nullptr);
    EXPECT_EQ(PlayingChannel(lng, 3)->pos, 0);
    EXPECT_GT(PlayingChannel(lng, 4)->pos, 0);

    // a short sound later in the run: the skip stays inside the sound's samples
    paintedtime = 5000;
    sfx_t *blip = Register("t/blip.wav", Wav_Tone(22050, 2, 50, 10, 100));
    for (int e = 10; e < 30; e++) {
        S_StartSfx(e, 1, blip, here, 1, 1);
        channel_t *ch = PlayingChannel(blip, e);
        ASSERT_NE(ch, nullptr);
        EXPECT_GE(ch->pos, 0);
        EXPECT_LT(ch->pos, 50);
        // The end is the paint time plus what is left to play: a 50-sample sound that starts at
        // position 30 ends at 5020.
        EXPECT_EQ(ch->end - paintedtime, 50 - ch->pos);
    }
}

TEST_F(SoundTest, StaticSounds) {
    WavSpec loop = Wav_Tone(22050, 1, 100, 10, 40);
    loop.loop_start = 0;
    sfx_t *torch = Register("t/torch.wav", loop);
    sfx_t *once = Register("t/once.wav", Wav_Tone(22050, 1, 100, 10, 40));
    const vec3_t spot = {10, 0, 0};

    S_AddStaticSfx(once, spot, 255, 64);
    EXPECT_NE(Output().find("Sound t/once.wav not looped\n"), std::string::npos);
    EXPECT_EQ(total_channels, FIRST_STATIC_CHANNEL + 1);   // the channel is used up
    EXPECT_EQ(channels[FIRST_STATIC_CHANNEL].sfx, nullptr);

    while (total_channels < MAX_CHANNELS) S_AddStaticSfx(torch, spot, 255, 64);
    // Filling the table up to its last channel prints nothing; only the sound after that reports
    // the limit.
    EXPECT_EQ(Output(), "");
    S_AddStaticSfx(torch, spot, 255, 64);
    EXPECT_EQ(Output(), "total_channels == MAX_CHANNELS\n");
    EXPECT_EQ(channels[MAX_CHANNELS - 1].sfx, torch);
    // An attenuation of 64 here gives the falloff that 1 gives in S_StartSfx: silence at 1000
    // units.
    EXPECT_FLOAT_EQ(channels[MAX_CHANNELS - 1].dist_mult, 1 / 1000.0f);
}

TEST_F(SoundTest, AmbientLevelsFadeTowardTheLeafAtAnyFrameRate) {
    WavSpec hum = Wav_Tone(22050, 1, 2000, 10, 40);
    hum.loop_start = 0;
    WriteWav("ambience/water1.wav", hum);   // present now; wind2 stays missing
    // Start-up in SetUp looked for the ambient sounds before this file existed, so they have to be
    // precached again.
    S_PrecacheOpen();

    bspw_map_t map = BspW_RoomMap();
    std::vector<uint8_t> bsp = BspW_Write(map, 29);
    int32_t ofs, len;
    BspW_LumpRange(bsp, BSPW_LUMP_LEAFS, &ofs, &len);
    // Each leaf record is 28 bytes, with its ambient levels from byte 24. Every leaf is patched,
    // so the result does not depend on which one the listener is in.
    for (int32_t at = ofs; at + 28 <= ofs + len; at += 28) {
        bsp[at + 24] = 200;   // water: 0.3 x 200 = 60
        bsp[at + 25] = 20;    // wind: 6, below 8, silent
    }
    tree.Write("kv1/maps/room.bsp", bsp);
    Mod_Setup();
    R_MakeNoTexture();
    cl.worldmodel = Mod_LoadByName("maps/room.bsp", true);
    ASSERT_NE(cl.worldmodel, nullptr);
    Output();

    const vec3_t origin = {0, 0, 24}, forward = {1, 0, 0}, right = {0, -1, 0}, up = {0, 0, 1};
    host_frame_seconds = 0.0025;   // 400 frames a second: a quarter of a step each
    // Each frame adds 100 * 0.0025 = 0.25. If the fraction were dropped every frame, the volume
    // would stay at 0; carried over, 40 frames give 10.
    for (int i = 0; i < 40; i++) S_UpdateFrame(origin, forward, right, up);
    EXPECT_EQ(channels[0].master_vol, 10);   // 100 per second for 0.1 s
    EXPECT_EQ(channels[0].sfx, S_FindName("ambience/water1.wav"));
    EXPECT_EQ(channels[1].master_vol, 0);
    EXPECT_EQ(channels[1].sfx, nullptr);

    host_frame_seconds = 0.1;
    // Steps of 10 lead from 10 to the target of 60 in five frames. The other five show that the
    // level holds there and does not run on to 110.
    for (int i = 0; i < 10; i++) S_UpdateFrame(origin, forward, right, up);
    EXPECT_EQ(channels[0].master_vol, 60);   // reaches the target without passing it
    EXPECT_EQ(channels[0].leftvol, 60);
    // the missing sound was asked for once, not every frame
    EXPECT_EQ(Output(), "Couldn't load sound/ambience/wind2.wav\n");

    Cvar_Set("ambient_level", "0");
    // One update is enough to clear the channel: a level of 0 cuts the sound off at once and does
    // not fade it.
    S_UpdateFrame(origin, forward, right, up);
    EXPECT_EQ(channels[0].sfx, nullptr);
    cl.worldmodel = nullptr;
}

TEST_F(SoundTest, ListsAndInfo) {
    WavSpec looped = Wav_Tone(22050, 2, 22050, 10, 40);
    looped.loop_start = 0;
    Register("ambience/water1.wav", looped);
    Register("misc/t.wav", Wav_Tone(11025, 1, 2000, 10, 40));
    // Sizes are those after conversion: 22050 samples of two bytes make 44100, and 2000 samples at
    // 11025 Hz double to 4000 of one byte.
    EXPECT_EQ(Run("soundlist\n"),
              "L(16b)  44100 : ambience/water1.wav\n"
              " ( 8b)   4000 : misc/t.wav\n"
              "Total resident: 48100\n");
    std::string info = Run("soundinfo\n");
    // The text is compared only up to the buffer address, which can differ from run to run.
    EXPECT_EQ(info.substr(0, info.find("0x")),
              "    1 stereo\n32768 samples\n    0 samplepos\n   16 samplebits\n    1 submission_chunk\n22050 speed\n");
    EXPECT_NE(info.find(" dma buffer\n  132 total_channels\n"), std::string::npos);

    // The name gets its .wav ending from the command. One play command tries the missing file
    // twice, and each try prints its own line.
    EXPECT_EQ(Run("play nosuch\n"), "Couldn't load sound/nosuch.wav\nCouldn't load sound/nosuch.wav\n");
    EXPECT_EQ(Run("play " + std::string(300, 'n') + "\n").find("Sound name too long"), 0u);
    Run("playvol misc/t 0.5\n");
    channel_t *ch = PlayingChannel(S_FindName("misc/t.wav"), 543);
    ASSERT_NE(ch, nullptr);
    // 0.5 * 255 = 127.5, truncated.
    EXPECT_EQ(ch->master_vol, 127);
    Run("stopsound\n");
    EXPECT_EQ(ch->sfx, nullptr);
    EXPECT_EQ(Run("volume\n"), "\"volume\" is \"0.7\"\n");
}

TEST_F(SoundTest, ServerNamesAreRefusedWhereOwnNamesAreFatal) {
    std::string lng(300, 'x');
    EXPECT_EQ(S_RegisterServerSfx(lng.c_str()), nullptr);
    EXPECT_NE(Output().find("Sound name too long"), std::string::npos);
    EXPECT_EQ(Test_FatalText([&] { S_FindName(lng.c_str()); }), "Sound name too long: " + lng);

    // With precaching off, registering a name does not load it, so the loop below can use names
    // that have no files.
    Cvar_Set("precache", "0");
    char name[32];
    // Every name is new, so each one takes another entry until the table is full. The ASSERT_LT
    // ends the loop if the refusal never comes.
    for (int i = 0;; i++) {
        snprintf(name, sizeof(name), "n%d.wav", i);
        if (!S_RegisterServerSfx(name)) break;
        ASSERT_LT(i, MAX_SFX);
    }
    EXPECT_NE(Output().find("out of sfx_t"), std::string::npos);
    EXPECT_EQ(Test_FatalText([] { S_FindName("one.more.wav"); }), "S_FindName: out of sfx_t");
}

// The constructor runs before SetUp, so the fixture prepares everything but leaves S_InitSystem to
// the test, which can then change settings first and read the start-up text.
class SoundStartTest : public SoundTest {
protected:
    SoundStartTest() { start_sound = false; }
};

TEST_F(SoundStartTest, StartUpTexts) {
    S_InitSystem();
    EXPECT_EQ(Output(),
              "\nSound Initialization\nSound sampling rate: 22050\n"
              "Couldn't load sound/ambience/water1.wav\nCouldn't load sound/ambience/wind2.wav\n");
}

TEST_F(SoundStartTest, SmallHeapLoadsEightBit) {
    // About 6 MB in place of the fixture's 32 MB. It has to be set before S_InitSystem, which
    // makes the choice.
    host_params.memsize = 6000 * 1024;
    S_InitSystem();
    EXPECT_NE(Output().find("loading all sounds as 8bit\n"), std::string::npos);
    EXPECT_EQ(loadas8bit.value, 1);
}

// start_sound stays true, so S_InitSystem is still called in SetUp, but with -nosound among the
// arguments.
class NoSoundTest : public SoundTest {
protected:
    NoSoundTest() { args.push_back("-nosound"); }
};

TEST_F(NoSoundTest, NothingIsRegistered) {
    EXPECT_EQ(Run("soundlist\n"), "Unknown command \"soundlist\"\n");
    EXPECT_EQ(Cvar_Lookup("volume"), nullptr);
    S_LocalSound("misc/t.wav");   // every call returns at once
    EXPECT_EQ(snd_started, 0);
}

TEST_F(SoundTest, TheSampleHumsUnderWater) {
    Kit_CopySample(tree);
    // The ambient sounds are looked up again now that the sample's files are in the tree; the
    // start in SetUp ran before the copy.
    S_PrecacheOpen();
    Mod_Setup();
    R_MakeNoTexture();
    cl.worldmodel = Mod_LoadByName("maps/start.bsp", true);
    ASSERT_NE(cl.worldmodel, nullptr);
    const vec3_t forward = {1, 0, 0}, right = {0, -1, 0}, up = {0, 0, 1};
    const vec3_t pool = {500, -256, -48}, hall = {300, 0, 64};
    host_frame_seconds = 0.1;
    for (int i = 0; i < 10; i++) S_UpdateFrame(pool, forward, right, up);
    EXPECT_EQ(channels[0].sfx, S_FindName("ambience/water1.wav"));
    EXPECT_EQ(channels[0].master_vol, 60);   // 0.3 x 200
    // At 100 per second, 0.1 s frames take the level from 60 to 0 in six steps, so ten frames are
    // enough and also show that it does not go below 0.
    for (int i = 0; i < 10; i++) S_UpdateFrame(hall, forward, right, up);
    EXPECT_EQ(channels[0].master_vol, 0);
    // cl is global, so the pointer to this test's model is cleared before another test can use it.
    cl.worldmodel = nullptr;
}
