// The kit's WAV writer: RIFF WAVE files of our own, PCM, with an optional loop
// (a "cue " point and a "LIST" chunk with a "mark" label of the loop length).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct WavSpec {
    int32_t rate = 11025;
    int32_t width = 1;      // bytes per sample: 1 (unsigned) or 2 (signed)
    int32_t channels = 1;
    int32_t format = 1;     // 1 is PCM
    std::vector<uint8_t> samples;   // the sample bytes as stored in the data chunk
    int32_t loop_start = -1;        // sample index; -1 writes no cue chunk, other negatives do
    int32_t loop_length = -1;       // with a loop: -1 writes no LIST chunk
    // Hostile and unusual files: a bits field of its own (-1: width * 8), a declared
    // data length of its own (-1: the bytes given), and chunks before "data".
    int32_t bits = -1;
    int64_t data_length = -1;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> extra_chunks;
};

std::vector<uint8_t> Wav_Write(const WavSpec &spec);
bool Wav_WriteFile(const std::string &path, const WavSpec &spec);

// A short mono tone: a square wave of the given period in samples, count samples long.
WavSpec Wav_Tone(int32_t rate, int32_t width, int count, int period, int amplitude);
