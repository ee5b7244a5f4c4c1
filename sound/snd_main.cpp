// Sound channels and the sound interface: the known sounds, the ambient, dynamic and
// static channels, spatialization for the listener, and the sound console commands.
#include "sound/sound.h"

#include <cstring>

#include "client/client.h"
#include "client/input.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "render/model.h"

// Turns requests to play sounds into filled channels and refreshes those channels each frame
// before mixing. One array holds three ranges in order: ambient channels at the start, dynamic
// ones from FIRST_DYNAMIC_CHANNEL and static ones from FIRST_STATIC_CHANNEL up to total_channels.
// A name becomes an sfx_t through registration, a start call puts it on a channel with volumes and
// an end time, and S_UpdateFrame recomputes the volumes for the listener and calls S_MixUpdate.
// S_InitSystem comes first; without a started device the calls that start sounds return without
// effect.
cvar_t nosound = {"nosound", "0", 0, 0, 0, 0, nullptr};
cvar_t volume = {"volume", "0.7", 1, 0, 0, 0, nullptr};
cvar_t precache = {"precache", "1", 0, 0, 0, 0, nullptr};
cvar_t loadas8bit = {"loadas8bit", "0", 0, 0, 0, 0, nullptr};
cvar_t bgmvolume = {"bgmvolume", "1", 1, 0, 0, 0, nullptr};
cvar_t bgmbuffer = {"bgmbuffer", "4096", 0, 0, 0, 0, nullptr};
cvar_t ambient_level = {"ambient_level", "0.3", 0, 0, 0, 0, nullptr};
cvar_t ambient_fade = {"ambient_fade", "100", 0, 0, 0, 0, nullptr};
cvar_t snd_noextraupdate = {"snd_noextraupdate", "0", 0, 0, 0, 0, nullptr};
cvar_t snd_show = {"snd_show", "0", 0, 0, 0, 0, nullptr};
cvar_t snd_mixahead = {"_snd_mixahead", "0.1", 1, 0, 0, 0, nullptr};

channel_t channels[MAX_CHANNELS];
int total_channels;
// Points to the real or the simulated description and is null while no device is open, so readers
// must check it or snd_started.
dma_t *shm;
int snd_initialized;
int snd_started;
int snd_simulated;
vec3_t listener_origin, listener_forward, listener_right, listener_up;

static dma_t snd_device;       // what a real device opened
static dma_t *snd_sim_dma;     // the simulated device's description on the hunk
static sfx_t *known_sfx;
static int num_sfx;
static sfx_t *ambient_sfx[NUM_AMBIENTS];
static bool ambient_failed[NUM_AMBIENTS];   // data that did not load stays unasked until the next map
static float ambient_vol[NUM_AMBIENTS];     // the fade's exact level; the channel holds it truncated
static bool snd_ambient = true;
static int play_hash = 345;
static int playvol_hash = 543;

constexpr int MAX_PLAY_NAME = 250;   // a typed name and its ".wav" stay within a sound's name

// ---- the known sounds ----

static sfx_t *S_LookupName(const char *name) {
    for (int i = 0; i < num_sfx; i++)
        if (!strcmp(known_sfx[i].name, name)) return &known_sfx[i];
    return nullptr;
}

// The caller has checked that the table has room and the name fits. Entries are not removed one by
// one, so a returned pointer stays good until S_ResetHeapState drops the table.
static sfx_t *S_AddName(const char *name) {
    sfx_t *sfx = &known_sfx[num_sfx++];
    memset(sfx, 0, sizeof(*sfx));
    Str_CopyBounded(sfx->name, name, sizeof(sfx->name));
    return sfx;
}

sfx_t *S_FindName(const char *name) {
    if (!name) Sys_Fatal("S_FindName: NULL\n");
    if (strlen(name) > (size_t)MAX_SFX_NAME) Sys_Fatal("Sound name too long: %s", name);
    if (sfx_t *sfx = S_LookupName(name)) return sfx;
    if (num_sfx == MAX_SFX) Sys_Fatal("S_FindName: out of sfx_t");
    return S_AddName(name);
}

