// File system: the search path of game directories and pak/tpak archives, the
// loaders into zone, hunk, temporary hunk, cache or a caller's buffer, and the writers.
#include "core/files.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/sys.h"
#include "platform/sys.h"
#include "render/render.h"

// Finds files by name in a list of directories and pack archives, loads them into the memory the
// caller picks, and writes files back so that a target is replaced whole. COM_InitSearchPaths
// builds the list, newest entry first, and has to run before any lookup. Loads pass through
// COM_FindFile and then COM_LoadFileUpTo, while writes pass through COM_WriteWhole. Results also
// travel in globals: file_from_pack describes the latest COM_FindFile call and com_filesize the
// latest complete load, so both must be read before the next one.
searchpath_t *search_paths;
// The directory added last by COM_AddGameDir; COM_WriteFile puts its files under it.
char game_dir_path[MAX_OSPATH];
char base_dir_path[MAX_OSPATH];
// Holds the value of "-game" and stays empty without that switch.
char game_dir_name[MAX_OSPATH];
char cache_dir[MAX_OSPATH];
// When set, COM_FindFile passes over the first search entry for "progs.dat", so the file comes
// from a later one.
int prog_hack;
int file_from_pack;
// Does not count the zero byte added after the data, and keeps its old value when a load fails.
int com_filesize;

// COM_LoadFile's arguments for the cache and buffer destinations.
static cacheuser_t *load_cache_user;
// Set just before a LOAD_BUFFER load and cleared after it, so a load of that kind can't be nested
// in another.
static byte *load_buffer;
static int load_buffer_size;

static constexpr int COPY_CHUNK = 4096;

// FNV-1a: the pack index hashes a name once per lookup and probes every pack with it.
static uint32_t COM_HashName(const char *name) {
    uint32_t h = 2166136261u;
    for (const byte *p = (const byte *)name; *p; p++) h = (h ^ *p) * 16777619u;
    return h;
}

// The first entry of the pack with exactly this name, or -1.
static int COM_PackLookup(const pack_t *pack, const char *name, uint32_t hash) {
    // Linear probing from the slot the hash selects. It ends even for a missing name because
    // COM_OpenPack makes the index at least twice as large as the number of entries, which leaves
    // empty slots.
    for (uint32_t i = hash & pack->index_mask;; i = (i + 1) & pack->index_mask) {
        int entry = pack->index[i];
        if (entry < 0) return -1;
        if (pack->hashes[entry] == hash && !strcmp(pack->files[entry].name, name)) return entry;
    }
}

// "dir/name" into a MAX_OSPATH buffer; false when it does not fit.
static bool COM_PathJoin(char *out, const char *dir, const char *name) {
    // snprintf returns the length it wanted, without the zero, so a result equal to MAX_OSPATH
    // already means the path was cut.
    return snprintf(out, MAX_OSPATH, "%s/%s", dir, name) < MAX_OSPATH;
}

static void COM_AddGameDirUnder(const char *basedir, const char *name) {
    char dir[MAX_OSPATH];
    if (!COM_PathJoin(dir, basedir, name))
        Sys_Fatal("COM_InitSearchPaths: path too long: %s/%s", basedir, name);
    COM_AddGameDir(dir);
}

// The path of a loose file under a directory of the search path, found by its exact
// name or else ignoring case per component; false when no readable file matches.
static bool COM_FindLoose(const char *dir, const char *name, char *out) {
    char candidate[MAX_OSPATH];
    if (!COM_PathJoin(candidate, dir, name)) return false;
    if (!Plat_ResolvePathCase(candidate, out, MAX_OSPATH)) return false;
    // A directory or an unreadable file counts as no match, so the lookup moves on to the next
    // search entry.
    return Plat_IsRegularFile(out) && Sys_FileStamp(out) == 1;
}

// True means refused and reported. Callers test this before they touch the disk, since names are
// joined to a directory as they stand.
static bool COM_RefuseName(const char *function, const char *name) {
    if (COM_IsSafePath(name)) return false;
    Con_Message("%s: refused the file name \"%s\" (absolute or holding \"..\")\n", function, name);
    return true;
}

