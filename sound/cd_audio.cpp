// CD audio from track files: "music/trackNN.wav" in the game directories is the disc,
// played by the platform's music player; the "cd" command and bgmvolume's on/off switch.
#include "sound/sound.h"

#include <cstring>
#include <vector>

#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/sys.h"
#include "platform/cdaudio.h"

// Finds which music tracks exist, loads a chosen one whole into memory and hands its samples to
// the platform player, while a few flags record what that player is doing. A request passes from
// the console command or a direct call through the remap table to CDAudio_Start, which reads,
// checks and plays the file. CDAudio_Frame has to run regularly: it notices the end of a track,
// which restarts looping music, and turns changes of bgmvolume into pause or resume. CDAudio_Init
// comes first, since playback calls return at once while cd_enabled is false.
constexpr int CD_MAX_TRACKS = 100;
constexpr uint32_t CD_DEVICE = 1;
constexpr int CD_NOTIFY_SUCCESSFUL = 1, CD_NOTIFY_SUPERSEDED = 2, CD_NOTIFY_ABORTED = 4, CD_NOTIFY_FAILURE = 8;

static bool cd_initialized;
static bool cd_enabled;
// True once a scan has found at least one track. An eject or a playback failure clears it, and the
// next play request then scans the directories again.
static bool cd_valid;
static bool cd_playing;
static bool cd_was_playing;
static bool cd_looping;
static int cd_track_count;
static int cd_current;
// Maps a requested number to the track really played; 0 is not playable, so it also serves as the
// refusal value.
static byte cd_remap[CD_MAX_TRACKS];
static float cd_volume;   // the music volume last applied: 0 or 1

static void CDAudio_TrackName(int track, char *out, size_t size) {
    snprintf(out, size, "music/track%02d.wav", track);
}

// The count is the highest number found, not how many files there are: with only tracks 2 and 5
// present it is 5. A request for 3 then passes the range check and is refused when its file cannot
// be opened. Returns 0 on success, -1 when no track exists.
static int CDAudio_ReadDiscInfo(void) {
    cd_valid = false;
    int count = 0;
    char name[64];
    for (int t = 1; t < CD_MAX_TRACKS; t++) {
        CDAudio_TrackName(t, name, sizeof(name));
        if (COM_FileIsPresent(name)) count = t;
    }
    if (!count) {
        Con_DevMessage("CDAudio: no music tracks\n");
        return -1;
    }
    cd_track_count = count;
    cd_valid = true;
    return 0;
}

void CDAudio_StopTrack(void) {
    if (!cd_enabled || !cd_playing) return;
    PlatCd_Stop();
    cd_was_playing = false;
    cd_playing = false;
}

void CDAudio_PauseTrack(void) {
    if (!cd_enabled || !cd_playing) return;
    PlatCd_Pause();
    cd_was_playing = true;
    cd_playing = false;
}

void CDAudio_ResumeTrack(void) {
    if (!cd_enabled || !cd_valid || !cd_was_playing) return;
    if (!PlatCd_Resume()) {
        Con_DevMessage("CDAudio: MCI_PLAY failed (%i)\n", 0);
        return;
    }
    cd_playing = true;
}

// The whole track's PCM: false when the slot holds no playable WAV ("not audio").
static bool CDAudio_LoadTrack(int track, std::vector<byte> *file, wavinfo_t *info) {
    char name[64];
    CDAudio_TrackName(track, name, sizeof(name));
    // tracks are long: read into memory of their own, not the hunk
    FILE *stream = nullptr;
    int length = COM_OpenFileStream(name, &stream);
    if (length < 0 || !stream) return false;
    file->resize((size_t)length);
    size_t got = fread(file->data(), 1, (size_t)length, stream);
    fclose(stream);
    // A short read keeps just the bytes that arrived, so the checks below do not see unread
    // padding.
    file->resize(got);
    // a slot holding something other than a WAV is a data track, refused quietly
    if (file->size() < 12 || memcmp(file->data(), "RIFF", 4) || memcmp(file->data() + 8, "WAVE", 4)) return false;
    *info = Wav_ReadInfo(name, file->data(), (int)file->size());
    return (info->channels == 1 || info->channels == 2) && info->rate >= 1000 && info->rate <= 192000;
}

