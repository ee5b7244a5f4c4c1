// CD music from track files in kv1/music/: the "cd" command, remapping, looping,
// bgmvolume's on/off switch and bad tracks, on SDL's dummy driver.
#include "platform/cdaudio.h"
#include "tests/sound_fixture.h"

class CdTest : public SoundTest {
protected:
    // Tracks 2 and 3 (5 s of 8-bit mono, longer than any test runs); slot 1 holds no WAV.
    void Tracks() {
        tree.Write("kv1/music/track01.wav", std::string("not a wave file"));
        for (int t : {2, 3}) {
            WavSpec s = Wav_Tone(11025, 1, 11025 * 5, 10 * t, 60);
            tree.Write("kv1/music/track0" + std::to_string(t) + ".wav", Wav_Write(s));
        }
    }
    void TearDown() override {
        CDAudio_Shutdown();
        SoundTest::TearDown();
    }
    std::string Init() {
        CDAudio_Init();
        CDAudio_Frame();   // the first frame applies bgmvolume
        return Output();
    }
};

TEST_F(CdTest, NoTracksIsNoDisc) {
    EXPECT_EQ(Init(), "CDAudio_Init: No CD in player.\nCD Audio Initialized\n");
    EXPECT_EQ(Run("cd info\n"), "No CD in player.\n");
    EXPECT_EQ(Run("cd PLAY 2\n"), "No CD in player.\n");
}

TEST_F(CdTest, PlayInfoAndTheVolumeSwitch) {
    Tracks();
    EXPECT_EQ(Init(), "CD Audio Initialized\n");
    EXPECT_EQ(Run("cd play 1\n"), "CDAudio: track 1 is not audio\n");
    Run("cd play 2\n");
    EXPECT_EQ(Run("cd INFO\n"), "3 tracks\nCurrently playing track 2\nVolume is 1.000000\n");

    // any change of bgmvolume switches the music off, then on again
    Run("bgmvolume 0.5\n");
    CDAudio_Frame();
    EXPECT_EQ(Run("bgmvolume\n"), "\"bgmvolume\" is \"0.000000\"\n");
    EXPECT_EQ(Run("cd info\n"), "3 tracks\nPaused playing track 2\nVolume is 0.000000\n");
    Run("bgmvolume 0.2\n");
    CDAudio_Frame();
    EXPECT_EQ(Run("bgmvolume\n"), "\"bgmvolume\" is \"1.000000\"\n");
    EXPECT_EQ(Run("cd info\n"), "3 tracks\nCurrently playing track 2\nVolume is 1.000000\n");
}

TEST_F(CdTest, RemapAndLoopRestartTheDiscTrack) {
    Tracks();
    Init();
    Run("cd remap 3 2\n");
    EXPECT_EQ(Run("cd remap\n"), "  1 -> 3\n");
    Run("cd loop 1\n");   // plays disc track 3
    EXPECT_EQ(Run("cd info\n"), "3 tracks\nCurrently looping track 3\nVolume is 1.000000\n");

    // naming the playing track again does not restart it
    PlatCd_Advance(4000);
    CDAudio_PlayTrack(1, true);
    EXPECT_GE(PlatCd_Position(), 4000u);

    // at the end the same disc track starts again, not remap[3]
    PlatCd_Advance(1u << 30);
    CDAudio_Frame();
    EXPECT_EQ(Run("cd info\n"), "3 tracks\nCurrently looping track 3\nVolume is 1.000000\n");
    EXPECT_LT(PlatCd_Position(), 4000u);

    // the end of an unlooped track stops it
    Run("cd stop\n");
    Run("cd play 2\n");
    PlatCd_Advance(1u << 30);
    CDAudio_Frame();
    EXPECT_EQ(Run("cd info\n"), "3 tracks\nVolume is 1.000000\n");

    // numbers beyond the table or the disc are bad tracks, and nothing plays
    CDAudio_PlayTrack(150, false);
    CDAudio_PlayTrack(9, false);
    EXPECT_EQ(Run("cd info\n"), "3 tracks\nVolume is 1.000000\n");
}

TEST_F(CdTest, PauseResumeAndOff) {
    Tracks();
    Init();
    Run("cd play 3\n");
    CDAudio_PauseTrack();
    EXPECT_EQ(Run("cd info\n"), "3 tracks\nPaused playing track 3\nVolume is 1.000000\n");
    CDAudio_ResumeTrack();
    EXPECT_EQ(Run("cd info\n"), "3 tracks\nCurrently playing track 3\nVolume is 1.000000\n");
    Run("cd off\n");
    Run("cd play 2\n");
    EXPECT_EQ(Run("cd info\n"), "3 tracks\nVolume is 1.000000\n");
}

class NoCdTest : public CdTest {
protected:
    NoCdTest() { args.push_back("-nocdaudio"); }
};

TEST_F(NoCdTest, NothingStarts) {
    EXPECT_EQ(Init(), "");
    EXPECT_EQ(Run("cd info\n"), "Unknown command \"cd\"\n");
}