// Puts the new entry in front, so what is added last is searched first. The caller fills in either
// pack or filename; lookups read filename only when there is no pack.
static searchpath_t *COM_NewSearchPath(void) {
    searchpath_t *search = (searchpath_t *)Hunk_AllocAnon(sizeof(searchpath_t));
    search->next = search_paths;
    search_paths = search;
    return search;
}

static void COM_AddPacksOfKind(const char *dir, const char *pattern) {
    Plat_ListDirectory(dir, pattern, [dir](const char *name, bool is_dir) {
        if (is_dir || name[0] == '.') return true;
        char path[MAX_OSPATH];
        if (!COM_PathJoin(path, dir, name)) return true;
        pack_t *pack = COM_OpenPack(path);
        if (!pack) return false;
        COM_NewSearchPath()->pack = pack;
        return true;
    });
}

// The directory is entered before its packs, so packs win over loose files beside them, and
// "*.tpak" wins over "*.pak". With a.pak and b.tpak the search order is b.tpak, a.pak, then the
// directory.
void COM_AddGameDir(const char *dir) {
    Str_CopyBounded(game_dir_path, dir, sizeof(game_dir_path));
    Cvar_Set("gamedir", dir);
    Str_CopyBounded(COM_NewSearchPath()->filename, dir, MAX_OSPATH);
    COM_AddPacksOfKind(dir, "*.pak");
    COM_AddPacksOfKind(dir, "*.tpak");
}

// The value after a switch, or null when the switch is absent or ends the list.
const char *COM_SwitchValue(const char *name) {
    int i = COM_ArgIndex(name);
    if (!i || i + 1 >= arg_count) return nullptr;
    return arg_list[i + 1];
}

void COM_InitSearchPaths(void) {
    search_paths = nullptr;
    game_dir_name[0] = 0;
    prog_hack = 0;
    char basedir[MAX_OSPATH];
    const char *value = COM_SwitchValue("-basedir");
    Str_CopyBounded(basedir, value ? value : (host_params.basedir ? host_params.basedir : ""),
                    sizeof(basedir));
    int len = Str_Length(basedir);
    // One trailing slash is dropped because COM_PathJoin adds its own: "/games/" becomes "/games"
    // and then "/games/kv1".
    if (len > 0 && (basedir[len - 1] == '\\' || basedir[len - 1] == '/')) basedir[len - 1] = 0;
    Str_CopyBounded(base_dir_path, basedir, sizeof(base_dir_path));

    value = COM_SwitchValue("-cachedir");
    cache_dir[0] = 0;
    // A value beginning with '-' leaves cache_dir empty and so turns the cache off, even if
    // host_params names a directory. Without a value, host_params decides.
    if (value) {
        if (value[0] != '-') Str_CopyBounded(cache_dir, value, sizeof(cache_dir));
    } else if (host_params.cachedir && host_params.cachedir[0]) {
        Str_CopyBounded(cache_dir, host_params.cachedir, sizeof(cache_dir));
    }

    // Each later directory is searched before the earlier ones, so "-game" overrides the other
    // three.
    COM_AddGameDirUnder(basedir, "kv1");
    if (COM_ArgIndex("-pelth")) COM_AddGameDirUnder(basedir, "pelth");
    if (COM_ArgIndex("-calvorin")) COM_AddGameDirUnder(basedir, "calvorin");
    if ((value = COM_SwitchValue("-game"))) {
        COM_AddGameDirUnder(basedir, value);
        Str_CopyBounded(game_dir_name, value, sizeof(game_dir_name));
    }

    int i = COM_ArgIndex("-path");
    if (i) {
        // "-path" replaces the whole list, but game_dir_path is left alone and still receives the
        // writes. The names end at the next word starting with '+' or '-', and the last name given
        // is searched first.
        search_paths = nullptr;
        for (i++; i < arg_count && arg_list[i][0] != '+' && arg_list[i][0] != '-'; i++) {
            if (!Str_Compare(COM_ExtensionOf(arg_list[i]), "pak")) {
                pack_t *pack = COM_OpenPack(arg_list[i]);
                if (!pack) Sys_Fatal("Couldn't load packfile: %s", arg_list[i]);
                COM_NewSearchPath()->pack = pack;
            } else {
                Str_CopyBounded(COM_NewSearchPath()->filename, arg_list[i], MAX_OSPATH);
            }
        }
    }

    if (COM_ArgIndex("-proghack")) prog_hack = 1;
}

