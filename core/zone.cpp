// Memory: zone, hunk and cache.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "core/zone.h"


void Memory_Init(void *base, int size) {}
void * Hunk_AllocName(int size, const char *name) { return nullptr; }
void * Hunk_AllocAnon(int size) { return nullptr; }
int Hunk_LowUsed(void) { return 0; }
void Hunk_FreeToLowMark(int mark) {}
void * Hunk_HighAllocName(int size, const char *name) { return nullptr; }
int Hunk_HighUsed(void) { return 0; }
void Hunk_FreeToHighMark(int mark) {}
void * Hunk_TempBuffer(int size) { return nullptr; }
void Hunk_Check(void) {}
void Hunk_Report(bool all) {}
void * Z_Malloc(int size) { return nullptr; }
void * Z_TagMalloc(int size, int tag) { return nullptr; }
void Z_Free(void *data) {}
void Z_CheckHeap(void) {}
void Z_Dump(void) {}
void * Cache_Alloc(cacheuser_t *user, int size, const char *name) { return nullptr; }
void * Cache_Use(cacheuser_t *user) { return nullptr; }
void Cache_Free(cacheuser_t *user) {}
void Cache_Flush_f(void) {}
void Cache_List(void) {}
void Cache_ReportSize(void) {}
