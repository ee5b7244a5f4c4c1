// Sound end to end: the real program on SDL's disk driver writes what it played to a
// file; WAV files that a Debian package installs go through the loader and the mixer.
#include <algorithm>
#include <filesystem>
#include <map>

#include "tests/sound_fixture.h"
#include "tests/support/runner.h"

namespace {

// How often each 16-bit value occurs in the captured stream, and the values themselves.
std::vector<int16_t> Samples(const std::string &bytes) {
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (int16_t)((uint8_t)bytes[2 * i] | ((uint8_t)bytes[2 * i + 1] << 8));
    return out;
}

// The program ends the seconds after its log holds `after`.
RunResult PlayIntoFile(GameTree &tree, const std::vector<std::string> &commands, double seconds,
                       const std::string &after = "commandsran") {
    RunOptions run;
    run.tree = &tree;
    // the seconds count from the first frame's commands, however slowly the program
    // starts: earlier start-up lines come long before the sound device opens
    run.args = {"-window", "-condebug", "+echo", "commandsran"};
    run.args.insert(run.args.end(), commands.begin(), commands.end());
    run.env = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + tree.Path("played.raw")};
    run.watch_file = "kv1/zconsole.log";
    run.term_after_output = after;
    run.term_after_seconds = seconds;
    run.timeout_seconds = 120;
    return RunEngine(run);
}

// A square tone of period 50 at the given amplitude, seconds long.
WavSpec Square(double seconds, int amplitude) { return Wav_Tone(22050, 2, (int)(22050 * seconds), 50, amplitude); }

// The tone's two values after the view entity's full volume and volume 0.7.
int High(int a) { return (((255 * a) >> 8) * 179) >> 8; }

// The output ring holds 64 KB, 16384 stereo frames. When the program falls behind, the
// device plays again what the ring held one turn before: such stretches are marked. The
// tone itself never repeats a turn later for more than 9 frames (its period is 50).
constexpr size_t RING_SAMPLES = 0x10000 / 2;
constexpr size_t REPLAY_RUN = 200;
std::vector<bool> ReplayedStretches(const std::vector<int16_t> &played) {
    std::vector<bool> replayed(played.size(), false);
    size_t run = 0;
    for (size_t i = RING_SAMPLES; i < played.size(); i++) {
        run = played[i] == played[i - RING_SAMPLES] ? run + 1 : 0;
        if (run == REPLAY_RUN)
            std::fill(replayed.begin() + (long)(i + 1 - run), replayed.begin() + (long)i + 1, true);
        else if (run > REPLAY_RUN)
            replayed[i] = true;
    }
    return replayed;
}

}  // namespace

TEST(SoundBinary, PlayedToneReachesTheOutputAndStopsoundStopsIt) {
    GameTree tree;
    Kit_CopySample(tree);
    tree.Write("kv1/sound/test/tone.wav", Wav_Write(Square(1.0, 12000)));
    RunResult r = PlayIntoFile(tree, {"+play", "test/tone.wav"}, 2.5);
    ASSERT_FALSE(r.timed_out);
    std::vector<int16_t> played = Samples(tree.Read("played.raw"));
    ASSERT_GT(played.size(), 22050u * 2);   // the device ran about as long as the program
    std::map<int, size_t> count, fresh;
    std::vector<bool> replayed = ReplayedStretches(played);
    for (size_t i = 0; i < played.size(); i++) {
        count[played[i]]++;
        if (!replayed[i]) fresh[played[i]]++;
    }
    // one second of both sides, half of the samples high, half low, played once; what was
    // due while the first frames ran late is lost (in the slow sanitizer build, up to half)
    for (int a : {12000, -12000}) {
        EXPECT_GT(count[High(a)], 22050u / 4) << a;
        EXPECT_LE(fresh[High(a)], 22050u) << a;
    }
    // and in order: a run of 25 frames of each value, left and right alike
    size_t first = 0;
    while (first < played.size() && played[first] != High(12000)) first++;
    ASSERT_LT(first + 400, played.size());
    for (size_t i = first & ~(size_t)1; i < first + 200; i += 2) EXPECT_EQ(played[i], played[i + 1]) << i;

    // a long tone stopped half a second in: the rest is silence
    GameTree tree2;
    Kit_CopySample(tree2);
    tree2.Write("kv1/sound/test/long.wav", Wav_Write(Square(10.0, 12000)));
    // from a script: forty waits on the command line would pass its 50 arguments
    std::string script = "play test/long.wav\n";
    for (int i = 0; i < 40; i++) script += "wait\n";   // 40 frames at 80 a second
    tree2.Write("kv1/stop.cfg", script + "stopsound\necho soundstopped\n");
    // more than a turn of the ring after the stop, however slowly the frames ran before it
    r = PlayIntoFile(tree2, {"+exec", "stop.cfg"}, 3.0, "soundstopped");
    ASSERT_FALSE(r.timed_out) << tree2.Read("kv1/zconsole.log");
    played = Samples(tree2.Read("played.raw"));
    ASSERT_GT(played.size(), 22050u * 4);
    size_t tone = 0;
    replayed = ReplayedStretches(played);
    for (size_t i = 0; i < played.size(); i++) tone += played[i] == High(12000) && !replayed[i];
    EXPECT_GT(tone, 22050u / 4);
    EXPECT_LT(tone, 22050u * 3);   // a ten-second tone, stopped
    for (size_t i = played.size() - 22050; i < played.size(); i++) ASSERT_EQ(played[i], 0) << i;
}