// Reads exactly count bytes at the slot's position; false on a short read.
static bool COM_ReadExactly(int handle, void *dest, int count) {
    return Sys_ReadHandle(handle, dest, count) == count;
}

// Null means the pack could not be opened; a pack that opens but is malformed ends the program.
// The handle is used for the directory alone, as COM_FindFile opens the pack again for each file.
pack_t *COM_OpenPack(const char *path) {
    int handle;
    int64_t size = Sys_OpenRead(path, &handle);
    if (size < 0) return nullptr;

    byte header[PACK_HEADER_SIZE];
    if (!COM_ReadExactly(handle, header, PACK_HEADER_SIZE) || memcmp(header, "PACK", 4)) {
        Sys_CloseHandle(handle);
        Sys_Fatal("%s is not a packfile", path);
    }
    int32_t dirofs = LE_Long(header + 4);
    int32_t dirlen = LE_Long(header + 8);
    int numfiles = dirlen / PACK_DIRENTRY_SIZE;
    // Checked before anything is allocated by this count. Entry numbers are kept as int16_t in the
    // index, so MAX_PACK_FILES must not exceed 32768.
    if (numfiles > MAX_PACK_FILES) {
        Sys_CloseHandle(handle);
        Sys_Fatal("%s has %i files", path, numfiles);
    }
    if (!COM_SpanFits(dirofs, dirlen, 1, size)) {
        Sys_CloseHandle(handle);
        Sys_Fatal("%s is damaged: its directory lies outside the file", path);
    }

    // entries, their hashes and the name index live on the hunk with the pack
    int index_size = 16;
    while (index_size < numfiles * 2) index_size *= 2;
    // One block holds three arrays, ordered from the strictest alignment to the loosest. The index
    // size is a power of two, as masking requires: 100 files need at least 200 slots and get 256,
    // and an empty pack gets 16.
    packentry_t *files = (packentry_t *)Hunk_AllocName(
        numfiles * (int)sizeof(packentry_t) + numfiles * (int)sizeof(uint32_t) +
            index_size * (int)sizeof(int16_t),
        "packfile");
    uint32_t *hashes = (uint32_t *)(files + numfiles);
    int16_t *index = (int16_t *)(hashes + numfiles);
    // Filling with 0xff bytes makes each int16_t slot -1, the mark of an empty slot.
    memset(index, 0xff, index_size * sizeof(int16_t));

    int dirbytes = numfiles * PACK_DIRENTRY_SIZE;
    // Scratch space for the raw directory: the loop below copies out what is kept. At least one
    // byte is requested, so an empty pack doesn't ask for zero.
    byte *dir = (byte *)Hunk_TempBuffer(dirbytes > 0 ? dirbytes : 1);
    if (!dir) {
        Sys_CloseHandle(handle);
        Sys_Fatal("COM_OpenPack: not enough space for the directory of %s", path);
    }
    Sys_SeekHandle(handle, dirofs);
    bool complete = COM_ReadExactly(handle, dir, dirbytes);
    Sys_CloseHandle(handle);
    if (!complete) Sys_Fatal("%s is damaged: its directory could not be read", path);

    for (int i = 0; i < numfiles; i++) {
        const byte *e = dir + i * PACK_DIRENTRY_SIZE;
        packentry_t *f = &files[i];
        memcpy(f->name, e, PACK_NAME_LEN);
        // A name that fills its whole field has no zero of its own in the pack, so one is added.
        f->name[PACK_NAME_LEN] = 0;
        f->filepos = LE_Long(e + 56);
        f->filelen = LE_Long(e + 60);
        // refused here, so no read of a pack file can run past the pack
        if (!COM_SpanFits(f->filepos, f->filelen, 1, size))
            Sys_Fatal("%s is damaged: %s lies outside the file (position %i, length %i, "
                      "pack size %lli)",
                      path, f->name, f->filepos, f->filelen, (long long)size);
        hashes[i] = COM_HashName(f->name);
        // The start slot and the step must match COM_PackLookup, or entries stored here would not
        // be found.
        uint32_t slot = hashes[i] & (index_size - 1);
        bool duplicate = false;
        while (index[slot] >= 0) {
            int other = index[slot];
            if (hashes[other] == hashes[i] && !strcmp(files[other].name, f->name)) {
                duplicate = true;   // the first entry of a name is the one found
                break;
            }
            slot = (slot + 1) & (index_size - 1);
        }
        // A duplicate stays in files and counts in numfiles, but no lookup reaches it.
        if (!duplicate) index[slot] = (int16_t)i;
    }

    pack_t *pack = (pack_t *)Hunk_AllocAnon(sizeof(pack_t));
    Str_CopyBounded(pack->filename, path, sizeof(pack->filename));
    pack->numfiles = numfiles;
    pack->files = files;
    pack->hashes = hashes;
    pack->index = index;
    pack->index_mask = index_size - 1;
    Con_Message("Added packfile %s (%i files)\n", path, numfiles);
    return pack;
}

