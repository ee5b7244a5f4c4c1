// The mixer: sums the audible channels into a paint buffer a little ahead of the play
// position, then scales, clamps and writes it into the device's ring. Allocates nothing.
#include "sound/sound.h"

#include <cstring>

#include "core/cvar.h"

// Turns the sounds playing on the channels into device output, one bounded pass at a time.
// S_MixUpdate works out how far the device has played and sets a target time; S_MixChannels then
// sums channels into paintbuffer, and S_TransferPaintBuffer copies each pass to the ring. The
// parts share paintedtime, the time that entry 0 of paintbuffer stands for. S_BuildScaleTable has
// to run before 8-bit sounds are mixed, since the zeroed table would make them silent.
struct samplepair_t {
    int32_t left;
    int32_t right;
};

int paintedtime;
int soundtime;
static samplepair_t paintbuffer[PAINTBUFFER_SIZE];
static int32_t snd_scaletable[32][256];
static int snd_buffers;      // times the ring wrapped
static int snd_oldsamplepos;

// A row covers eight volume steps and a column is the raw sample byte read as signed: volume 255
// uses row 31, where byte 0xFF (-1) gives -248.
void S_BuildScaleTable(void) {
    for (int v = 0; v < 32; v++)
        for (int b = 0; b < 256; b++) snd_scaletable[v][b] = v * 8 * (signed char)b;
}

// A position lower than the last one counts as one wrap, so this must run at least once per turn
// of the ring. With 32768 mono samples in stereo, 2 wraps and position 1000 give 2 * 16384 + 500 =
// 33268.
static void S_AdvanceSoundTime(void) {
    int fullsamples = shm->samples / shm->channels;
    int samplepos = SNDDMA_ReadPos();
    if (samplepos < snd_oldsamplepos) {
        snd_buffers++;
        // restart the counters long before they could overflow
        if (paintedtime > 0x40000000) {
            // Channel ends are absolute paint times, so the channels are stopped when the clock
            // jumps back.
            snd_buffers = 0;
            paintedtime = fullsamples;
            S_StopAllChannels(true);
        }
    }
    snd_oldsamplepos = samplepos;
    soundtime = snd_buffers * fullsamples + samplepos / shm->channels;
}

void S_MixUpdate(void) {
    if (!snd_started || snd_blocked || !shm) return;
    if (SNDDMA_DeviceLost()) {
        S_ShutdownDevice();
        S_StartDevice();
        return;
    }
    S_AdvanceSoundTime();
    if (paintedtime < soundtime) paintedtime = soundtime;   // what was due is lost

    int ring = shm->samples >> (shm->channels - 1);
    double ahead = snd_mixahead.value * shm->speed;
    // Mixing more than one ring ahead would overwrite sound not yet played. The limit is tested as
    // a double, so a huge setting never reaches the int cast.
    int endtime = soundtime + (ahead >= ring ? ring : ahead > 0 ? (int)ahead : 0);
    S_MixChannels(endtime);
    SNDDMA_SubmitBlocks();
}

void S_MixChannel8(channel_t *ch, sfxcache_t *sc, int count, int offset) {
    int lv = ch->leftvol > 255 ? 255 : ch->leftvol;
    int rv = ch->rightvol > 255 ? 255 : ch->rightvol;
    const int32_t *lscale = snd_scaletable[lv >> 3];
    const int32_t *rscale = snd_scaletable[rv >> 3];
    // The samples stay unsigned bytes here because they index the table's columns.
    const byte *sfx = Snd_CacheData(sc) + ch->pos;
    samplepair_t *out = paintbuffer + offset;
    for (int i = 0; i < count; i++) {
        out[i].left += lscale[sfx[i]];
        out[i].right += rscale[sfx[i]];
    }
    ch->pos += count;
}

void S_MixChannel16(channel_t *ch, sfxcache_t *sc, int count, int offset) {
    // merged static channels may sum far above 255: the products are 64-bit
    int64_t lv = ch->leftvol, rv = ch->rightvol;
    // The cast comes before the addition because pos counts samples, not bytes.
    const int16_t *sfx = (const int16_t *)Snd_CacheData(sc) + ch->pos;
    samplepair_t *out = paintbuffer + offset;
    for (int i = 0; i < count; i++) {
        out[i].left += (int32_t)((lv * sfx[i]) >> 8);
        out[i].right += (int32_t)((rv * sfx[i]) >> 8);
    }
    ch->pos += count;
}