// Does the same lookup as S_FindName, but a bad name or a full table gives null instead of a fatal
// error, so names from a server take this path.
sfx_t *S_FindNameChecked(const char *name) {
    if (!name || !known_sfx) return nullptr;
    if (strlen(name) > (size_t)MAX_SFX_NAME) {
        Con_Message("Sound name too long: %.*s...\n", 64, name);
        return nullptr;
    }
    if (sfx_t *sfx = S_LookupName(name)) return sfx;
    if (num_sfx == MAX_SFX) {
        Con_Message("S_FindName: out of sfx_t: %s refused\n", name);
        return nullptr;
    }
    return S_AddName(name);
}

void S_TouchSfx(const char *name) {
    if (!snd_started) return;
    if (sfx_t *sfx = S_FindNameChecked(name)) Cache_Use(&sfx->cache);
}

// The find argument decides how a bad name is handled. With precache at 0 the data is loaded on
// first start instead. A failed load still returns the entry, so null means sound is off or the
// name was refused.
static sfx_t *S_Register(sfx_t *(*find)(const char *), const char *name) {
    if (!snd_started || nosound.value) return nullptr;
    sfx_t *sfx = find(name);
    if (sfx && precache.value) S_LoadSfx(sfx);
    return sfx;
}

sfx_t *S_RegisterSfx(const char *name) { return S_Register(S_FindName, name); }
sfx_t *S_RegisterServerSfx(const char *name) { return S_Register(S_FindNameChecked, name); }

void S_PrecacheOpen(void) {
    for (bool &failed : ambient_failed) failed = false;
}

void S_PrecacheClose(void) {}

// ---- channels ----

channel_t *S_AllocChannel(int entnum, int entchannel) {
    // Replaces a sound of the same entity and channel if there is one, otherwise takes the channel
    // with the least time left. With paintedtime 4000, an end of 5000 leaves 1000 and wins over an
    // end of 12000; a cleared channel has end 0 and so wins over both.
    int chosen = -1;
    int life_left = 0x7fffffff;
    for (int i = FIRST_DYNAMIC_CHANNEL; i < FIRST_STATIC_CHANNEL; i++) {
        channel_t *ch = &channels[i];
        // Channel 0 never matches an earlier sound, and -1 matches any channel of the entity. The
        // first match ends the search, even if another channel would finish sooner.
        if (entchannel != 0 && ch->entnum == entnum && (ch->entchannel == entchannel || entchannel == -1)) {
            chosen = i;
            break;
        }
        // other entities never cut off the player's own sounds
        if (ch->entnum == cl.viewentity && entnum != cl.viewentity && ch->sfx) continue;
        if (ch->end - paintedtime < life_left) {
            life_left = ch->end - paintedtime;
            chosen = i;
        }
    }
    // Reached when the player's sounds hold all dynamic channels and another entity asks; its
    // sound is dropped.
    if (chosen == -1) return nullptr;
    channels[chosen].sfx = nullptr;
    return &channels[chosen];
}

// Volume falls linearly with distance and is shifted between the ears by direction. For a master
// volume of 255, dist_mult 0.001 and a source 500 units straight to the right, dist is 0.5 and dot
// 1, giving about 255 right and 0 left. Beyond 1000 units the result is negative and is clamped to
// 0. The view entity's own sounds skip all this and play at full master volume.
void S_SpatializeChannel(channel_t *ch) {
    if (ch->entnum == cl.viewentity) {
        ch->leftvol = ch->master_vol;
        ch->rightvol = ch->master_vol;
        return;
    }
    vec3_t v;
    Vec_Subtract(ch->origin, listener_origin, v);
    float dist = Math_Normalize(v) * ch->dist_mult;
    float dot = Vec_Dot(listener_right, v);
    float rscale = 1, lscale = 1;
    if (shm && shm->channels != 1) {
        rscale = 1.0f + dot;
        lscale = 1.0f - dot;
    }
    ch->rightvol = COM_FloatToInt(ch->master_vol * ((1.0 - dist) * rscale));
    ch->leftvol = COM_FloatToInt(ch->master_vol * ((1.0 - dist) * lscale));
    if (ch->rightvol < 0) ch->rightvol = 0;
    if (ch->leftvol < 0) ch->leftvol = 0;
}

