// Fuzz target: the WAV reader and the loader's conversion into a cache block, at the
// simulated device's rate and at the queued device's, 16-bit and 8-bit.
#include <cstring>
#include <filesystem>

#include "core/cvar.h"
#include "fuzz/fuzz_files.h"
#include "sound/sound.h"
#include "tests/support/wav_writer.h"

namespace {

// Runs each input through the WAV reader directly and then, from a file on disk, through
// S_LoadSfx, checking the sample range, width and loop point that come back. The loader converts
// for the output described by fuzz_dma, which shm points to after start-up; its rate and the 8-bit
// switch are chosen anew for each input. The cache block and the hunk are given back at the end.
dma_t fuzz_dma;
byte fuzz_ring[SIM_BUFFER_BYTES];

WavSpec Looped(WavSpec s, int start, int length) {
    s.loop_start = start;
    s.loop_length = length;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Fuzz_MaybeWriteSeeds([](const std::string &dir) {
        std::vector<std::vector<uint8_t>> seeds = {
            Wav_Write(Wav_Tone(11025, 1, 300, 10, 40)),
            Wav_Write(Wav_Tone(22050, 2, 300, 20, 3000)),
            Wav_Write(Looped(Wav_Tone(22050, 1, 200, 10, 40), 50, -1)),
            Wav_Write(Looped(Wav_Tone(44100, 2, 400, 10, 40), 20, 100)),
        };
        Fuzz_WriteSeeds(dir, seeds);
    });
    Fuzz_StartFiles();
    // Fuzz_PutFile creates no directories and aborts when it can't open its file, so this must
    // exist before the first input.
    std::filesystem::create_directories(Fuzz_Tree().kv1 + "/sound");
    fuzz_dma = {2, SIM_SAMPLES, 1, 0, 16, 22050, fuzz_ring};
    shm = &fuzz_dma;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_tree_t &t = Fuzz_Tree();
    // the last byte picks the output: rate 22050 or 22100, samples kept or made 8-bit
    byte mode = size ? data[size - 1] : 0;
    // Bit 0 picks the rate and bit 1 the width: a last byte of 3 gives 22100 and 8-bit. The byte
    // also stays part of the file.
    fuzz_dma.speed = mode & 1 ? 22100 : 22050;
    loadas8bit.value = mode & 2 ? 1 : 0;
    Fuzz_PutFile("sound/f.wav", data, size);

    static sfx_t sfx;
    memset(&sfx, 0, sizeof(sfx));
    strcpy(sfx.name, "f.wav");
    try {
        wavinfo_t info = Wav_ReadInfo("f.wav", data, (int)size);
        // Summed in 64 bits so that large header values can't wrap: data at 44 with 300 samples of
        // width 2 ends at 644, which must not pass size. Zero channels skips the check.
        if (info.channels && (int64_t)info.dataofs + (int64_t)info.samples * info.width > (int64_t)size) std::abort();
        if (sfxcache_t *sc = S_LoadSfx(&sfx)) {
            if (sc->length < 0 || (sc->width != 1 && sc->width != 2)) std::abort();
            // -1 stands for no loop; any other start must fall inside the sound, so a sound of
            // length 0 can only have -1.
            if (sc->loopstart != -1 && (sc->loopstart < 0 || sc->loopstart >= sc->length)) std::abort();
            volatile byte last = sc->length ? Snd_CacheData(sc)[sc->length * sc->width - 1] : 0;
            (void)last;
            Cache_Free(&sfx.cache);
        }
    } catch (const test_fatal_t &) {
        // The error may come after the block was allocated. The record is cleared for the next
        // input, which would lose the only pointer to it here.
        if (sfx.cache.data) Cache_Free(&sfx.cache);
    }
    Hunk_FreeToLowMark(t.mark);
    return 0;
}
