// The file system: the search path of game directories and pak/tpak archives,
// loaders into the five destinations, and writers under the game directory.
#pragma once

#include <cstdio>
#include <functional>

#include "core/common.h"
#include "core/zone.h"

constexpr int MAX_OSPATH = 1024;
constexpr int MAX_PACK_FILES = 2048;
constexpr int PACK_HEADER_SIZE = 12;
constexpr int PACK_DIRENTRY_SIZE = 64;
constexpr int PACK_NAME_LEN = 56;   // name bytes of an entry on disk

struct packentry_t {
    char name[PACK_NAME_LEN + 8];   // at most 56 characters and a zero
    int32_t filepos;
    int32_t filelen;
};

// A pack holds no open file: every lookup opens it anew, so any number of packs
// can be on the search path without using up the system file slots.
struct pack_t {
    char filename[MAX_OSPATH];
    int32_t numfiles;
    packentry_t *files;
    uint32_t *hashes;       // per entry, the hash of its name
    int16_t *index;         // open addressing over entry numbers, -1 empty
    int32_t index_mask;
};

struct searchpath_t {
    char filename[MAX_OSPATH];   // directory; empty for a pack element
    pack_t *pack;
    searchpath_t *next;
};

extern searchpath_t *search_paths;
extern char game_dir_path[MAX_OSPATH];
extern char base_dir_path[MAX_OSPATH];   // the program's directory of game directories
extern char game_dir_name[MAX_OSPATH];
extern char cache_dir[MAX_OSPATH];
extern int prog_hack;
extern int file_from_pack;   // the last file found came from a pack
extern int com_filesize;     // length of the last file loaded

// Destinations of COM_LoadFile.
enum loadfile_dest_e { LOAD_ZONE = 0, LOAD_HUNK = 1, LOAD_TEMP = 2, LOAD_CACHE = 3, LOAD_BUFFER = 4 };

void COM_InitSearchPaths(void);
void COM_AddGameDir(const char *dir);
pack_t *COM_OpenPack(const char *path);
// Exactly one output: a system file slot or a C stream, positioned at the file's
// data; the result is the file's length or -1. A stream into a pack reaches past the
// file's end: read no more than the length.
int COM_FindFile(const char *name, int *handle, FILE **stream);
int COM_OpenFileHandle(const char *name, int *handle);
int COM_OpenFileStream(const char *name, FILE **stream);
byte *COM_LoadFile(const char *name, int dest);
byte *COM_LoadIntoHunk(const char *name);
// COM_LoadIntoHunk of a file of at most `limit` bytes; a longer one is not read, and null
// comes back with its length in *length (-1 when the file is missing).
byte *COM_LoadIntoHunkUpTo(const char *name, int limit, int *length);
byte *COM_LoadIntoTemp(const char *name);
void COM_LoadIntoCache(const char *name, cacheuser_t *user);
byte *COM_LoadIntoBuffer(const char *name, byte *buffer, int size);
void COM_CloseUnlessPack(int handle);
// The one way to write a whole file (configuration, dumps, saves, screenshots): write
// puts the contents into a new temporary file beside path (returning false to give up),
// which is renamed over path only when every byte is out, so a failed write leaves
// what was there. No symbolic link is followed. The caller checks the name.
enum class whole_write_t { done, not_opened, failed };
whole_write_t COM_WriteWhole(const char *path, const std::function<bool(FILE *stream)> &write);
// Writes under the game directory; false (with a console message) when the name is
// refused or the data could not be written whole.
bool COM_WriteFile(const char *name, const void *data, int length);
void COM_MakePathDirs(const char *path);
void COM_CopyToCache(const char *source, const char *dest);
int COM_FileIsPresent(const char *name);
// The value after a command-line switch, or null when the switch is absent or ends the list.
const char *COM_SwitchValue(const char *name);
void COM_Path_f(void);