// The new file is loaded and checked before the old track is stopped, so a request for a missing
// or unplayable track leaves the current music running.
static void CDAudio_Start(int track, bool looping) {
    // the track already playing (it is audio) is not read again
    if (cd_playing && cd_current == track) return;
    std::vector<byte> file;
    wavinfo_t info;
    if (!CDAudio_LoadTrack(track, &file, &info)) {
        Con_Message("CDAudio: track %i is not audio\n", track);
        return;
    }
    if (cd_playing) CDAudio_StopTrack();
    int bytes = info.samples * info.width;
    // Drops a trailing partial frame: 1003 samples of 16-bit stereo give 2006 bytes, cut to 2004
    // because a frame takes 4.
    bytes -= bytes % (info.width * info.channels);
    if (!PlatCd_Play(file.data() + info.dataofs, bytes, info.rate, info.channels, info.width * 8)) {
        Con_DevMessage("CDAudio: MCI_PLAY failed (%i)\n", 0);
        return;
    }
    cd_looping = looping;
    cd_current = track;
    cd_playing = true;
    // With music switched off the track is started and paused at once, so raising bgmvolume later
    // has something to resume. CDAudio_PauseTrack needs cd_playing, hence the order.
    if (cd_volume == 0) CDAudio_PauseTrack();
}

void CDAudio_PlayTrack(int t, bool looping) {
    if (!cd_enabled) return;
    if (!cd_valid) {
        CDAudio_ReadDiscInfo();
        if (!cd_valid) return;
    }
    // the number comes from a server or the console: outside the table it is a bad track
    int track = t >= 0 && t < CD_MAX_TRACKS ? cd_remap[t] : 0;
    if (track < 1 || track > cd_track_count) {
        Con_DevMessage("CDAudio: Bad track number %u.\n", (unsigned)t);
        return;
    }
    CDAudio_Start(track, looping);
}

int CDAudio_OnMciNotify(int type, uint32_t device) {
    if (device != CD_DEVICE) return 1;
    switch (type) {
    case CD_NOTIFY_SUCCESSFUL:
        if (cd_playing) {
            // Cleared before the restart, because CDAudio_Start ignores a request for the track
            // that is marked as playing.
            cd_playing = false;
            if (cd_looping) CDAudio_Start(cd_current, true);
        }
        return 0;
    case CD_NOTIFY_SUPERSEDED:
    case CD_NOTIFY_ABORTED: return 0;
    case CD_NOTIFY_FAILURE:
        Con_DevMessage("MCI_NOTIFY_FAILURE\n");
        CDAudio_StopTrack();
        cd_valid = false;
        return 0;
    default: Con_DevMessage("Unexpected MM_MCINOTIFY type (%i)\n", type); return 1;
    }
}