// Returns the length, or -1 when nothing was opened, and hands the caller an open handle or stream
// to close. For a packed file it stands at the entry's start inside the pack, so the caller must
// read no more than the returned length: what follows belongs to the pack, not to this file.
int COM_FindFile(const char *name, int *handle, FILE **stream) {
    if (handle && stream) Sys_Fatal("COM_FindFile: both handle and file set");
    if (!handle && !stream) Sys_Fatal("COM_FindFile: neither handle or file set");
    if (handle) *handle = -1;
    if (stream) *stream = nullptr;
    file_from_pack = 0;
    if (COM_RefuseName("COM_FindFile", name)) return -1;

    searchpath_t *search = search_paths;
    if (prog_hack && search && !Str_Compare(name, "progs.dat")) search = search->next;

    uint32_t hash = COM_HashName(name);
    char path[MAX_OSPATH];
    for (; search; search = search->next) {
        if (pack_t *pack = search->pack) {
            int entry = COM_PackLookup(pack, name, hash);
            if (entry < 0) continue;
            const packentry_t *f = &pack->files[entry];
            Sys_ConsoleOut("PackFile: %s : %s\n", pack->filename, name);
            file_from_pack = 1;
            if (handle) {
                // Each lookup opens the pack anew, so readers of two files in one pack don't move
                // each other's position.
                if (Sys_OpenRead(pack->filename, handle) < 0) {
                    Con_Message("COM_FindFile: couldn't reopen %s\n", pack->filename);
                    return -1;
                }
                Sys_SeekHandle(*handle, f->filepos);
            } else {
                FILE *file = fopen(pack->filename, "rb");
                if (!file || fseek(file, f->filepos, SEEK_SET)) {
                    if (file) fclose(file);
                    Con_Message("COM_FindFile: couldn't reopen %s\n", pack->filename);
                    return -1;
                }
                *stream = file;
            }
            return f->filelen;
        }
        if (COM_FindLoose(search->filename, name, path)) break;
    }
    if (!search) return -1;

    if (cache_dir[0]) {
        // The copy mirrors the full path without its drive letter: with cache "d:/tmp",
        // "c:/games/kv1/a.wav" maps to "d:/tmp/games/kv1/a.wav". It is made only when absent, and
        // an existing one is used as it is. If copying fails, path still names the original.
        const char *tail = path;
        if (tail[0] && tail[1] == ':') tail += 2;
        char cachepath[MAX_OSPATH];
        if (snprintf(cachepath, sizeof(cachepath), "%s%s", cache_dir, tail) < (int)sizeof(cachepath)) {
            if (Sys_FileStamp(cachepath) == -1) COM_CopyToCache(path, cachepath);
            if (Sys_FileStamp(cachepath) == 1) Str_CopyBounded(path, cachepath, sizeof(path));
        }
    }

    Sys_ConsoleOut("FindFile: %s\n", path);
    if (handle) return Sys_OpenRead(path, handle);
    FILE *file = fopen(path, "rb");
    if (!file) return -1;
    *stream = file;
    return Sys_StreamLength(file);
}

int COM_OpenFileHandle(const char *name, int *handle) { return COM_FindFile(name, handle, nullptr); }

int COM_OpenFileStream(const char *name, FILE **stream) { return COM_FindFile(name, nullptr, stream); }

void COM_CloseUnlessPack(int handle) {
    // no slot belongs to a pack for good: each lookup opened its own
    if (handle > 0) Sys_CloseHandle(handle);
}

