// WAD2 (the graphics wad loaded whole at start-up) and WAD3 (texture wads whose
// directories form one texture index, read from their files on demand).
#pragma once

#include "core/common.h"

constexpr int WAD_NAME_LEN = 16;
constexpr int WAD_HEADER_SIZE = 12;
constexpr int WAD_LUMPINFO_SIZE = 32;
constexpr int MIPTEX_HEADER_SIZE = 40;     // name, width, height, four mip offsets
constexpr int MAX_TEXWAD_ENTRIES = 16384;
constexpr int MAX_TEXWAD_FILES = 256;      // distinct texture wads open at once
constexpr char TYP_PICTURE = 'B';

// A directory entry in host order (parsed from the file, never cast from it).
struct lumpinfo_t {
    int32_t filepos;
    int32_t disksize;
    int32_t size;
    char type;
    char compression;
    char pad1, pad2;
    char name[WAD_NAME_LEN];   // normalised, zero-padded, not terminated when full
};

// One slot of the texture index.
struct texwadentry_t {
    char name[WAD_NAME_LEN];
    int32_t wad;       // which open texture wad holds it
    int32_t filepos;   // from the wad's start
    int32_t size;
};

extern int wad_numlumps;
extern lumpinfo_t *wad_lumps;
extern byte *wad_base;

void W_NormalizeName(const char *in, char *out);   // out: 16 bytes
void W_LoadWadFile(const char *path);
lumpinfo_t *W_GetLumpinfo(const char *name);
void *W_LumpData(const char *name);
void *W_GetLumpNum(int number);
void W_SwapPicHeader(void *picture);
void W_LoadTextureWadFile(const char *path, bool complain);
byte *W_GetTexture(const char *name);
// The RGBA image (malloc'd, the caller frees it) of the first mip level of a miptex
// lump of length bytes, in file byte order; none when its sizes or offsets do not fit.
byte *W_ExpandWad3Texture(const byte *miptex, int length);
// Closes every texture wad and empties the index (tests and fuzzing).
void W_ClearTextureIndex(void);