void S_StartSfx(int entity, int channel, sfx_t *sfx, const vec3_t origin, float fvol, float attenuation) {
    if (!snd_started || !sfx || nosound.value) return;
    channel_t *target = S_AllocChannel(entity, channel);
    if (!target) return;

    // From here the channel's old sound is gone. sfx stays null until the data is loaded, so an
    // early return below leaves the channel free.
    memset(target, 0, sizeof(*target));
    Vec_Copy(origin, target->origin);
    target->dist_mult = attenuation / 1000.0f;
    target->master_vol = COM_FloatToInt(fvol * 255.0);
    target->entnum = entity;
    target->entchannel = channel;
    S_SpatializeChannel(target);
    // An inaudible sound is dropped before its data is loaded; it does not start later if the
    // listener comes closer.
    if (!target->leftvol && !target->rightvol) return;

    sfxcache_t *sc = S_LoadSfx(sfx);
    if (!sc) return;
    target->sfx = sfx;
    target->pos = 0;
    target->end = paintedtime + sc->length;

    // Equal sounds started in one pass would only add up: start this one a little in.
    for (int i = FIRST_DYNAMIC_CHANNEL; i < FIRST_STATIC_CHANNEL; i++) {
        channel_t *check = &channels[i];
        if (check == target || check->sfx != sfx || check->pos != 0) continue;
        int range = (int)(0.1 * shm->speed);
        // At 22050 Hz range is 2205, so the skip is 0 to 2204 samples, under a tenth of a second.
        int skip = range > 0 ? COM_Random() % range : 0;
        // a skip is a count of samples, so it is bounded by the sound's length
        if (skip >= sc->length) skip = sc->length - 1;
        if (skip < 0) skip = 0;
        target->pos += skip;
        target->end -= skip;
        break;
    }
}

// Stops the first exact match only; 0 and -1 have no special meaning here, unlike in
// S_AllocChannel.
void S_StopEntitySfx(int entity, int channel) {
    if (!snd_started) return;
    for (int i = FIRST_DYNAMIC_CHANNEL; i < FIRST_STATIC_CHANNEL; i++) {
        if (channels[i].entnum == entity && channels[i].entchannel == channel) {
            channels[i].end = 0;
            channels[i].sfx = nullptr;
            return;
        }
    }
}

// Static channels are dropped too, so static sounds must be added again afterwards. Without clear,
// sound already mixed into the device buffer is left there.
void S_StopAllChannels(bool clear) {
    if (!snd_started) return;
    total_channels = FIRST_STATIC_CHANNEL;
    memset(channels, 0, sizeof(channels));
    for (float &level : ambient_vol) level = 0;   // ambient sounds fade in again
    if (clear) S_ClearBuffer();
}

// Volume is already on the 0 to 255 scale here, while S_StartSfx takes 0 to 1. Attenuation is
// divided by 64 first: 192 gives a dist_mult of 0.003, silent beyond about 333 units.
void S_AddStaticSfx(sfx_t *sfx, const vec3_t origin, float vol, float attenuation) {
    if (!sfx || !snd_started) return;
    if (total_channels == MAX_CHANNELS) {
        Con_Message("total_channels == MAX_CHANNELS\n");
        return;
    }
    channel_t *ss = &channels[total_channels++];
    sfxcache_t *sc = S_LoadSfx(sfx);
    if (!sc) return;
    if (sc->loopstart == -1) {
        Con_Message("Sound %s not looped\n", sfx->name);
        return;
    }
    ss->sfx = sfx;
    Vec_Copy(origin, ss->origin);
    ss->master_vol = COM_FloatToInt(vol);
    ss->dist_mult = (attenuation / 64.0f) / 1000.0f;
    ss->end = paintedtime + sc->length;
    S_SpatializeChannel(ss);
}

