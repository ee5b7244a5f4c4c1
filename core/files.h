// The file system: the search path of game directories and pak/tpak archives,
// loaders into the five destinations, and writers under the game directory.
#pragma once

#include "core/common.h"
#include "core/zone.h"

constexpr int MAX_OSPATH = 1024;
constexpr int MAX_PACK_FILES = 2048;

struct packentry_t {
    char name[256];
    int32_t filepos;
    int32_t filelen;
};

struct pack_t {
    char filename[512];
    int handle;
    int32_t numfiles;
    packentry_t *files;
};

struct searchpath_t {
    char filename[512];
    pack_t *pack;
    searchpath_t *next;
};

extern searchpath_t *search_paths;
extern char game_dir_path[MAX_OSPATH];
extern char game_dir_name[MAX_OSPATH];
extern char cache_dir[MAX_OSPATH];
extern int prog_hack;
extern int file_from_pack;   // the last file found came from a pack

// Destinations of COM_LoadFile.
enum loadfile_dest_e { LOAD_ZONE = 0, LOAD_HUNK = 1, LOAD_TEMP = 2, LOAD_CACHE = 3, LOAD_BUFFER = 4 };

void COM_InitSearchPaths(void);
void COM_AddGameDir(const char *dir);
pack_t *COM_OpenPack(const char *path);
int COM_FindFile(const char *name, int *handle, FILE **stream);
int COM_OpenFileHandle(const char *name, int *handle);
int COM_OpenFileStream(const char *name, FILE **stream);
byte *COM_LoadFile(const char *name, int dest);
byte *COM_LoadIntoHunk(const char *name);
byte *COM_LoadIntoTemp(const char *name);
void COM_LoadIntoCache(const char *name, cacheuser_t *user);
byte *COM_LoadIntoBuffer(const char *name, byte *buffer, int size);
void COM_CloseUnlessPack(int handle);
void COM_WriteFile(const char *name, const void *data, int length);
void COM_MakePathDirs(const char *path);
void COM_CopyToCache(const char *source, const char *dest);
int COM_FileIsPresent(const char *name);
void COM_Path_f(void);
extern int com_filesize;   // length of the last file loaded
