// WAV loading and the sound cache: the RIFF chunk walk over an untrusted file, and the
// conversion of its samples to the output rate and width in a purgeable cache block.
#include "sound/sound.h"

#include <cstring>

#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/sys.h"

constexpr int WAV_MIN_RATE = 1000;
constexpr int WAV_MAX_RATE = 192000;
constexpr int64_t MAX_SFX_BYTES = 0x2000000;   // a converted sound larger than this is refused

// The walk keeps every offset in 64 bits: chunk lengths up to 2^31 cannot wrap.
struct wavwalk_t {
    const byte *data;
    int64_t length;
    int64_t area;      // start of the chunk area searched
    int64_t next;      // start of the next chunk
    int64_t chunk;     // the found chunk's start; -1 when not found
    int64_t chunk_len;
};

static bool Wav_SeekNextChunk(wavwalk_t *w, const char *tag) {
    for (;;) {
        // a chunk needs its tag and length present
        if (w->next < 0 || w->next + 8 > w->length) {
            w->chunk = -1;
            return false;
        }
        int64_t start = w->next;
        int32_t len = LE_Long(w->data + start + 4);
        if (len < 0) {
            w->chunk = -1;
            return false;
        }
        w->next = start + 8 + (((int64_t)len + 1) & ~(int64_t)1);
        if (!memcmp(w->data + start, tag, 4)) {
            w->chunk = start;
            w->chunk_len = len;
            return true;
        }
    }
}

static bool Wav_SeekChunk(wavwalk_t *w, const char *tag) {
    w->next = w->area;
    return Wav_SeekNextChunk(w, tag);
}

// The bytes at offset within the found chunk (its 8 header bytes included), or null
// when the chunk or the file ends first.
static const byte *Wav_Field(const wavwalk_t *w, int64_t offset, int64_t size) {
    if (w->chunk < 0 || offset + size > w->chunk_len + 8) return nullptr;
    if (w->chunk + offset + size > w->length) return nullptr;
    return w->data + w->chunk + offset;
}

void Wav_ListChunks(const byte *data, int length) {
    wavwalk_t w = {data, length, 12, 12, -1, 0};
    while (w.next >= 0 && w.next + 8 <= w.length) {
        int64_t start = w.next;
        char tag[5] = {};
        memcpy(tag, data + start, 4);
        int32_t len = LE_Long(data + start + 4);
        Con_Message("0x%llx : %s (%d)\n", (unsigned long long)start, tag, len);
        if (len < 0) break;
        w.next = start + 8 + (((int64_t)len + 1) & ~(int64_t)1);
    }
}

wavinfo_t Wav_ReadInfo(const char *name, const byte *data, int length) {
    wavinfo_t info = {};
    if (!data || length <= 0) return info;
    wavwalk_t w = {data, length, 0, 0, -1, 0};

    const byte *wave = Wav_SeekChunk(&w, "RIFF") ? Wav_Field(&w, 8, 4) : nullptr;
    if (!wave || memcmp(wave, "WAVE", 4)) {
        Con_Message("Missing RIFF/WAVE chunks\n");
        return info;
    }
    w.area = w.chunk + 12;

    const byte *fmt = Wav_SeekChunk(&w, "fmt ") ? Wav_Field(&w, 8, 16) : nullptr;
    if (!fmt) {
        Con_Message("Missing fmt chunk\n");
        return info;
    }
    if (LE_Short(fmt) != 1) {
        Con_Message("Microsoft PCM format only\n");
        return info;
    }
    int channels = LE_Short(fmt + 2);
    int rate = LE_Long(fmt + 4);
    int bits = LE_Short(fmt + 14);
    int width = bits / 8;
    if (width != 1 && width != 2) {
        Con_Message("%s has %d bits per sample: only 8 and 16 are played\n", name, bits);
        return info;
    }

    int64_t loopstart = -1, loopsamples = -1;
    if (Wav_SeekChunk(&w, "cue ")) {
        if (const byte *cue = Wav_Field(&w, 32, 4)) {
            loopstart = LE_Long(cue);
            if (Wav_SeekNextChunk(&w, "LIST")) {
                const byte *mark = Wav_Field(&w, 28, 4);
                const byte *len = Wav_Field(&w, 24, 4);
                if (mark && len && !memcmp(mark, "mark", 4)) loopsamples = loopstart + LE_Long(len);
            }
        }
    }

    if (!Wav_SeekChunk(&w, "data")) {
        Con_Message("Missing data chunk\n");
        return info;
    }
    // a length beyond the file is cut to the bytes that are there
    int64_t present = w.length - (w.chunk + 8);
    int64_t bytes = w.chunk_len < present ? w.chunk_len : present;
    int64_t filesamples = bytes / width;
    int64_t samples = filesamples;
    if (loopsamples >= 0) {
        if (loopsamples > filesamples) Sys_Fatal("Sound %s has a bad loop length", name);
        samples = loopsamples;
    }

    info.rate = rate;
    info.width = width;
    info.channels = channels;
    info.loopstart = (int32_t)loopstart;
    info.samples = (int32_t)samples;
    info.dataofs = (int32_t)(w.chunk + 8);
    return info;
}