// ---- ambient sounds ----

void S_EnableAmbient(void) { snd_ambient = true; }
void S_DisableAmbient(void) { snd_ambient = false; }

// Fades each ambient channel towards the level stored in the listener's leaf. These channels have
// no position, so both ears get the same volume.
static void S_MixAmbientLevels(void) {
    if (!snd_ambient || !cl.worldmodel) return;
    leaf_t *leaf = Mod_PointInLeaf(listener_origin, cl.worldmodel);
    if (!leaf || !ambient_level.value) {
        for (int i = 0; i < NUM_AMBIENTS; i++) channels[i].sfx = nullptr;
        return;
    }
    for (int i = 0; i < NUM_AMBIENTS; i++) {
        channel_t *chan = &channels[i];
        sfx_t *sfx = ambient_failed[i] ? nullptr : ambient_sfx[i];
        if (sfx && chan->sfx != sfx) {
            sfxcache_t *sc = S_LoadSfx(sfx);
            if (!sc) {
                ambient_failed[i] = true;
                sfx = nullptr;
            } else {
                chan->pos = 0;
                chan->end = paintedtime + sc->length;
            }
        }
        chan->sfx = sfx;

        float target = ambient_level.value * leaf->ambient_sound_level[i];
        // Faint levels count as silence: with ambient_level 0.3, a leaf level of 26 gives 7.8 and
        // becomes 0, while 27 gives 8.1 and is kept.
        if (target < 8) target = 0;
        // The level moves by ambient_fade per second at any frame rate: the fraction
        // of a step is kept, so short frames still fade.
        float step = (float)(host_frame_seconds * ambient_fade.value);
        if (ambient_vol[i] < target) {
            ambient_vol[i] += step;
            // The clamp keeps a large step from passing the target and swinging around it.
            if (ambient_vol[i] > target) ambient_vol[i] = target;
        } else if (ambient_vol[i] > target) {
            ambient_vol[i] -= step;
            if (ambient_vol[i] < target) ambient_vol[i] = target;
        }
        chan->master_vol = COM_FloatToInt(ambient_vol[i]);
        chan->leftvol = chan->rightvol = chan->master_vol;
    }
}

// ---- the frame ----

void S_UpdateFrame(const vec3_t origin, const vec3_t forward, const vec3_t right, const vec3_t up) {
    if (!snd_started || snd_blocked) return;
    Vec_Copy(origin, listener_origin);
    Vec_Copy(forward, listener_forward);
    Vec_Copy(right, listener_right);
    Vec_Copy(up, listener_up);

    S_MixAmbientLevels();

    for (int i = FIRST_DYNAMIC_CHANNEL; i < total_channels; i++) {
        channel_t *ch = &channels[i];
        if (!ch->sfx) continue;
        S_SpatializeChannel(ch);
        if (i < FIRST_STATIC_CHANNEL || (!ch->leftvol && !ch->rightvol)) continue;
        // one mixed channel per static sound: the first one carries them all
        for (int j = FIRST_STATIC_CHANNEL; j < i; j++) {
            if (channels[j].sfx != ch->sfx) continue;
            channels[j].leftvol += ch->leftvol;
            channels[j].rightvol += ch->rightvol;
            ch->leftvol = ch->rightvol = 0;
            break;
        }
    }

    if (snd_show.value) {
        int total = 0;
        for (int i = 0; i < total_channels; i++)
            if (channels[i].sfx && (channels[i].leftvol || channels[i].rightvol)) total++;
        Con_Message("----(%i)----\n", total);
    }
    S_MixUpdate();
}

