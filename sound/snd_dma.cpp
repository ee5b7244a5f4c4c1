// Sound output devices: the looping ring played by the audio callback (preferred), the
// ring sent as queued blocks (fallback), the simulated device's clock, and blocking.
#include "sound/sound.h"

#include <cstring>

#include "core/console.h"
#include "core/sys.h"
#include "platform/audio.h"

// Opens a sound output, reports the playing position in a shared 64 KB ring, and feeds the device
// when it needs feeding. SNDDMA_Open tries the ring role and then the queue role, describing the
// format in a dma_t before each attempt. Once open, SNDDMA_ReadPos gives the position in samples,
// SNDDMA_SubmitBlocks passes ring blocks to a queue device, and the lock calls guard the ring
// device. The worked flags outlive SNDDMA_Close, so a later open repeats what succeeded before;
// the active flags tell which output is open now.
constexpr int DMA_RING_BYTES = 0x10000;
constexpr int DMA_BLOCK_BYTES = 1024;
// 64 blocks fit the ring; the mask works because that is a power of two, so block 64 wraps to
// block 0.
constexpr int DMA_BLOCK_MASK = DMA_RING_BYTES / DMA_BLOCK_BYTES - 1;
constexpr int RING_SPEED = 22050;
constexpr int QUEUE_SPEED = 22100;
constexpr int MIN_SPEED = 8000;
constexpr int MAX_SPEED = 96000;

int snd_blocked;
int (*snd_simpos_hook)(void);

alignas(16) static byte dma_ring[DMA_RING_BYTES];
static bool dma_first = true;
static bool ring_worked, queue_worked;   // what to try again on a restart
static bool ring_active, queue_active;
static int sample_shift;
// Running totals since the queue was opened; their difference is the number of blocks not yet
// known to be played.
static uint32_t blocks_sent, blocks_done;
static double sim_start = -1;

// "-sndspeed" outside a sane range would divide by zero later: it falls back.
static int SNDDMA_QueueSpeed(void) {
    int i = COM_ArgIndex("-sndspeed");
    if (!i || i + 1 >= arg_count) return QUEUE_SPEED;
    int speed = Str_ToInt(arg_list[i + 1]);
    return speed >= MIN_SPEED && speed <= MAX_SPEED ? speed : QUEUE_SPEED;
}

// samples counts single values over both channels: 65536 bytes hold 32768 at 16 bits. It must be a
// power of two for the mask in SNDDMA_ReadPos. Silence is 0x80 for unsigned 8-bit data and 0 for
// 16-bit.
static void SNDDMA_Describe(dma_t *dma, int speed) {
    int i = COM_ArgIndex("-sndbits");
    int bits = i && i + 1 < arg_count && Str_ToInt(arg_list[i + 1]) == 8 ? 8 : 16;
    dma->channels = COM_ArgIndex("-sndmono") ? 1 : 2;
    dma->samplebits = bits;
    dma->speed = speed;
    dma->samples = DMA_RING_BYTES / (bits / 8);
    dma->samplepos = 0;
    dma->submission_chunk = 1;
    dma->buffer = dma_ring;
    sample_shift = bits / 8 - 1;
    memset(dma_ring, bits == 8 ? 0x80 : 0, sizeof(dma_ring));
}

// Opened, failed, or held by another program and the user chose Cancel.
static audio_open_e SNDDMA_OpenRole(dma_t *dma, audio_role_e role) {
    // Only a busy device is retried, for as long as the user asks; a failure returns at once.
    for (;;) {
        audio_format_t format = {dma->speed, dma->channels, dma->samplebits};
        audio_open_e result = PlatAudio_Open(role, &format, dma_ring, DMA_RING_BYTES);
        if (result == audio_open_e::Failed) Con_DevMessage("%s\n", PlatAudio_Error());
        if (result != audio_open_e::Busy ||
            !PlatAudio_AskRetry("Sound not available",
                                "The sound hardware is in use by another app.\n\nSelect Retry to try to start sound "
                                "again or Cancel to run Zerak with no sound."))
            return result;
    }
}

// 0 started, 1 failed, 2 the output is held by another program and the user cancelled.
static int SNDDMA_InitDirect(dma_t *dma) {
    SNDDMA_Describe(dma, RING_SPEED);
    audio_open_e result = SNDDMA_OpenRole(dma, audio_role_e::Ring);
    if (result == audio_open_e::Busy) {
        Con_QuietMessage("DirectSoundCreate failure\n  hardware already in use\n");
        return 2;
    }
    if (result == audio_open_e::Failed) return 1;
    bool format_set = !COM_ArgIndex("-snoforceformat");
    if (format_set && dma_first) Con_QuietMessage("Set primary sound buffer format: yes\n");
    if (format_set && COM_ArgIndex("-primarysound"))
        Con_QuietMessage("Using primary sound buffer\n");
    else if (dma_first)
        Con_QuietMessage("Using secondary sound buffer\n");
    if (dma_first)
        Con_QuietMessage("   %d channel(s)\n   %d bits/sample\n   %d bytes/sec\n", dma->channels, dma->samplebits,
                         dma->channels * dma->samplebits / 8 * dma->speed);
    return 0;
}