void S_ConvertSfxRate(sfxcache_t *sc, int inrate, int inwidth, const byte *data) {
    int insamples = sc->length;
    float stepscale = (float)inrate / shm->speed;
    int outcount = COM_FloatToInt(sc->length / stepscale);
    sc->length = outcount;
    if (sc->loopstart != -1) sc->loopstart = COM_FloatToInt(sc->loopstart / stepscale);
    sc->speed = shm->speed;
    sc->width = loadas8bit.value ? 1 : inwidth;
    sc->stereo = 0;

    byte *out = Snd_CacheData(sc);
    if (stepscale == 1 && inwidth == 1 && sc->width == 1) {
        for (int i = 0; i < outcount; i++) out[i] = (byte)((int)data[i] - 128);
        return;
    }
    // 8.8 fixed point, point sampled; the position is 64-bit for long sounds
    int64_t fracstep = (int64_t)(stepscale * 256);
    int64_t samplefrac = 0;
    for (int i = 0; i < outcount; i++) {
        int64_t src = samplefrac >> 8;
        if (src >= insamples) src = insamples - 1;
        samplefrac += fracstep;
        int sample = inwidth == 2 ? LE_Short(data + src * 2) : ((int)data[src] - 128) * 256;
        if (sc->width == 2)
            ((int16_t *)out)[i] = (int16_t)sample;
        else
            ((signed char *)out)[i] = (signed char)(sample >> 8);
    }
}

sfxcache_t *S_LoadSfx(sfx_t *s) {
    if (s->cache.data) return (sfxcache_t *)Cache_Use(&s->cache);
    if (!shm) return nullptr;

    char path[MAX_SFX_NAME + 8];
    snprintf(path, sizeof(path), "sound/%s", s->name);
    byte stackbuf[1024];
    byte *data = COM_LoadIntoBuffer(path, stackbuf, sizeof(stackbuf));
    if (!data) {
        Con_Message("Couldn't load %s\n", path);
        return nullptr;
    }
    wavinfo_t info = Wav_ReadInfo(s->name, data, com_filesize);
    if (!info.channels) return nullptr;
    if (info.channels != 1) {
        Con_Message("%s is a stereo sample\n", s->name);
        return nullptr;
    }
    if (info.rate < WAV_MIN_RATE || info.rate > WAV_MAX_RATE) {
        Con_Message("%s has a rate of %d Hz: only %d to %d are played\n", s->name, info.rate, WAV_MIN_RATE,
                    WAV_MAX_RATE);
        return nullptr;
    }

    float stepscale = (float)info.rate / shm->speed;
    int64_t len = (int64_t)(info.samples / stepscale) * info.width * info.channels;
    if (len > MAX_SFX_BYTES) {
        Con_Message("%s is too long to play\n", s->name);
        return nullptr;
    }
    sfxcache_t *sc = (sfxcache_t *)Cache_Alloc(&s->cache, (int)len + (int)sizeof(sfxcache_t), s->name);
    if (!sc) return nullptr;
    sc->length = info.samples;
    sc->loopstart = info.loopstart;
    sc->speed = info.rate;
    sc->width = info.width;
    sc->stereo = info.channels;
    S_ConvertSfxRate(sc, info.rate, info.width, data + info.dataofs);

    // a loop must start inside the sound, or the mixer could not advance through it
    if (sc->loopstart != -1 && (sc->loopstart < 0 || sc->loopstart >= sc->length)) {
        Con_Message("%s: loop start outside the sound, played once\n", s->name);
        sc->loopstart = -1;
    }
    return sc;
}
