// The music player on SDL2: the audio callback copies the track from its position and
// flags the end; the main thread polls that flag, so end of play reaches it there.
#include "platform/cdaudio.h"

#include <SDL.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace {

// Plays one PCM track at a time by letting SDL's audio thread pull it from memory. PlatCd_Play
// opens or reuses a device, swaps the track in and unpauses; the callback then moves cd_pos until
// the end, where it clears cd_running and raises cd_ended for PlatCd_TakeEnded to collect. The
// track, its position and cd_running are shared with that thread, so they change under the device
// lock or once the device is closed.
SDL_AudioDeviceID cd_dev;
bool cd_subsystem;
std::vector<uint8_t> cd_track;
uint32_t cd_pos;          // guarded by the device lock
bool cd_running;          // the track has not reached its end
std::atomic<bool> cd_ended;
uint8_t cd_silence;
SDL_AudioSpec cd_spec;

// SDL runs this with the device lock held and expects the whole buffer filled, so what the track
// cannot supply becomes silence. With 100 bytes left and len 256, it copies 100, fills 156 and
// flags the end.
void Cd_Callback(void *, Uint8 *stream, int len) {
    uint32_t left = cd_running ? (uint32_t)cd_track.size() - cd_pos : 0;
    uint32_t run = left < (uint32_t)len ? left : (uint32_t)len;
    if (run) memcpy(stream, cd_track.data() + cd_pos, run);
    memset(stream + run, cd_silence, (size_t)len - run);
    cd_pos += run;
    if (cd_running && cd_pos >= cd_track.size()) {
        cd_running = false;
        cd_ended.store(true);
    }
}

void Cd_CloseDevice(void) {
    if (cd_dev) SDL_CloseAudioDevice(cd_dev);
    cd_dev = 0;
}

}  // namespace

bool PlatCd_Open(void) {
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        cd_subsystem = true;
    }
    return true;
}

void PlatCd_Close(void) {
    // Closing the device first ends the callbacks, so the track can be cleared without the lock.
    Cd_CloseDevice();
    cd_track.clear();
    cd_running = false;
    if (cd_subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    cd_subsystem = false;
}

bool PlatCd_Play(const uint8_t *pcm, int bytes, int rate, int channels, int bits) {
    SDL_AudioSpec want = {};
    want.freq = rate;
    want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = (Uint8)channels;
    want.samples = 1024;
    want.callback = Cd_Callback;
    // the device is opened in the track's own format and SDL converts for the card
    if (!cd_dev || cd_spec.freq != want.freq || cd_spec.format != want.format || cd_spec.channels != want.channels) {
        Cd_CloseDevice();
        SDL_AudioSpec have = {};
        cd_dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!cd_dev) return false;
        cd_spec = want;
        cd_silence = have.silence;
    }
    SDL_LockAudioDevice(cd_dev);
    cd_track.assign(pcm, pcm + bytes);
    cd_pos = 0;
    cd_running = true;
    cd_ended.store(false);
    SDL_UnlockAudioDevice(cd_dev);
    // A newly opened device starts paused, so no callback runs before the track is in place.
    SDL_PauseAudioDevice(cd_dev, 0);
    return true;
}

void PlatCd_Stop(void) {
    if (!cd_dev) return;
    SDL_PauseAudioDevice(cd_dev, 1);
    SDL_LockAudioDevice(cd_dev);
    cd_running = false;
    cd_pos = 0;
    cd_track.clear();
    // A stopped track must not be reported as one that ended.
    cd_ended.store(false);
    SDL_UnlockAudioDevice(cd_dev);
}

void PlatCd_Pause(void) {
    if (cd_dev) SDL_PauseAudioDevice(cd_dev, 1);
}

bool PlatCd_Resume(void) {
    if (!cd_dev) return false;
    SDL_PauseAudioDevice(cd_dev, 0);
    return true;
}

// The exchange reads and clears in one step, so one end of play is reported once.
bool PlatCd_TakeEnded(void) { return cd_ended.exchange(false); }

uint32_t PlatCd_Position(void) {
    if (!cd_dev) return 0;
    SDL_LockAudioDevice(cd_dev);
    uint32_t pos = cd_pos;
    SDL_UnlockAudioDevice(cd_dev);
    return pos;
}

void PlatCd_Advance(uint32_t bytes) {
    if (!cd_dev) return;
    SDL_LockAudioDevice(cd_dev);
    uint32_t left = cd_running ? (uint32_t)cd_track.size() - cd_pos : 0;
    cd_pos += bytes < left ? bytes : left;
    if (cd_running && cd_pos >= cd_track.size()) {
        cd_running = false;
        cd_ended.store(true);
    }
    SDL_UnlockAudioDevice(cd_dev);
}
