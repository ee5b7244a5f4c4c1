// Fuzz target: the pack directory reader, then every entry found and loaded through
// the search path.
#include <cstring>

#include "fuzz/fuzz_files.h"
#include "tests/support/pak_writer.h"

// Writes each input to disk as fuzz.pak, opens it as a pack and makes that pack the whole search
// path, then loads up to 64 of its entries by name. A load that fails for a safe path, or that
// lacks its closing zero byte, aborts the run. The search path and the hunk are reset before the
// next input.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Fuzz_MaybeWriteSeeds([](const std::string &dir) {
        std::vector<KitFile> files = {{"a.cfg", "echo a\n"}, {"maps/b.bsp", std::string(100, 'b')},
                                      {"empty", ""}, {"a.cfg", "duplicate"}};
        Fuzz_WriteSeed(dir, "good.pak", Kit_PakBytes(files));
        Fuzz_WriteSeed(dir, "empty.pak", Kit_PakBytes({}));
        Fuzz_WriteSeed(dir, "past_end.pak", Kit_PakBytes(files, PakFlaw::entry_past_end));
        Fuzz_WriteSeed(dir, "negative.pak", Kit_PakBytes(files, PakFlaw::negative_length));
        Fuzz_WriteSeed(dir, "truncated.pak", Kit_PakBytes(files, PakFlaw::truncated));
    });
    Fuzz_StartFiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_tree_t &t = Fuzz_Tree();
    Fuzz_PutFile("fuzz.pak", data, size);
    std::string path = t.kv1 + "/fuzz.pak";
    try {
        pack_t *pack = COM_OpenPack(path.c_str());
        if (pack) {
            // Lives on the stack, so search_paths may point at it only within this block.
            searchpath_t element = {};
            element.pack = pack;
            search_paths = &element;
            for (int i = 0; i < pack->numfiles && i < 64; i++) {
                const packentry_t *e = &pack->files[i];
                byte *loaded = COM_LoadIntoTemp(e->name);
                // only a refused name stays unread; the first entry of a name is the one found
                if (!loaded) {
                    if (COM_IsSafePath(e->name)) std::abort();
                    continue;
                }
                // com_filesize is the length of the load just made, so this reads the byte after
                // the content: for a 100-byte file, loaded[100] must be 0. An empty file still
                // needs that byte.
                if (com_filesize < 0 || loaded[com_filesize] != 0) std::abort();
            }
            search_paths = nullptr;
        }
    } catch (const test_fatal_t &) {
    }
    // Repeated for the fatal path: an exception skips the reset above and would leave search_paths
    // pointing at an element that no longer exists.
    search_paths = nullptr;
    Hunk_FreeToLowMark(t.mark);
    return 0;
}
