// WAD2 and WAD3 files.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "core/wad.h"


void W_NormalizeName(const char *in, char *out) {}
void W_LoadWadFile(const char *path) {}
lumpinfo_t * W_GetLumpinfo(const char *name) { return nullptr; }
void * W_LumpData(const char *name) { return nullptr; }
void * W_GetLumpNum(int number) { return nullptr; }
void W_SwapPicHeader(void *picture) {}
void W_LoadTextureWadFile(const char *path, bool complain) {}
byte * W_GetTexture(const char *name) { return nullptr; }
byte * W_ExpandWad3Texture(const byte *miptex, int length) { return nullptr; }
