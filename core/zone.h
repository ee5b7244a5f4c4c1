// Memory: the one heap block divided into the two-ended hunk, the purgeable cache
// between the hunk ends, and the zone for small long-lived blocks.
#pragma once

#include "core/common.h"

constexpr int32_t HUNK_SENTINEL = 0x1DF001ED;
constexpr int32_t ZONEID = 0x1D4A11;
constexpr int DEFAULT_ZONE_SIZE = 0x100000;

// Owners of cached data embed one of these; the cache clears or moves it.
struct cacheuser_t {
    void *data;
};

void Memory_Init(void *base, int size);
// A copy that may cover the memory's own headers or rounding, which the sanitizer build
// poisons (a span of several hunk blocks, or a test looking at a header).
void Mem_CopyRaw(void *to, const void *from, size_t count);
// True in the sanitizer build, where everything of the heap not handed out is poisoned.
bool Mem_HasRedZones(void);

void *Hunk_AllocName(int size, const char *name);
void *Hunk_AllocAnon(int size);
int Hunk_LowUsed(void);
// The largest size Hunk_AllocName can still give (cached data makes way for it).
int Hunk_LowRoom(void);
void Hunk_FreeToLowMark(int mark);
void *Hunk_HighAllocName(int size, const char *name);
int Hunk_HighUsed(void);
void Hunk_FreeToHighMark(int mark);
void *Hunk_TempBuffer(int size);
void Hunk_Check(void);
void Hunk_Report(bool all);

void *Z_Malloc(int size);
void *Z_TagMalloc(int size, int tag);
void Z_Free(void *data);
void Z_CheckHeap(void);
void Z_Dump(void);

void *Cache_Alloc(cacheuser_t *user, int size, const char *name);
void *Cache_Use(cacheuser_t *user);
void Cache_Free(cacheuser_t *user);
void Cache_Flush_f(void);
void Cache_List(void);
void Cache_ReportSize(void);