TEST(SoundBinary, GameCodeStartsTheMonstersSteps) {
    GameTree tree;
    Kit_CopySample(tree);
    // the walker comes toward the player, its steps an 11025 Hz noise played at 22050 Hz
    // ten seconds of the game once the player is in, however long the map took to load
    RunResult r = PlayIntoFile(tree, {"-nocdaudio", "+map", "start"}, 10.0, "joined the sample");
    ASSERT_FALSE(r.timed_out);
    std::vector<int16_t> played = Samples(tree.Read("played.raw"));
    size_t loud = 0, doubled = 0;
    for (size_t i = 0; i + 3 < played.size(); i += 2) {
        if (!played[i]) continue;
        loud++;
        doubled += played[i] == played[i + 2];
        EXPECT_EQ(played[i], played[i + 1]) << i;   // in front of the player: both sides alike
    }
    EXPECT_GT(loud, 2000u);
    EXPECT_GT(doubled, loud * 4 / 10);   // each sample of the sound held for two frames
}

TEST_F(SoundTest, WavFilesFromADebianPackageLoadListAndPlay) {
    const std::string dir = "/usr/share/sounds/alsa";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << "tools/deps.sh installs alsa-utils";
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() != ".wav") continue;
        std::string name = "alsa/" + e.path().filename().string();
        tree.Write("kv1/sound/" + name, Kit_ReadFile(e.path().string()));
        names.push_back(name);
    }
    ASSERT_GE(names.size(), 3u);
    std::sort(names.begin(), names.end());

    std::string want;
    int total = 0;
    for (const std::string &name : names) {
        std::string bytes = Kit_ReadFile(dir + "/" + name.substr(5));
        wavinfo_t info = Wav_ReadInfo(name.c_str(), (const byte *)bytes.data(), (int)bytes.size());
        ASSERT_EQ(info.channels, 1) << name;
        sfx_t *sfx = S_RegisterSfx(name.c_str());
        sfxcache_t *sc = (sfxcache_t *)sfx->cache.data;
        ASSERT_NE(sc, nullptr) << name;
        EXPECT_EQ(sc->length, (int)(info.samples / ((float)info.rate / 22050))) << name;
        char line[300];
        snprintf(line, sizeof(line), " (%2db) %6i : %s\n", info.width * 8, sc->length * info.width, name.c_str());
        want += line;
        total += sc->length * info.width;
        S_StartSfx(cl.viewentity, 0, sfx, vec3_origin, 1, 1);
    }
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(Run("soundlist\n"), want + "Total resident: " + std::to_string(total) + "\n");

    // all of them at once through the mixer for two seconds
    int loud = 0;
    for (int step = 0; step < 20; step++) {
        sim_pos += 2 * 2205;
        UpdateAtOrigin();
        for (int f = paintedtime - 2205; f < paintedtime; f++) loud += Frame(f, 0) != 0;
    }
    EXPECT_GT(loud, 22050);
    EXPECT_EQ(Output(), "");
}
