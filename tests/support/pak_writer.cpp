// Pack archive writer of the fixture kit.
#include "tests/support/pak_writer.h"

#include <cstdint>
#include <stdexcept>

// Builds a pack in memory: 12 header bytes are reserved, the data follows, then the directory, and
// the header is filled in once the directory's offset is known. Kit_PutLong writes low byte first
// and extends a short string with zeros, so appending is a put at the end. Damage goes into header
// words or finished entries, and the cut comes last.
void Kit_PutLong(std::string &bytes, size_t offset, int32_t value) {
    if (bytes.size() < offset + 4) bytes.resize(offset + 4, '\0');
    uint32_t v = (uint32_t)value;
    for (int i = 0; i < 4; i++) bytes[offset + i] = (char)((v >> (8 * i)) & 0xff);
}

void Kit_AppendLong(std::string &bytes, int32_t value) { Kit_PutLong(bytes, bytes.size(), value); }

std::string Kit_PakBytes(const std::vector<KitFile> &files, PakFlaw flaw) {
    std::string out(12, '\0');
    std::vector<int32_t> positions;
    for (const KitFile &f : files) {
        positions.push_back((int32_t)out.size());
        out += f.data;
    }
    int32_t dirofs = (int32_t)out.size();
    for (size_t i = 0; i < files.size(); i++) {
        // Cut and then padded, the name is exactly 56 bytes; with two 4-byte numbers an entry is
        // the 64 that dirlen counts on.
        std::string name = files[i].name.substr(0, 56);
        name.resize(56, '\0');
        out += name;
        Kit_AppendLong(out, positions[i]);
        Kit_AppendLong(out, (int32_t)files[i].data.size());
    }
    int32_t dirlen = (int32_t)(files.size() * 64);
    out.replace(0, 4, flaw == PakFlaw::bad_magic ? "PACC" : "PACK");
    Kit_PutLong(out, 4, dirofs);
    Kit_PutLong(out, 8, flaw == PakFlaw::too_many_entries ? 2049 * 64 : dirlen);
    if (!files.empty()) {
        // The last four bytes are the last entry's length. One 5-byte file starts at 12 in an
        // 81-byte pack, so entry_past_end writes 81 - 12 + 1 = 70, which ends at 82.
        size_t last = out.size() - 4;
        if (flaw == PakFlaw::entry_past_end)
            Kit_PutLong(out, last, (int32_t)(out.size() - positions.back() + 1));
        if (flaw == PakFlaw::negative_length) Kit_PutLong(out, last, -2);
    }
    if (flaw == PakFlaw::truncated) out.resize(dirofs + dirlen / 2);
    return out;
}

void Kit_WritePak(const std::string &path, const std::vector<KitFile> &files, PakFlaw flaw) {
    Kit_WriteFile(path, Kit_PakBytes(files, flaw));
}
