// Sound and CD audio: the known sounds and their cached samples, the channel table,
// the mixer's device description, and the entry points the host and client reach.
#pragma once

#include "core/common.h"
#include "core/zone.h"

constexpr int MAX_SFX = 4096;
constexpr int MAX_SFX_NAME = 254;           // characters of a sound's name
constexpr int NUM_AMBIENTS = 4;
constexpr int MAX_DYNAMIC_CHANNELS = 128;
constexpr int MAX_CHANNELS = 516;
constexpr int FIRST_DYNAMIC_CHANNEL = NUM_AMBIENTS;                          // 4
constexpr int FIRST_STATIC_CHANNEL = NUM_AMBIENTS + MAX_DYNAMIC_CHANNELS;   // 132
constexpr int PAINTBUFFER_SIZE = 2048;       // stereo pairs of one mixing pass
constexpr int SIM_SAMPLES = 32768;           // the simulated device's ring, in mono samples
constexpr int SIM_BUFFER_BYTES = 0x10000;

struct sfx_t {
    char name[MAX_SFX_NAME + 2];
    cacheuser_t cache;   // the sfxcache_t when loaded
};

// A loaded sound: this header, then length samples of `width` bytes (signed 8-bit, or
// signed 16-bit in the machine's order, which is little-endian here).
struct sfxcache_t {
    int32_t length;
    int32_t loopstart;   // -1: no loop
    int32_t speed;
    int32_t width;
    int32_t stereo;
    int32_t pad;
};
static_assert(sizeof(sfxcache_t) == 24);
inline byte *Snd_CacheData(sfxcache_t *sc) { return (byte *)sc + sizeof(sfxcache_t); }

struct wavinfo_t {
    int32_t rate;
    int32_t width;
    int32_t channels;
    int32_t loopstart;
    int32_t samples;
    int32_t dataofs;
};

struct channel_t {
    sfx_t *sfx;         // null: free
    int32_t leftvol;    // 0-255 after spatialization (merged statics may sum above)
    int32_t rightvol;
    int32_t end;        // paint time at which the sound ends or loops
    int32_t pos;        // next sample of the sound to mix
    int32_t entnum;
    int32_t entchannel;
    vec3_t origin;
    float dist_mult;
    int32_t master_vol;
};

// The output ring the mixer writes into.
struct dma_t {
    int32_t channels;
    int32_t samples;            // ring size in mono samples, a power of two
    int32_t submission_chunk;
    int32_t samplepos;
    int32_t samplebits;
    int32_t speed;
    byte *buffer;
};

struct cvar_t;
extern cvar_t nosound, volume, precache, loadas8bit, bgmvolume, bgmbuffer, ambient_level, ambient_fade,
    snd_noextraupdate, snd_show, snd_mixahead;

extern channel_t channels[MAX_CHANNELS];
extern int total_channels;
extern dma_t *shm;               // null while no device is started
extern int snd_initialized;
extern int snd_started;
extern int snd_simulated;
extern int snd_blocked;
extern int paintedtime;
extern int soundtime;
extern vec3_t listener_origin, listener_forward, listener_right, listener_up;

// Tests drive the simulated device's play position (mono samples) through this; without
// it the position follows the real clock.
extern int (*snd_simpos_hook)(void);

// ---- channels and the interface ----
void S_InitSystem(void);
void S_ResetHeapState(void);   // forgets the known sounds (an entry of Host_ResetHeapState)
void S_StartDevice(void);
void S_ShutdownDevice(void);
sfx_t *S_FindName(const char *name);
// For names a server sends: null with a message instead of a fatal error.
sfx_t *S_FindNameChecked(const char *name);
void S_TouchSfx(const char *name);
sfx_t *S_RegisterSfx(const char *name);
// The client's registration of a server's precache name (refused, not fatal).
sfx_t *S_RegisterServerSfx(const char *name);
void S_PrecacheOpen(void);
void S_PrecacheClose(void);
void S_StartSfx(int entity, int channel, sfx_t *sfx, const vec3_t origin, float volume, float attenuation);
void S_StopEntitySfx(int entity, int channel);
void S_StopAllChannels(bool clear);
void S_ClearBuffer(void);
void S_AddStaticSfx(sfx_t *sfx, const vec3_t origin, float volume, float attenuation);
void S_UpdateFrame(const vec3_t origin, const vec3_t forward, const vec3_t right, const vec3_t up);
void S_UpdateExtraMix(void);
void S_LocalSound(const char *name);
void S_EnableAmbient(void);
void S_DisableAmbient(void);
channel_t *S_AllocChannel(int entnum, int entchannel);
void S_SpatializeChannel(channel_t *ch);

// ---- WAV loading and the cache ----
sfxcache_t *S_LoadSfx(sfx_t *s);
wavinfo_t Wav_ReadInfo(const char *name, const byte *data, int length);
void Wav_ListChunks(const byte *data, int length);
void S_ConvertSfxRate(sfxcache_t *sc, int inrate, int inwidth, const byte *data);

// ---- the mixer ----
void S_BuildScaleTable(void);
void S_MixUpdate(void);
void S_MixChannels(int endtime);
void S_MixChannel8(channel_t *ch, sfxcache_t *sc, int count, int offset);
void S_MixChannel16(channel_t *ch, sfxcache_t *sc, int count, int offset);
void S_TransferPaintBuffer(int endtime);

// ---- output devices ----
bool SNDDMA_Open(dma_t *dma);
int SNDDMA_ReadPos(void);
void SNDDMA_SubmitBlocks(void);
void SNDDMA_Close(void);
bool SNDDMA_DeviceLost(void);   // the output went away: restart it
void SNDDMA_LockBuffer(void);     // the ring is written only while the device does not read it
void SNDDMA_UnlockBuffer(void);
void S_BlockOutput(void);
void S_UnblockOutput(void);

// ---- CD audio from track files ----
void CDAudio_Init(void);
void CDAudio_PlayTrack(int track, bool looping);
void CDAudio_StopTrack(void);
void CDAudio_PauseTrack(void);
void CDAudio_ResumeTrack(void);
int CDAudio_OnMciNotify(int type, uint32_t device);
void CDAudio_Frame(void);
void CDAudio_Shutdown(void);