static void CDAudio_Cd_f(void) {
    if (Cmd_ArgCount() < 2) return;
    const char *command = Cmd_ArgAt(1);

    if (!Str_CompareNoCase(command, "on")) {
        cd_enabled = true;
        return;
    }
    if (!Str_CompareNoCase(command, "off")) {
        // Stopping comes before disabling: CDAudio_StopTrack does nothing once cd_enabled is
        // false. The reset below enables first for the same reason.
        if (cd_playing) CDAudio_StopTrack();
        cd_enabled = false;
        return;
    }
    if (!Str_CompareNoCase(command, "reset")) {
        cd_enabled = true;
        if (cd_playing) CDAudio_StopTrack();
        for (int n = 0; n < CD_MAX_TRACKS; n++) cd_remap[n] = (byte)n;
        CDAudio_ReadDiscInfo();
        return;
    }
    if (!Str_CompareNoCase(command, "remap")) {
        int ret = Cmd_ArgCount() - 2;
        if (ret <= 0) {
            for (int n = 1; n < CD_MAX_TRACKS; n++)
                if (cd_remap[n] != n) Con_Message("  %u -> %u\n", (unsigned)n, (unsigned)cd_remap[n]);
            return;
        }
        // Arguments are assigned from track 1 upwards: "cd remap 3 1" makes track 1 play 3 and
        // track 2 play 1. Entries past the arguments keep their mapping.
        for (int n = 1; n <= ret && n < CD_MAX_TRACKS; n++) cd_remap[n] = (byte)Str_ToInt(Cmd_ArgAt(n + 1));
        return;
    }
    if (!Str_CompareNoCase(command, "close")) return;   // a folder has no tray

    if (!cd_valid) {
        CDAudio_ReadDiscInfo();
        if (!cd_valid) {
            Con_Message("No CD in player.\n");
            return;
        }
    }
    if (!Str_CompareNoCase(command, "play")) {
        CDAudio_PlayTrack((byte)Str_ToInt(Cmd_ArgAt(2)), false);
    } else if (!Str_CompareNoCase(command, "loop")) {
        CDAudio_PlayTrack((byte)Str_ToInt(Cmd_ArgAt(2)), true);
    } else if (!Str_CompareNoCase(command, "stop")) {
        CDAudio_StopTrack();
    } else if (!Str_CompareNoCase(command, "pause")) {
        CDAudio_PauseTrack();
    } else if (!Str_CompareNoCase(command, "resume")) {
        CDAudio_ResumeTrack();
    } else if (!Str_CompareNoCase(command, "eject")) {
        if (cd_playing) CDAudio_StopTrack();
        cd_valid = false;
    } else if (!Str_CompareNoCase(command, "info")) {
        Con_Message("%u tracks\n", (unsigned)cd_track_count);
        if (cd_playing)
            Con_Message("Currently %s track %u\n", cd_looping ? "looping" : "playing", (unsigned)cd_current);
        else if (cd_was_playing)
            Con_Message("Paused %s track %u\n", cd_looping ? "looping" : "playing", (unsigned)cd_current);
        Con_Message("Volume is %f\n", cd_volume);
    }
}

void CDAudio_Init(void) {
    if (sys_dedicated || COM_ArgIndex("-nocdaudio")) return;
    if (!PlatCd_Open()) {
        Con_Message("CDAudio_Init: MCI_OPEN failed (%i)\n", 0);
        return;
    }
    for (int n = 0; n < CD_MAX_TRACKS; n++) cd_remap[n] = (byte)n;
    cd_initialized = true;
    cd_enabled = true;
    if (CDAudio_ReadDiscInfo()) Con_Message("CDAudio_Init: No CD in player.\n");
    Cmd_AddCommand("cd", CDAudio_Cd_f);
    Con_Message("CD Audio Initialized\n");
}

void CDAudio_Frame(void) {
    if (!cd_enabled) return;
    // end of play comes from the player's thread as a flag read here, on the main thread
    if (PlatCd_TakeEnded()) CDAudio_OnMciNotify(CD_NOTIFY_SUCCESSFUL, CD_DEVICE);
    // bgmvolume acts as a switch. A value differing from the applied one flips the state and is
    // rewritten to 0 or 1: typing 0.5 while music is on gives 0 and a pause, typing 0.5 while it
    // is off gives 1 and a resume. cd_volume starts at 0, so the default of 1 is applied on the
    // first enabled frame.
    if (bgmvolume.value == cd_volume) return;
    if (cd_volume) {
        Cvar_SetNumber("bgmvolume", 0);
        cd_volume = 0;
        CDAudio_PauseTrack();
    } else {
        Cvar_SetNumber("bgmvolume", 1);
        cd_volume = 1;
        CDAudio_ResumeTrack();
    }
}

void CDAudio_Shutdown(void) {
    if (!cd_initialized) return;
    CDAudio_StopTrack();
    PlatCd_Close();
    cd_initialized = false;
}
