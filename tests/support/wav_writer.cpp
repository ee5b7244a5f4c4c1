// The kit's WAV writer.
#include "tests/support/wav_writer.h"

#include <cstring>

#include "tests/support/kit_files.h"

namespace {

// Lowest byte first, as RIFF wants whatever the host's own order: 11025 (0x2B11) goes out as 11 2B
// 00 00.
void Put32(std::vector<uint8_t> &b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}
void Put16(std::vector<uint8_t> &b, uint32_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
void PutTag(std::vector<uint8_t> &b, const char *tag) { b.insert(b.end(), tag, tag + 4); }

// A length of 0 or more replaces just the declared size; the bytes written and the padding still
// follow the real body. A 5-byte body with length 100 declares 100, then stores 5 bytes and one
// pad byte, which the size field does not count.
void PutChunk(std::vector<uint8_t> &b, const char *tag, const std::vector<uint8_t> &body, int64_t length = -1) {
    PutTag(b, tag);
    Put32(b, (uint32_t)(length >= 0 ? length : (int64_t)body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);   // chunks are padded to an even length
}

}  // namespace

// The inner chunks are gathered in body first, because the RIFF size in front of them, which
// includes the "WAVE" tag, is known only at the end.
std::vector<uint8_t> Wav_Write(const WavSpec &s) {
    std::vector<uint8_t> fmt;
    Put16(fmt, (uint32_t)s.format);
    Put16(fmt, (uint32_t)s.channels);
    Put32(fmt, (uint32_t)s.rate);
    // Bytes per second, then bytes per frame: 11025 Hz, 2 bytes, mono gives 22050 and 2.
    Put32(fmt, (uint32_t)(s.rate * s.width * s.channels));
    Put16(fmt, (uint32_t)(s.width * s.channels));
    Put16(fmt, (uint32_t)(s.bits >= 0 ? s.bits : s.width * 8));

    std::vector<uint8_t> body;
    PutTag(body, "WAVE");
    PutChunk(body, "fmt ", fmt);
    if (s.loop_start != -1) {
        std::vector<uint8_t> cue;
        Put32(cue, 1);                        // one cue point
        Put32(cue, 1);                        // its identifier
        Put32(cue, (uint32_t)s.loop_start);   // play order position
        PutTag(cue, "data");
        Put32(cue, 0);                        // chunk start
        Put32(cue, 0);                        // block start
        Put32(cue, (uint32_t)s.loop_start);   // sample offset: 32 bytes into the chunk
        PutChunk(body, "cue ", cue);
        // A length of 0 still writes the label; any negative one leaves it out.
        if (s.loop_length >= 0) {
            std::vector<uint8_t> list;
            PutTag(list, "adtl");
            PutTag(list, "ltxt");
            // The 12 bytes are the identifier, the length and "mark".
            Put32(list, 12);
            Put32(list, 1);                         // cue identifier
            Put32(list, (uint32_t)s.loop_length);   // 24 bytes into the LIST chunk
            PutTag(list, "mark");                   // bytes 28-31
            PutChunk(body, "LIST", list);
        }
    }
    // PutTag copies exactly four characters, so a chunk name needs at least four.
    for (const auto &chunk : s.extra_chunks) PutChunk(body, chunk.first.c_str(), chunk.second);
    // A false data_length stays inside this chunk's header; the RIFF size still counts the bytes
    // really present.
    PutChunk(body, "data", s.samples, s.data_length);

    std::vector<uint8_t> file;
    PutChunk(file, "RIFF", body);
    return file;
}

bool Wav_WriteFile(const std::string &path, const WavSpec &spec) { return Kit_SaveFile(path, Wav_Write(spec)); }

WavSpec Wav_Tone(int32_t rate, int32_t width, int count, int period, int amplitude) {
    WavSpec s;
    s.rate = rate;
    s.width = width;
    // With period 1 no sample would be high, and 0 would divide by zero in the remainder below.
    if (period < 2) period = 2;
    for (int i = 0; i < count; i++) {
        // An odd period has the longer half low: 5 gives 2 high samples and 3 low.
        bool high = (i % period) < period / 2;
        if (width == 1) {
            // Unsigned samples rest at 128, so amplitude 100 alternates 228 and 28; above 127 the
            // byte wraps.
            s.samples.push_back((uint8_t)(128 + (high ? amplitude : -amplitude)));
        } else {
            // Low byte first: 1000 is stored as E8 03, -1000 as 18 FC.
            int16_t v = (int16_t)(high ? amplitude : -amplitude);
            s.samples.push_back((uint8_t)v);
            s.samples.push_back((uint8_t)((uint16_t)v >> 8));
        }
    }
    return s;
}
