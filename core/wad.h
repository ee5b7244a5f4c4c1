// WAD2 (the graphics wad loaded whole at start-up) and WAD3 (texture wads whose
// directories form one texture index, read from their files on demand).
#pragma once

#include "core/common.h"

constexpr int WAD_NAME_LEN = 16;
constexpr int MAX_TEXWAD_ENTRIES = 16384;

struct lumpinfo_t {
    int32_t filepos;
    int32_t disksize;
    int32_t size;
    char type;
    char compression;
    char pad1, pad2;
    char name[WAD_NAME_LEN];
};

struct miptex_t;   // render/model.h

void W_NormalizeName(const char *in, char *out);
void W_LoadWadFile(const char *path);
lumpinfo_t *W_GetLumpinfo(const char *name);
void *W_LumpData(const char *name);
void *W_GetLumpNum(int number);
void W_SwapPicHeader(void *picture);
void W_LoadTextureWadFile(const char *path, bool complain);
byte *W_GetTexture(const char *name);
byte *W_ExpandWad3Texture(const byte *miptex, int length);