// COM_LoadFile, except that a file longer than `limit` is not read: null comes back with
// the length in *found (-1 when the file is missing).
static byte *COM_LoadFileUpTo(const char *name, int dest, int64_t limit, int *found) {
    int handle;
    int length = COM_OpenFileHandle(name, &handle);
    // Set before the limit test, so a caller that gets null can tell a missing file (-1) from one
    // that is too long.
    if (found) *found = length < 0 || handle < 0 ? -1 : length;
    if (length < 0 || handle < 0) return nullptr;
    if (length > limit) {
        COM_CloseUnlessPack(handle);
        return nullptr;
    }

    char base[MAX_OSPATH];
    COM_BaseNameOf(name, base);
    // The allocations below ask for length + 1, which would overflow an int at INT_MAX.
    if (length >= INT_MAX) {
        COM_CloseUnlessPack(handle);
        Sys_Fatal("COM_LoadFile: not enough space for %s", name);
    }

    byte *data = nullptr;
    int mark = 0;
    switch (dest) {
    case LOAD_ZONE: data = (byte *)Z_Malloc(length + 1); break;
    case LOAD_HUNK:
        // Taken before the allocation, so that a failed read can roll the hunk back.
        mark = Hunk_LowUsed();
        data = (byte *)Hunk_AllocName(length + 1, base);
        break;
    case LOAD_TEMP: data = (byte *)Hunk_TempBuffer(length + 1); break;
    case LOAD_CACHE: data = (byte *)Cache_Alloc(load_cache_user, length + 1, base); break;
    case LOAD_BUFFER:
        // The zero byte must fit too: a 1024-byte buffer takes a file of 1023 bytes, while one of
        // 1024 goes to temporary memory. Callers must therefore use the returned pointer, not
        // their buffer.
        if (load_buffer && load_buffer_size >= length + 1)
            data = load_buffer;
        else
            data = (byte *)Hunk_TempBuffer(length + 1);
        break;
    default: COM_CloseUnlessPack(handle); Sys_Fatal("COM_LoadFile: bad usehunk");
    }
    if (!data) {
        COM_CloseUnlessPack(handle);
        Sys_Fatal("COM_LoadFile: not enough space for %s", name);
    }

    data[length] = 0;
    Draw_DiscIcon();
    bool complete = COM_ReadExactly(handle, data, length);
    COM_CloseUnlessPack(handle);
    // Temporary memory and the caller's buffer have nothing to give back, so they are absent from
    // the cases below.
    if (!complete) {
        // a short read is an error, not data: give back what was taken
        if (dest == LOAD_ZONE) Z_Free(data);
        else if (dest == LOAD_HUNK) Hunk_FreeToLowMark(mark);
        else if (dest == LOAD_CACHE) Cache_Free(load_cache_user);
        Con_Message("COM_LoadFile: couldn't read all of %s\n", name);
        return nullptr;
    }
    com_filesize = length;
    return data;
}

byte *COM_LoadFile(const char *name, int dest) { return COM_LoadFileUpTo(name, dest, INT64_MAX, nullptr); }

byte *COM_LoadIntoHunk(const char *name) { return COM_LoadFile(name, LOAD_HUNK); }

byte *COM_LoadIntoHunkUpTo(const char *name, int limit, int *length) {
    return COM_LoadFileUpTo(name, LOAD_HUNK, limit, length);
}

byte *COM_LoadIntoTemp(const char *name) { return COM_LoadFile(name, LOAD_TEMP); }

void COM_LoadIntoCache(const char *name, cacheuser_t *user) {
    load_cache_user = user;
    COM_LoadFile(name, LOAD_CACHE);
    load_cache_user = nullptr;
}

byte *COM_LoadIntoBuffer(const char *name, byte *buffer, int size) {
    load_buffer = buffer;
    load_buffer_size = size;
    byte *data = COM_LoadFile(name, LOAD_BUFFER);
    load_buffer = nullptr;
    load_buffer_size = 0;
    return data;
}