void S_MixChannels(int endtime) {
    while (paintedtime < endtime) {
        int end = endtime - paintedtime > PAINTBUFFER_SIZE ? paintedtime + PAINTBUFFER_SIZE : endtime;
        memset(paintbuffer, 0, (size_t)(end - paintedtime) * sizeof(samplepair_t));

        for (int i = 0; i < total_channels; i++) {
            channel_t *ch = &channels[i];
            // A silent channel's pos and end stand still; if its end has passed when it is heard
            // again, it loops or is freed.
            if (!ch->sfx || (!ch->leftvol && !ch->rightvol)) continue;
            // Fetched on each pass because the cached samples may have been purged; a failed load
            // skips the channel but keeps its slot.
            sfxcache_t *sc = S_LoadSfx(ch->sfx);
            if (!sc) continue;

            int t = paintedtime;
            while (t < end) {
                // a channel whose end is behind the pass mixes nothing
                int count = (ch->end < end ? ch->end : end) - t;
                int left = ch->pos >= 0 ? sc->length - ch->pos : 0;
                if (left < 0) left = 0;
                if (count > left) {
                    count = left;
                    ch->end = t + count;   // the data runs out first
                }
                if (count > 0) {
                    if (sc->width == 1)
                        S_MixChannel8(ch, sc, count, t - paintedtime);
                    else
                        S_MixChannel16(ch, sc, count, t - paintedtime);
                    t += count;
                }
                // A short loop can come through here several times in one pass.
                if (t >= ch->end) {
                    // a loop that cannot advance ends the channel instead of spinning
                    if (sc->loopstart >= 0 && sc->loopstart < sc->length) {
                        ch->pos = sc->loopstart;
                        // With length 1000 and loopstart 400, the next end is 600 later.
                        ch->end = t + sc->length - sc->loopstart;
                    } else {
                        ch->sfx = nullptr;
                        break;
                    }
                }
            }
        }
        // The transfer reads paintedtime as the start of the pass, so it must run before the
        // advance.
        S_TransferPaintBuffer(end);
        paintedtime = end;
    }
}

static int32_t S_ClampSample(int64_t value) {
    if (value > 32767) return 32767;
    if (value < -32768) return -32768;
    return (int32_t)value;
}

static void S_TransferStereo16(int endtime, int64_t v) {
    int16_t *ring = (int16_t *)shm->buffer;
    int frames = shm->samples >> 1;
    const int32_t *src = &paintbuffer[0].left;
    int lpaintedtime = paintedtime;
    while (lpaintedtime < endtime) {
        int lpos = lpaintedtime & (frames - 1);
        int count = frames - lpos;
        // The copy splits at the ring's end: with 16384 frames, 1000 pairs from position 16000 go
        // out as 384, then 616.
        if (lpaintedtime + count > endtime) count = endtime - lpaintedtime;
        int16_t *dest = ring + lpos * 2;
        // Clamping follows the volume, so a sum of 40000 at half volume (v = 128) comes out as
        // 20000, unclipped.
        for (int i = 0; i < count * 2; i++) dest[i] = (int16_t)S_ClampSample((src[i] * v) >> 8);
        src += count * 2;
        lpaintedtime += count;
    }
}

void S_TransferPaintBuffer(int endtime) {
    // Without a buffer the caller still advances paintedtime, so channels keep running.
    if (!shm->buffer) return;
    // volume is a user's number: saturate it before it scales
    int64_t v = COM_FloatToInt(volume.value * 256.0);
    SNDDMA_LockBuffer();
    if (shm->samplebits == 16 && shm->channels == 2) {
        S_TransferStereo16(endtime, v);
        SNDDMA_UnlockBuffer();
        return;
    }
    const int32_t *p = &paintbuffer[0].left;
    int count = (endtime - paintedtime) * shm->channels;
    int mask = shm->samples - 1;
    // Masking wraps the index only because the ring size is a power of two.
    int out_idx = (paintedtime * shm->channels) & mask;
    int step = 3 - shm->channels;   // a mono device takes only the left of each pair
    if (shm->samplebits == 16) {
        int16_t *out = (int16_t *)shm->buffer;
        while (count--) {
            out[out_idx] = (int16_t)S_ClampSample((*p * v) >> 8);
            p += step;
            out_idx = (out_idx + 1) & mask;
        }
    } else {
        byte *out = shm->buffer;
        while (count--) {
            int32_t x = S_ClampSample((*p * v) >> 8);
            // 8-bit output is unsigned around 128: -32768 becomes 0 and 32767 becomes 255.
            out[out_idx] = (byte)((x >> 8) + 128);
            p += step;
            out_idx = (out_idx + 1) & mask;
        }
    }
    SNDDMA_UnlockBuffer();
}
