// The music player that stands in for a CD drive: plays one track's PCM on an audio
// device of its own, pauses and resumes it, and reports the end of play.
#pragma once

#include <cstdint>

bool PlatCd_Open(void);
void PlatCd_Close(void);
// Plays the samples (8-bit unsigned or 16-bit signed, interleaved) from the start; the
// player keeps its own copy.
bool PlatCd_Play(const uint8_t *pcm, int bytes, int rate, int channels, int bits);
void PlatCd_Stop(void);
void PlatCd_Pause(void);
bool PlatCd_Resume(void);
// True once after the track has played to its end.
bool PlatCd_TakeEnded(void);
// Bytes played of the current track.
uint32_t PlatCd_Position(void);
// Moves the play position on as if the bytes had played (tests use it as the clock).
void PlatCd_Advance(uint32_t bytes);