static bool SNDDMA_InitWaveOut(dma_t *dma) {
    blocks_sent = blocks_done = 0;
    SNDDMA_Describe(dma, SNDDMA_QueueSpeed());
    audio_open_e result = SNDDMA_OpenRole(dma, audio_role_e::Queue);
    if (result == audio_open_e::Busy) Con_QuietMessage("waveOutOpen failure;\n  hardware already in use\n");
    return result == audio_open_e::Opened;
}

bool SNDDMA_Open(dma_t *dma) {
    bool wav_only = COM_ArgIndex("-wavonly") != 0;
    ring_active = queue_active = false;

    // Starts as an ordinary failure, so skipping the ring (by -wavonly, or because it did not work
    // last time) still lets the queue be tried.
    int direct = 1;
    if (!wav_only && (dma_first || ring_worked)) {
        direct = SNDDMA_InitDirect(dma);
        if (direct == 0) {
            ring_worked = ring_active = true;
            if (dma_first) Con_QuietMessage("DirectSound initialized\n");
        } else {
            ring_worked = false;
            Con_QuietMessage("DirectSound failed to init\n");
        }
    }
    // Cancel in the box means no sound at all, not the other output
    if (!ring_active && direct != 2 && (dma_first || queue_worked)) {
        queue_worked = queue_active = SNDDMA_InitWaveOut(dma);
        if (!queue_active)
            Con_QuietMessage("Wave sound failed to init\n");
        else if (dma_first)
            Con_QuietMessage("Wave sound initialized\n");
    }
    if (!ring_active && !queue_active && dma_first) Con_QuietMessage("No sound device initialized\n");
    dma_first = false;
    return ring_active || queue_active;
}

int SNDDMA_ReadPos(void) {
    int pos;
    if (snd_simulated) {
        if (snd_simpos_hook) {
            pos = snd_simpos_hook();
        } else {
            double now = Sys_Seconds();
            if (sim_start < 0) sim_start = now;
            // Two seconds at 22050 Hz in stereo give 88200 samples; the mask keeps the value
            // non-negative when it is narrowed to int.
            pos = (int)((int64_t)((now - sim_start) * shm->speed) * shm->channels & 0x7fffffff);
        }
    } else if (ring_active) {
        pos = (int)(PlatAudio_RingCursor() >> sample_shift);
    } else if (queue_active) {
        pos = (int)((blocks_sent * (uint32_t)DMA_BLOCK_BYTES) >> sample_shift);
    } else {
        pos = 0;
    }
    // Wraps the position into the ring: 70 sent blocks of 16-bit data are 35840 samples, which
    // becomes 3072 in a ring of 32768.
    shm->samplepos = pos & (shm->samples - 1);
    return shm->samplepos;
}

void SNDDMA_SubmitBlocks(void) {
    if (!queue_active) return;
    uint64_t played = (PlatAudio_QueuedTotal() - PlatAudio_QueuedPending()) / DMA_BLOCK_BYTES;
    for (;;) {
        if (blocks_done == blocks_sent) {
            Con_DevMessage("Sound overrun\n");
            break;
        }
        if (played <= blocks_done) break;
        blocks_done++;
    }
    // Keeps 4096 samples queued in either format: 8 blocks at 16 bits (8 >> 1 is 4), 4 blocks at 8
    // bits.
    while (((blocks_sent - blocks_done) >> sample_shift) < 4) {
        const byte *block = dma_ring + (blocks_sent & DMA_BLOCK_MASK) * DMA_BLOCK_BYTES;
        if (!PlatAudio_QueueBlock(block, DMA_BLOCK_BYTES)) {
            Con_Message("Failed to write block to device\n");
            // Closing clears queue_active, so later calls return at the top instead of failing
            // again.
            SNDDMA_Close();
            return;
        }
        blocks_sent++;
    }
}

void SNDDMA_Close(void) {
    PlatAudio_Close();
    ring_active = queue_active = false;
}

bool SNDDMA_DeviceLost(void) { return !snd_simulated && (ring_active || queue_active) && PlatAudio_Lost(); }

void SNDDMA_LockBuffer(void) {
    // Nothing is locked for a queue or simulated device. The output must stay open between lock
    // and unlock, since both test ring_active.
    if (ring_active) PlatAudio_Lock();
}

void SNDDMA_UnlockBuffer(void) {
    if (ring_active) PlatAudio_Unlock();
}

// Blocking is counted, so nested calls need as many unblocks, and S_UpdateFrame stays idle while
// the count is above zero. It applies if the queue output worked; otherwise the count is left
// alone.
void S_BlockOutput(void) {
    if (!queue_worked) return;
    snd_blocked++;
    if (snd_blocked == 1) PlatAudio_ClearQueue();   // silence at once
}

void S_UnblockOutput(void) {
    if (!queue_worked) return;
    // an activation without a deactivation before it must not block for good
    if (snd_blocked > 0) snd_blocked--;
}