void COM_MakePathDirs(const char *path) {
    char partial[MAX_OSPATH];
    Str_CopyBounded(partial, path, sizeof(partial));
    // Starts past the first character, so a leading slash doesn't yield an empty name.
    // "/a/b/c.txt" creates "/a" and "/a/b"; the last component is taken as the file and is not
    // created.
    for (char *p = partial + 1; *p; p++) {
        if (*p != '/') continue;
        *p = 0;
        Plat_MakeDirectory(partial);
        *p = '/';
    }
}

// Writes to a temporary file beside the target and swaps it in only after the callback and the
// close succeed, so a failure before the swap leaves the old file as it was. The callback returns
// false on error and must not close the stream, which is closed here in either case.
whole_write_t COM_WriteWhole(const char *path, const std::function<bool(FILE *stream)> &write) {
    char temp[MAX_OSPATH + 16];
    FILE *stream = Plat_CreateTempBeside(path, temp, sizeof(temp));
    if (!stream) return whole_write_t::not_opened;
    bool ok = write(stream);
    if (!Plat_CloseSynced(stream)) ok = false;
    if (ok && Plat_ReplaceFile(temp, path)) return whole_write_t::done;
    Plat_RemoveFile(temp);
    return whole_write_t::failed;
}

bool COM_WriteFile(const char *name, const void *data, int length) {
    if (COM_RefuseName("COM_WriteFile", name)) return false;
    char path[MAX_OSPATH];
    if (length < 0 || !COM_PathJoin(path, game_dir_path, name)) {
        Con_Message("COM_WriteFile: couldn't write %s\n", name);
        return false;
    }
    COM_MakePathDirs(path);
    Sys_ConsoleOut("COM_WriteFile: %s\n", path);
    whole_write_t result = COM_WriteWhole(path, [&](FILE *stream) {
        // With length 0 the data pointer is not used, so it may be null; the result is an empty
        // file.
        return length == 0 || fwrite(data, 1, (size_t)length, stream) == (size_t)length;
    });
    if (result == whole_write_t::not_opened) Sys_Fatal("Error opening %s: %s", path, strerror(errno));
    if (result == whole_write_t::done) return true;
    Con_Message("COM_WriteFile: couldn't write %s\n", path);
    return false;
}

// An unreadable source returns quietly, and a failed copy only prints a message, since
// COM_FindFile then goes on with the original. Failing to create the temporary file is fatal.
void COM_CopyToCache(const char *source, const char *dest) {
    int in;
    int length = Sys_OpenRead(source, &in);
    if (length < 0) return;
    COM_MakePathDirs(dest);
    whole_write_t result = COM_WriteWhole(dest, [&](FILE *stream) {
        byte chunk[COPY_CHUNK];
        for (int left = length; left > 0;) {
            // The last piece may be short: 10000 bytes go as 4096, 4096 and 1808.
            int count = left < COPY_CHUNK ? left : COPY_CHUNK;
            if (Sys_ReadHandle(in, chunk, count) != count || fwrite(chunk, 1, (size_t)count, stream) != (size_t)count)
                return false;
            left -= count;
        }
        return true;
    });
    if (result == whole_write_t::not_opened) Sys_Fatal("Error opening %s: %s", dest, strerror(errno));
    bool ok = result == whole_write_t::done;
    Sys_CloseHandle(in);
    if (!ok) Con_Message("COM_CopyToCache: couldn't copy %s to %s\n", source, dest);
}

// Walks the list as COM_FindFile does but opens nothing, leaves file_from_pack alone and ignores
// prog_hack.
int COM_FileIsPresent(const char *name) {
    if (COM_RefuseName("COM_FileIsPresent", name)) return 0;
    uint32_t hash = COM_HashName(name);
    char path[MAX_OSPATH];
    for (searchpath_t *search = search_paths; search; search = search->next) {
        if (search->pack) {
            if (COM_PackLookup(search->pack, name, hash) >= 0) return 1;
        } else if (COM_FindLoose(search->filename, name, path)) {
            return 1;
        }
    }
    return 0;
}

// Prints in search order, so the entry that wins for a shared name is listed first.
void COM_Path_f(void) {
    Con_Message("Current search path:\n");
    for (searchpath_t *search = search_paths; search; search = search->next) {
        if (search->pack)
            Con_Message("%s (%i files)\n", search->pack->filename, search->pack->numfiles);
        else
            Con_Message("%s\n", search->filename);
    }
}
