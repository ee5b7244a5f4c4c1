// Audio output on SDL2: a ring that SDL's callback plays in a loop, its play cursor
// being what the callback has consumed, or blocks queued ahead of the device.
#pragma once

#include <cstdint>

enum class audio_role_e { Ring, Queue };

struct audio_format_t {
    int speed;
    int channels;   // 1 or 2
    int bits;       // 8 (unsigned) or 16 (signed)
};

enum class audio_open_e { Opened, Failed, Busy };   // Busy: another program holds the output

// Tests make a role fail to open: bit 0 the ring, bit 1 the queue; in plat_audio_busy the
// same bits make it report the output as held by another program.
extern int plat_audio_refuse;
extern int plat_audio_busy;

// Opens the output in the role; for Ring the callback plays ring_bytes (a power of two)
// of ring in a loop. The format may come back changed to what the device took.
audio_open_e PlatAudio_Open(audio_role_e role, audio_format_t *format, uint8_t *ring, int ring_bytes);
// The "try again?" box for an output held by another program: true for Retry. Without a
// real display no box is shown and the answer is Cancel.
bool PlatAudio_AskRetry(const char *caption, const char *text);
void PlatAudio_Close(void);
// Ring: bytes consumed so far (wrapping at 2^32, a multiple of the ring size).
uint32_t PlatAudio_RingCursor(void);
// Queue: the bytes queued so far, and those the device has not played yet.
bool PlatAudio_QueueBlock(const uint8_t *data, int bytes);
uint64_t PlatAudio_QueuedTotal(void);
uint32_t PlatAudio_QueuedPending(void);
void PlatAudio_ClearQueue(void);
void PlatAudio_Pause(bool paused);
// The device went away (unplugged or failed).
bool PlatAudio_Lost(void);
// The callback does not read the ring between these.
void PlatAudio_Lock(void);
void PlatAudio_Unlock(void);
// Why the last open failed.
const char *PlatAudio_Error(void);