void S_UpdateExtraMix(void) {
    // Mouse input is gathered even when the extra mix is switched off.
    IN_AccumulateMouse();
    if (snd_noextraupdate.value) return;
    S_MixUpdate();
}

void S_LocalSound(const char *name) {
    if (nosound.value || !snd_started) return;
    sfx_t *sfx = S_RegisterSfx(name);
    if (!sfx) {
        Con_Message("S_LocalSound: can't cache %s\n", name);
        return;
    }
    // Playing as the view entity gives full volume wherever the listener is; channel -1 lets it
    // replace a sound the player already has going.
    S_StartSfx(cl.viewentity, -1, sfx, vec3_origin, 1, 1);
}

// ---- the device ----

void S_StartDevice(void) {
    if (!snd_initialized) return;
    if (snd_simulated) {
        // On the first start this is still null; S_InitSystem allocates the description afterwards
        // and sets shm itself.
        shm = snd_sim_dma;
        snd_started = 1;
        return;
    }
    memset(&snd_device, 0, sizeof(snd_device));
    snd_started = SNDDMA_Open(&snd_device) ? 1 : 0;
    shm = snd_started ? &snd_device : nullptr;
}

void S_ShutdownDevice(void) {
    if (!snd_started) return;
    shm = nullptr;
    snd_started = 0;
    if (!snd_simulated) SNDDMA_Close();
}

void S_ClearBuffer(void) {
    if (!snd_started || !shm || !shm->buffer) return;
    int fill = shm->samplebits == 8 ? 0x80 : 0;
    SNDDMA_LockBuffer();
    memset(shm->buffer, fill, (size_t)shm->samples * (size_t)(shm->samplebits / 8));
    SNDDMA_UnlockBuffer();
}

// ---- commands ----

static void S_PlayNamed(const char *arg, int *hash, float vol) {
    if (strlen(arg) > (size_t)MAX_PLAY_NAME) {
        Con_Message("Sound name too long: %.*s...\n", 64, arg);
        return;
    }
    char name[MAX_SFX_NAME + 1];
    Str_CopyBounded(name, arg, sizeof(name));
    if (!strchr(name, '.')) Str_Append(name, ".wav");
    sfx_t *sfx = S_RegisterSfx(name);
    // Channel 0 never replaces a sound by match, so several names on one line can play together. A
    // null sfx is ignored by S_StartSfx.
    S_StartSfx((*hash)++, 0, sfx, listener_origin, vol, 1.0f);
}

static void S_Play_f(void) {
    for (int i = 1; i < Cmd_ArgCount(); i++) S_PlayNamed(Cmd_ArgAt(i), &play_hash, 1.0f);
}

static void S_PlayVol_f(void) {
    // Names and volumes come in pairs; a last name without a volume is ignored.
    for (int i = 1; i + 1 < Cmd_ArgCount(); i += 2)
        S_PlayNamed(Cmd_ArgAt(i), &playvol_hash, (float)Str_ToFloat(Cmd_ArgAt(i + 1)));
}

static void S_StopSound_f(void) { S_StopAllChannels(true); }

static void S_SoundList_f(void) {
    int total = 0;
    for (int i = 0; i < num_sfx; i++) {
        // Reads the cache pointer directly instead of loading, so listing brings in no data and
        // shows just what is resident.
        sfxcache_t *sc = (sfxcache_t *)known_sfx[i].cache.data;
        if (!sc) continue;
        int size = sc->length * sc->width * (sc->stereo + 1);
        total += size;
        Con_Message("%c(%2db) %6i : %s\n", sc->loopstart >= 0 ? 'L' : ' ', sc->width * 8, size, known_sfx[i].name);
    }
    Con_Message("Total resident: %i\n", total);
}

