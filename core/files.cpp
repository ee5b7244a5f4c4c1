// File system: search path, pak and tpak archives.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "core/files.h"

searchpath_t *search_paths;
char game_dir_path[MAX_OSPATH];
char game_dir_name[MAX_OSPATH];
char cache_dir[MAX_OSPATH];
int prog_hack;
int file_from_pack;
int com_filesize;

void COM_InitSearchPaths(void) {}
void COM_AddGameDir(const char *dir) {}
pack_t * COM_OpenPack(const char *path) { return nullptr; }
int COM_FindFile(const char *name, int *handle, FILE **stream) { return 0; }
int COM_OpenFileHandle(const char *name, int *handle) { return 0; }
int COM_OpenFileStream(const char *name, FILE **stream) { return 0; }
byte * COM_LoadFile(const char *name, int dest) { return nullptr; }
byte * COM_LoadIntoHunk(const char *name) { return nullptr; }
byte * COM_LoadIntoTemp(const char *name) { return nullptr; }
void COM_LoadIntoCache(const char *name, cacheuser_t *user) {}
byte * COM_LoadIntoBuffer(const char *name, byte *buffer, int size) { return nullptr; }
void COM_CloseUnlessPack(int handle) {}
void COM_WriteFile(const char *name, const void *data, int length) {}
void COM_MakePathDirs(const char *path) {}
void COM_CopyToCache(const char *source, const char *dest) {}
int COM_FileIsPresent(const char *name) { return 0; }
void COM_Path_f(void) {}
