// Writers of pack archives (".pak" and ".tpak" share the format) for tests and the
// sample game: a valid pack from named files, and the damaged variants loaders refuse.
#pragma once

#include <string>
#include <vector>

#include "tests/support/kit_files.h"

struct KitFile {
    std::string name;   // stored as given, at most 56 bytes
    std::string data;
};

enum class PakFlaw {
    none,
    bad_magic,         // "PACC" instead of "PACK"
    entry_past_end,    // the last entry's length reaches one byte past the file
    negative_length,   // the last entry's length is -2
    too_many_entries,  // the directory length says 2049 entries
    truncated,         // the file ends inside the directory
};

// The bytes of a pack holding the files in order (data first, directory last).
std::string Kit_PakBytes(const std::vector<KitFile> &files, PakFlaw flaw = PakFlaw::none);

// Writes the pack with Kit_WriteFile.
void Kit_WritePak(const std::string &path, const std::vector<KitFile> &files,
                  PakFlaw flaw = PakFlaw::none);

// Little-endian field writers for building or patching test data.
void Kit_PutLong(std::string &bytes, size_t offset, int32_t value);
void Kit_AppendLong(std::string &bytes, int32_t value);