static void S_SoundInfo_f(void) {
    if (!snd_started || !shm) {
        Con_Message("sound system not started\n");
        return;
    }
    Con_Message("%5d stereo\n", shm->channels - 1);
    Con_Message("%5d samples\n", shm->samples);
    Con_Message("%5d samplepos\n", shm->samplepos);
    Con_Message("%5d samplebits\n", shm->samplebits);
    Con_Message("%5d submission_chunk\n", shm->submission_chunk);
    Con_Message("%5d speed\n", shm->speed);
    Con_Message("0x%x dma buffer\n", (unsigned)(uintptr_t)shm->buffer);
    Con_Message("%5d total_channels\n", total_channels);
}

// ---- start-up ----

void S_ResetHeapState(void) {
    // Must come first: it needs snd_started and snd_simulated as they were to decide whether a
    // real device has to be closed. The table pointers are then dropped without freeing, as their
    // memory belongs to the hunk.
    S_ShutdownDevice();
    memset(channels, 0, sizeof(channels));
    total_channels = 0;
    known_sfx = nullptr;
    num_sfx = 0;
    snd_sim_dma = nullptr;
    shm = nullptr;
    snd_initialized = 0;
    snd_simulated = 0;
    for (sfx_t *&sfx : ambient_sfx) sfx = nullptr;
}

void S_InitSystem(void) {
    Con_Message("\nSound Initialization\n");
    // Leaving here keeps snd_initialized at 0, so S_StartDevice refuses and the sound commands are
    // not registered.
    if (COM_ArgIndex("-nosound")) return;
    if (COM_ArgIndex("-simsound")) snd_simulated = 1;

    Cmd_AddCommand("play", S_Play_f);
    Cmd_AddCommand("playvol", S_PlayVol_f);
    Cmd_AddCommand("stopsound", S_StopSound_f);
    Cmd_AddCommand("soundlist", S_SoundList_f);
    Cmd_AddCommand("soundinfo", S_SoundInfo_f);

    Cvar_RegisterVariable(&nosound);
    Cvar_RegisterVariable(&volume);
    Cvar_RegisterVariable(&precache);
    Cvar_RegisterVariable(&loadas8bit);
    Cvar_RegisterVariable(&bgmvolume);
    Cvar_RegisterVariable(&bgmbuffer);
    Cvar_RegisterVariable(&ambient_level);
    Cvar_RegisterVariable(&ambient_fade);
    Cvar_RegisterVariable(&snd_noextraupdate);
    Cvar_RegisterVariable(&snd_show);
    Cvar_RegisterVariable(&snd_mixahead);

    if (host_params.memsize < 0x800000) {
        Cvar_Set("loadas8bit", "1");
        Con_Message("loading all sounds as 8bit\n");
    }

    snd_initialized = 1;
    S_StartDevice();
    S_BuildScaleTable();

    known_sfx = (sfx_t *)Hunk_AllocName(MAX_SFX * sizeof(sfx_t), "sfx_t");
    num_sfx = 0;

    if (snd_simulated) {
        dma_t *d = (dma_t *)Hunk_AllocName(sizeof(dma_t), "shm");
        d->channels = 2;
        d->samplebits = 16;
        d->speed = 22050;
        d->samples = SIM_SAMPLES;
        d->samplepos = 0;
        d->submission_chunk = 1;
        d->buffer = (byte *)Hunk_AllocName(SIM_BUFFER_BYTES, "shmbuf");
        snd_sim_dma = shm = d;
    }

    // only a started device has a rate to report
    if (snd_started) Con_Message("Sound sampling rate: %i\n", shm->speed);

    // The index matches the leaf's ambient_sound_level. Registration needs the table allocated
    // above and a started device; otherwise these stay null and S_MixAmbientLevels gives the
    // channels no sound.
    ambient_sfx[0] = S_RegisterSfx("ambience/water1.wav");
    ambient_sfx[1] = S_RegisterSfx("ambience/wind2.wav");
    // Besides clearing the buffer, this moves total_channels up to the static range. Left at 0,
    // S_UpdateFrame would visit no channels and S_AddStaticSfx would hand out ambient ones.
    S_StopAllChannels(true);
}
