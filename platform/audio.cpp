// Audio output on SDL2: the ring role (SDL's callback copies from our ring and advances
// an atomic cursor, touching nothing else) and the queue role (blocks queued ahead).
#include "platform/audio.h"

#include <SDL.h>

#include <atomic>
#include <cstring>

#include "platform/sys.h"

// Plays sound through one SDL device, opened in one of two roles. In the ring role SDL's audio
// thread calls Audio_RingCallback, which copies from the caller's ring and publishes its progress
// in audio_cursor for the mixer to read. In the queue role no callback is set and the caller
// pushes blocks with PlatAudio_QueueBlock. PlatAudio_Open closes whatever was open before, and
// most other calls do nothing while no device is open.
int plat_audio_refuse;
int plat_audio_busy;

namespace {

SDL_AudioDeviceID audio_dev;
bool audio_subsystem;
// Keeps its last value after a close, so it only means something while audio_dev is nonzero.
audio_role_e audio_role;
uint8_t *audio_ring;
uint32_t audio_ring_bytes;
std::atomic<uint32_t> audio_cursor;
uint64_t audio_queued;
char audio_error[256];

void Audio_RingCallback(void *, Uint8 *stream, int len) {
    uint32_t cursor = audio_cursor.load(std::memory_order_relaxed);
    while (len > 0) {
        // The mask works as a modulo because the ring size is a power of two, and it stays right
        // when the cursor wraps at 2^32. With a 65536-byte ring, cursor 65000 and len 1024, the
        // first run is 536 bytes and the second takes 488 from the ring's start.
        uint32_t pos = cursor & (audio_ring_bytes - 1);
        uint32_t run = audio_ring_bytes - pos;
        if (run > (uint32_t)len) run = (uint32_t)len;
        memcpy(stream, audio_ring + pos, run);
        stream += run;
        len -= (int)run;
        cursor += run;
    }
    // Release pairs with the acquire in PlatAudio_RingCursor; only this callback moves the cursor
    // during play.
    audio_cursor.store(cursor, std::memory_order_release);
}

void Audio_SetError(const char *what) { snprintf(audio_error, sizeof(audio_error), "%s: %s", what, SDL_GetError()); }

}  // namespace

audio_open_e PlatAudio_Open(audio_role_e role, audio_format_t *format, uint8_t *ring, int ring_bytes) {
    PlatAudio_Close();
    audio_error[0] = 0;
    int bit = role == audio_role_e::Ring ? 1 : 2;
    if ((plat_audio_refuse | plat_audio_busy) & bit) {
        snprintf(audio_error, sizeof(audio_error), "refused for a test");
        return plat_audio_busy & bit ? audio_open_e::Busy : audio_open_e::Failed;
    }
    // Recorded in audio_subsystem so that PlatAudio_Close shuts down only what was started here.
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            Audio_SetError("SDL_InitSubSystem");
            return audio_open_e::Failed;
        }
        audio_subsystem = true;
    }

    SDL_AudioSpec want = {}, have = {};
    want.freq = format->speed;
    want.format = format->bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = (Uint8)format->channels;
    want.samples = 512;   // the play position moves in steps well below the mix-ahead
    // The ring must be in place before the device exists, as the callback reads these fields. The
    // queue role leaves the callback null, which SDL requires for queued audio.
    if (role == audio_role_e::Ring) {
        audio_ring = ring;
        audio_ring_bytes = (uint32_t)ring_bytes;
        audio_cursor.store(0);
        want.callback = Audio_RingCallback;
    }
    // Allowing no changes makes SDL convert internally, so the ring or blocks keep the requested
    // format.
    audio_dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!audio_dev) {
        Audio_SetError("SDL_OpenAudioDevice");
        // The error text is saved first and survives the close, so it can still be searched below.
        PlatAudio_Close();
        // the system's text for an output another program holds open
        return strstr(audio_error, "busy") ? audio_open_e::Busy : audio_open_e::Failed;
    }
    audio_role = role;
    audio_queued = 0;
    // SDL opens devices paused; this starts playback.
    SDL_PauseAudioDevice(audio_dev, 0);
    return audio_open_e::Opened;
}

bool PlatAudio_AskRetry(const char *caption, const char *text) {
    if (!Plat_HaveRealDisplay()) return false;
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Retry"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Cancel"},
    };
    SDL_MessageBoxData data = {};
    data.flags = SDL_MESSAGEBOX_WARNING;
    data.title = caption;
    data.message = text;
    data.numbuttons = 2;
    data.buttons = buttons;
    int chosen = 0;
    if (SDL_ShowMessageBox(&data, &chosen) != 0) return false;
    // Closing the box without a button doesn't give 1 either, so it counts as Cancel.
    return chosen == 1;
}

void PlatAudio_Close(void) {
    // The device goes first: once it is closed the callback no longer runs and the ring pointer
    // can be dropped.
    if (audio_dev) {
        SDL_CloseAudioDevice(audio_dev);
        audio_dev = 0;
    }
    if (audio_subsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audio_subsystem = false;
    }
    audio_ring = nullptr;
    audio_ring_bytes = 0;
}

uint32_t PlatAudio_RingCursor(void) { return audio_cursor.load(std::memory_order_acquire); }

bool PlatAudio_QueueBlock(const uint8_t *data, int bytes) {
    if (!audio_dev || audio_role != audio_role_e::Queue) return false;
    if (SDL_QueueAudio(audio_dev, data, (Uint32)bytes) != 0) return false;
    // Counted only after SDL has accepted the block, which it copies, so the caller may reuse
    // data.
    audio_queued += (uint64_t)bytes;
    return true;
}

uint64_t PlatAudio_QueuedTotal(void) { return audio_queued; }

uint32_t PlatAudio_QueuedPending(void) { return audio_dev ? SDL_GetQueuedAudioSize(audio_dev) : 0; }

// The queued total is not lowered, so total minus pending then counts the discarded bytes as
// played.
void PlatAudio_ClearQueue(void) {
    if (audio_dev && audio_role == audio_role_e::Queue) SDL_ClearQueuedAudio(audio_dev);
}

void PlatAudio_Pause(bool paused) {
    if (audio_dev) SDL_PauseAudioDevice(audio_dev, paused ? 1 : 0);
}

bool PlatAudio_Lost(void) { return audio_dev && SDL_GetAudioDeviceStatus(audio_dev) == SDL_AUDIO_STOPPED; }

void PlatAudio_Lock(void) {
    if (audio_dev && audio_role == audio_role_e::Ring) SDL_LockAudioDevice(audio_dev);
}

void PlatAudio_Unlock(void) {
    if (audio_dev && audio_role == audio_role_e::Ring) SDL_UnlockAudioDevice(audio_dev);
}

const char *PlatAudio_Error(void) { return audio_error; }
