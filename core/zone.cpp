// Memory: the hunk (a two-ended stack of named blocks), the purgeable cache between its
// ends and the zone (a small first-fit heap inside one low-hunk block).
#include "core/zone.h"
#include "core/sys.h"
#include "core/console.h"
#include "core/cmd.h"
#include "core/host.h"

#include <cstring>

// In the sanitizer build every byte of the heap that is not handed out is poisoned: block
// headers, the rounding after each block's data, free zone blocks and the free hunk between
// the ends (where cached data lives while it is held). So an overrun from one block into
// the next, or a read of the free hunk, is reported where it happens. The memory's own code
// reads and writes its headers unchecked.
#if defined(__SANITIZE_ADDRESS__)
#define MEM_RED_ZONES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEM_RED_ZONES 1
#endif
#endif

#ifdef MEM_RED_ZONES
#include <sanitizer/asan_interface.h>
#define MEM_OWN __attribute__((no_sanitize_address))
static void Mem_Poison(const void *p, int64_t n) {
    if (n > 0) __asan_poison_memory_region(p, (size_t)n);
}
static void Mem_Unpoison(const void *p, int64_t n) {
    if (n > 0) __asan_unpoison_memory_region(p, (size_t)n);
}
// Only the data is addressable: a block poisoned whole, then its data opened.
static void Mem_HandOut(const void *block, int64_t block_size, const void *data, int64_t data_size) {
    Mem_Poison(block, block_size);
    Mem_Unpoison(data, data_size);
}
#else
#define MEM_OWN
static inline void Mem_Poison(const void *, int64_t) {}
static inline void Mem_Unpoison(const void *, int64_t) {}
static inline void Mem_HandOut(const void *, int64_t, const void *, int64_t) {}
#endif

bool Mem_HasRedZones(void) {
#ifdef MEM_RED_ZONES
    return true;
#else
    return false;
#endif
}

// Byte by byte through volatile pointers: the compiler cannot turn it into a call of the
// checked memcpy.
MEM_OWN void Mem_CopyRaw(void *to, const void *from, size_t count) {
#ifdef MEM_RED_ZONES
    volatile byte *d = (volatile byte *)to;
    const volatile byte *s = (const volatile byte *)from;
    for (size_t i = 0; i < count; i++) d[i] = s[i];
#else
    memcpy(to, from, count);
#endif
}

// 64-bit layout. The block sizes callers and tests rely on are those of a 32-bit build:
// a zone block header of 24 bytes (so Z_Malloc of 1 byte takes 32 bytes, of 5 bytes 40) and
// a 32-byte zone header. To keep them, zone links are 32-bit offsets from the heap base
// instead of pointers. The hunk header is 16 bytes of plain integers and keeps every data
// pointer 16-byte aligned (the base is aligned at Memory_Init). The cache header holds real
// pointers (the user handle lives outside the heap, and so does the cache head), so it is
// 64 bytes, still a multiple of 16: cache data is 16-byte aligned too. Zone data is 8-aligned.
// Sizes from callers are checked in 64 bits before any rounding, so a huge or negative
// size is refused, never wrapped into a small block.

struct hunkheader_t {
    int32_t sentinel;
    int32_t size;   // whole block including this header, a multiple of 16
    char name[8];   // not terminated when it has 8 characters
};
static_assert(sizeof(hunkheader_t) == 16);

struct zoneblock_t {
    int32_t size;   // header, data, trailer and rounding; a multiple of 8
    int32_t tag;    // 0 = free
    int32_t id;     // ZONEID
    int32_t next;   // offsets from the heap base; address-ordered ring through the sentinel
    int32_t prev;
    int32_t spare;
};
static_assert(sizeof(zoneblock_t) == 24);

struct zone_t {
    int32_t size;
    zoneblock_t blocklist;   // sentinel: size 0, tag 1, marker 0
    int32_t rover;
};
static_assert(sizeof(zone_t) == 32);

struct cacheblock_t {
    int32_t size;        // whole block including the header, a multiple of 16
    int32_t data_size;   // what the owner asked for
    cacheuser_t *user;
    char name[16];
    cacheblock_t *prev, *next;           // address order through the head
    cacheblock_t *lru_prev, *lru_next;   // most recently used first
};
static_assert(sizeof(cacheblock_t) == 64);

constexpr int ZONE_MIN_FRAGMENT = 64;   // a free remainder this small stays with the block
constexpr int ZONE_OVERHEAD = (int)sizeof(zoneblock_t) + 4;   // header and trailer
constexpr int ZONE_MIN_SIZE = (int)sizeof(zone_t) + 32;       // room for one small block

static struct {
    byte *base;
    int32_t size;
    int32_t low_used;
    int32_t high_used;
    bool temp_active;
    int32_t temp_mark;
} hunk;

static zone_t *mainzone;
static cacheblock_t cache_head;

static void Cache_Setup(void);
static void Cache_EvictBelow(int32_t new_low);
static void Cache_EvictAbove(int32_t new_high);
static void Z_InitZone(zone_t *zone, int32_t size);

static inline int32_t Hunk_Free(void) { return hunk.size - hunk.low_used - hunk.high_used; }

// ======================================================================== init

void Memory_Init(void *base, int size) {
    Host_ResetHeapState();   // nothing that lived in an earlier heap survives this one
    byte *aligned = (byte *)base;
    int pad = (int)((16 - ((uintptr_t)aligned & 15)) & 15);
    aligned += pad;
    size = size > pad ? (size - pad) & ~15 : 0;

    hunk.base = aligned;
    hunk.size = size;
    hunk.low_used = 0;
    hunk.high_used = 0;
    hunk.temp_active = false;
    hunk.temp_mark = 0;
    Mem_Poison(hunk.base, hunk.size);

    Cache_Setup();

    int64_t zonesize = DEFAULT_ZONE_SIZE;
    int p = COM_ArgIndex("-zone");
    if (p) {
        if (p < arg_count - 1)
            zonesize = (int64_t)Str_ToInt(arg_list[p + 1]) * 1024;
        else
            Sys_Fatal("Memory_Init: you must specify a size in KB after -zone");
    }
    // a negative size reaches the hunk's own refusal; a tiny one still gets a usable zone
    if (zonesize >= 0 && zonesize < ZONE_MIN_SIZE) zonesize = ZONE_MIN_SIZE;
    if (zonesize > INT32_MAX) zonesize = INT32_MAX;
    mainzone = (zone_t *)Hunk_AllocName((int)zonesize, "zone");
    Z_InitZone(mainzone, (int32_t)zonesize);
}

// ======================================================================== hunk

static inline int64_t Hunk_BlockSize(int64_t size) {
    return ((size + 15) & ~(int64_t)15) + (int64_t)sizeof(hunkheader_t);
}

static void Hunk_WriteHeader(byte *at, int32_t size, const char *name) {
    hunkheader_t *h = (hunkheader_t *)at;
    h->sentinel = HUNK_SENTINEL;
    h->size = size;
    for (int i = 0; i < 8 && name && name[i]; i++) h->name[i] = name[i];
}

void *Hunk_AllocName(int size, const char *name) {
    if (size < 0) Sys_Fatal("Hunk_AllocName: bad size: %i", size);
    int64_t block = Hunk_BlockSize(size);
    if (Hunk_Free() < block) Sys_Fatal("Hunk_AllocName: failed on %lld bytes", (long long)block);

    byte *at = hunk.base + hunk.low_used;
    hunk.low_used += (int32_t)block;
    Cache_EvictBelow(hunk.low_used);   // before the fill: a moved block copies its old bytes

    Mem_Unpoison(at, block);
    memset(at, 0, (size_t)block);
    Hunk_WriteHeader(at, (int32_t)block, name);
    Mem_HandOut(at, block, at + sizeof(hunkheader_t), size);
    return at + sizeof(hunkheader_t);
}

void *Hunk_AllocAnon(int size) { return Hunk_AllocName(size, "unknown"); }

int Hunk_LowUsed(void) { return hunk.low_used; }

int Hunk_LowRoom(void) { return Hunk_Free() > (int32_t)sizeof(hunkheader_t) ? Hunk_Free() - (int32_t)sizeof(hunkheader_t) : 0; }

void Hunk_FreeToLowMark(int mark) {
    if (mark < 0 || mark > hunk.low_used) Sys_Fatal("Hunk_FreeToLowMark: bad mark %i", mark);
    Mem_Unpoison(hunk.base + mark, hunk.low_used - mark);
    memset(hunk.base + mark, 0, (size_t)(hunk.low_used - mark));
    Mem_Poison(hunk.base + mark, hunk.low_used - mark);
    hunk.low_used = mark;
}

static void *Hunk_HighAlloc(int64_t size, const char *name) {
    if (hunk.temp_active) {
        Hunk_FreeToHighMark(hunk.temp_mark);
        hunk.temp_active = false;
    }
    int64_t block = Hunk_BlockSize(size);
    if (Hunk_Free() < block) {
        Con_Message("Hunk_HighAlloc: failed on %lld bytes\n", (long long)block);
        return nullptr;
    }
    hunk.high_used += (int32_t)block;
    Cache_EvictAbove(hunk.high_used);

    byte *at = hunk.base + hunk.size - hunk.high_used;
    Mem_Unpoison(at, block);
    memset(at, 0, (size_t)block);
    Hunk_WriteHeader(at, (int32_t)block, name);
    Mem_HandOut(at, block, at + sizeof(hunkheader_t), size);
    return at + sizeof(hunkheader_t);
}

void *Hunk_HighAllocName(int size, const char *name) {
    if (size < 0) Sys_Fatal("Hunk_HighAllocName: bad size: %i", size);
    return Hunk_HighAlloc(size, name);
}

int Hunk_HighUsed(void) {
    if (hunk.temp_active) {
        hunk.temp_active = false;
        Hunk_FreeToHighMark(hunk.temp_mark);
    }
    return hunk.high_used;
}

void Hunk_FreeToHighMark(int mark) {
    if (hunk.temp_active) {
        hunk.temp_active = false;
        Hunk_FreeToHighMark(hunk.temp_mark);
    }
    if (mark < 0 || mark > hunk.high_used) Sys_Fatal("Hunk_FreeToHighMark: bad mark %i", mark);
    byte *from = hunk.base + hunk.size - hunk.high_used;
    Mem_Unpoison(from, hunk.high_used - mark);
    memset(from, 0, (size_t)(hunk.high_used - mark));
    Mem_Poison(from, hunk.high_used - mark);
    hunk.high_used = mark;
}

void *Hunk_TempBuffer(int size) {
    if (size < 0) Sys_Fatal("Hunk_HighAllocName: bad size: %i", size);
    if (hunk.temp_active) {
        Hunk_FreeToHighMark(hunk.temp_mark);
        hunk.temp_active = false;
    }
    hunk.temp_mark = Hunk_HighUsed();
    void *buf = Hunk_HighAlloc(size, "temp");
    hunk.temp_active = buf != nullptr;
    return buf;
}

// Reads a header wherever a walk lands; a trashed size may leave it unaligned.
static hunkheader_t Hunk_ReadHeader(int64_t offset) {
    hunkheader_t h;
    Mem_CopyRaw(&h, hunk.base + offset, sizeof(h));
    return h;
}

static hunkheader_t Hunk_CheckedHeader(int64_t offset) {
    if (offset + (int64_t)sizeof(hunkheader_t) > hunk.size) Sys_Fatal("Hunk_Check: bad size");
    hunkheader_t h = Hunk_ReadHeader(offset);
    if (h.sentinel != HUNK_SENTINEL) Sys_Fatal("Hunk_Check: trahsed sentinal");
    if (h.size < 16 || offset + h.size > hunk.size) Sys_Fatal("Hunk_Check: bad size");
    return h;
}

void Hunk_Check(void) {
    for (int64_t at = 0; at < hunk.low_used;) at += Hunk_CheckedHeader(at).size;
}

void Hunk_Report(bool all) {
    const int64_t end_low = hunk.low_used;
    const int64_t start_high = hunk.size - hunk.high_used;
    const int64_t end_high = hunk.size;
    int sum = 0, totalblocks = 0;

    Con_Message("          :%8i total hunk size\n", hunk.size);
    Con_Message("-------------------------\n");
    int64_t at = 0;
    for (;;) {
        if (at == end_low) {
            Con_Message("-------------------------\n");
            Con_Message("          :%8i REMAINING\n", Hunk_Free());
            Con_Message("-------------------------\n");
            at = start_high;
        }
        if (at >= end_high) break;

        hunkheader_t h = Hunk_CheckedHeader(at);
        int64_t next = at + h.size;
        if (at < end_low && next > end_low) Sys_Fatal("Hunk_Check: bad size");
        totalblocks++;
        sum += h.size;

        char name[9];
        memcpy(name, h.name, 8);
        name[8] = 0;
        if (all) Con_Message("%8p :%8i %8s\n", (void *)(hunk.base + at), h.size, name);

        bool run_ends = next == end_low || next == end_high ||
                        next + (int64_t)sizeof(hunkheader_t) > hunk.size ||
                        memcmp(h.name, Hunk_ReadHeader(next).name, 8) != 0;
        if (run_ends) {
            if (!all) Con_Message("          :%8i %8s (TOTAL)\n", sum, name);
            sum = 0;
        }
        at = next;
    }
    Con_Message("-------------------------\n");
    Con_Message("%8i total blocks\n", totalblocks);
}

// ======================================================================== zone

static inline zoneblock_t *Z_Block(int32_t offset) { return (zoneblock_t *)(hunk.base + offset); }
static inline int32_t Z_Offset(const void *p) { return (int32_t)((const byte *)p - hunk.base); }
static inline int32_t Z_Sentinel(void) { return Z_Offset(&mainzone->blocklist); }

// A block offset that a walk may follow: inside the zone, aligned, room for a header.
static bool Z_ValidOffset(int64_t offset) {
    int64_t first = Z_Offset(mainzone) + (int64_t)sizeof(zone_t);
    int64_t end = Z_Offset(mainzone) + (int64_t)mainzone->size;
    return offset >= first && offset + (int64_t)sizeof(zoneblock_t) <= end && (offset & 7) == 0;
}

static void Z_InitZone(zone_t *zone, int32_t size) {
    zoneblock_t *block = (zoneblock_t *)(zone + 1);
    zone->size = size;
    zone->blocklist.size = 0;
    zone->blocklist.tag = 1;   // never taken for free
    zone->blocklist.id = 0;
    zone->blocklist.next = zone->blocklist.prev = Z_Offset(block);
    zone->rover = Z_Offset(block);

    block->size = size - (int32_t)sizeof(zone_t);
    block->tag = 0;
    block->id = ZONEID;
    block->next = block->prev = Z_Offset(&zone->blocklist);
    Mem_Poison(block, block->size);
}

MEM_OWN void *Z_TagMalloc(int size, int tag) {
    if (!tag) Sys_Fatal("Z_TagMalloc: tried to use a 0 tag");
    if (!mainzone || size < 0) return nullptr;
    int64_t need = ((int64_t)size + ZONE_OVERHEAD + 7) & ~(int64_t)7;
    if (need > mainzone->size) return nullptr;

    // first fit from the rover; a full turn of the ring means no block is large enough
    zoneblock_t *base = Z_Block(mainzone->rover);
    zoneblock_t *rover = base;
    zoneblock_t *start = Z_Block(base->prev);
    do {
        if (rover == start) return nullptr;
        if (rover->tag)
            base = rover = Z_Block(rover->next);
        else
            rover = Z_Block(rover->next);
    } while (base->tag || base->size < need);

    int32_t extra = base->size - (int32_t)need;
    if (extra > ZONE_MIN_FRAGMENT) {
        zoneblock_t *rest = (zoneblock_t *)((byte *)base + need);
        rest->size = extra;
        rest->tag = 0;
        rest->id = ZONEID;
        rest->prev = Z_Offset(base);
        rest->next = base->next;
        Z_Block(rest->next)->prev = Z_Offset(rest);
        base->next = Z_Offset(rest);
        base->size = (int32_t)need;
    }

    base->tag = tag;
    base->id = ZONEID;
    int32_t trailer = ZONEID;
    Mem_CopyRaw((byte *)base + base->size - 4, &trailer, 4);
    mainzone->rover = base->next;
    Mem_Unpoison((byte *)base + sizeof(zoneblock_t), size);
    return (byte *)base + sizeof(zoneblock_t);
}

void *Z_Malloc(int size) {
    if (mainzone) Z_CheckHeap();
    void *data = Z_TagMalloc(size, 1);
    if (!data) Sys_Fatal("Z_Malloc: failed on allocation of %i bytes", size);
    memset(data, 0, (size_t)size);
    return data;
}

MEM_OWN void Z_Free(void *data) {
    if (!data) Sys_Fatal("Z_Free: NULL pointer");

    // a pointer from anywhere else has no ZONEID in front of it; never read outside the zone
    int64_t offset = (int64_t)((uintptr_t)data - (uintptr_t)hunk.base) - (int64_t)sizeof(zoneblock_t);
    if (!mainzone || !Z_ValidOffset(offset) ||
        Z_Block((int32_t)offset)->id != ZONEID) {
        Con_DevMessage("Z_Free: freed a pointer without ZONEID\n");
        return;
    }
    zoneblock_t *block = Z_Block((int32_t)offset);
    if (block->tag == 0) Sys_Fatal("Z_Free: freed a freed pointer");

    Mem_Poison(block, block->size);
    block->tag = 0;
    zoneblock_t *other = Z_Block(block->prev);
    if (!other->tag) {
        other->size += block->size;
        other->next = block->next;
        Z_Block(other->next)->prev = Z_Offset(other);
        if (mainzone->rover == Z_Offset(block)) mainzone->rover = Z_Offset(other);
        block = other;
    }
    other = Z_Block(block->next);
    if (!other->tag) {
        block->size += other->size;
        block->next = other->next;
        Z_Block(block->next)->prev = Z_Offset(block);
        if (mainzone->rover == Z_Offset(other)) mainzone->rover = Z_Offset(block);
    }
}

enum class zone_finding { none, no_touch, no_back_link, two_free };

// Checks the step from a block to its successor. The successor may be visited only when
// it lies inside the zone above the block, so a trashed list can neither escape the zone
// nor loop for ever.
MEM_OWN static zone_finding Z_CheckStep(int32_t offset, bool *can_follow) {
    const zoneblock_t *block = Z_Block(offset);
    *can_follow = Z_ValidOffset(block->next) && block->next > offset;
    if (!*can_follow || (int64_t)offset + block->size != block->next) return zone_finding::no_touch;
    const zoneblock_t *next = Z_Block(block->next);
    if (next->prev != offset) return zone_finding::no_back_link;
    if (!block->tag && !next->tag) return zone_finding::two_free;
    return zone_finding::none;
}

MEM_OWN void Z_CheckHeap(void) {
    const int32_t sentinel = Z_Sentinel();
    int32_t offset = mainzone->blocklist.next;
    if (offset != sentinel && !Z_ValidOffset(offset))
        Sys_Fatal("Z_CheckHeap: block size does not touch the next block\n");
    while (offset != sentinel && Z_Block(offset)->next != sentinel) {
        bool can_follow;
        switch (Z_CheckStep(offset, &can_follow)) {
        case zone_finding::no_touch:
            Sys_Fatal("Z_CheckHeap: block size does not touch the next block\n");
        case zone_finding::no_back_link:
            Sys_Fatal("Z_CheckHeap: next block doesn't have proper back link\n");
        case zone_finding::two_free:
            Sys_Fatal("Z_CheckHeap: two consecutive free blocks\n");
        case zone_finding::none:
            break;
        }
        offset = Z_Block(offset)->next;
    }
}

MEM_OWN void Z_Dump(void) {
    const int32_t sentinel = Z_Sentinel();
    Con_Message("zone size: %i  location: %p\n", mainzone->size, (void *)mainzone);
    int32_t offset = mainzone->blocklist.next;
    if (offset != sentinel && !Z_ValidOffset(offset)) {
        Con_Message("ERROR: block size does not touch the next block\n");
        return;
    }
    while (offset != sentinel) {
        const zoneblock_t *block = Z_Block(offset);
        Con_Message("block:%p    size:%7i    tag:%3i\n", (const void *)block, block->size, block->tag);
        if (block->next == sentinel) break;
        bool can_follow;
        switch (Z_CheckStep(offset, &can_follow)) {
        case zone_finding::no_touch:
            Con_Message("ERROR: block size does not touch the next block\n");
            break;
        case zone_finding::no_back_link:
            Con_Message("ERROR: next block doesn't have proper back link\n");
            break;
        case zone_finding::two_free:
            Con_Message("ERROR: two consecutive free blocks\n");
            break;
        case zone_finding::none:
            break;
        }
        if (!can_follow) break;
        offset = block->next;
    }
}

// ======================================================================== cache

MEM_OWN static void Cache_UnlinkLRU(cacheblock_t *cs) {
    if (!cs->lru_next || !cs->lru_prev) Sys_Fatal("Cache_UnlinkLRU: NULL link");
    cs->lru_next->lru_prev = cs->lru_prev;
    cs->lru_prev->lru_next = cs->lru_next;
    cs->lru_prev = cs->lru_next = nullptr;
}

MEM_OWN static void Cache_MakeLRU(cacheblock_t *cs) {
    if (cs->lru_next || cs->lru_prev) Sys_Fatal("Cache_MakeLRU: active link");
    cache_head.lru_next->lru_prev = cs;
    cs->lru_next = cache_head.lru_next;
    cs->lru_prev = &cache_head;
    cache_head.lru_next = cs;
}

MEM_OWN static cacheblock_t *Cache_Place(byte *at, int32_t size, int32_t data_size, cacheblock_t *before) {
    Mem_Unpoison(at, size);
    memset(at, 0, (size_t)size);
    Mem_HandOut(at, size, at + sizeof(cacheblock_t), data_size);
    cacheblock_t *cs = (cacheblock_t *)at;
    cs->size = size;
    cs->data_size = data_size;
    cs->next = before;
    cs->prev = before->prev;
    cs->prev->next = cs;
    before->prev = cs;
    Cache_MakeLRU(cs);
    return cs;
}

// Finds room for a block between the hunk ends, in address order. With no_bottom the
// place of the lowest block is not offered (it is the block being moved out of the way).
// A place under a grown hunk end may be offered while older blocks still lie there; the
// eviction loops keep moving whatever lies under a hunk end until nothing does.
MEM_OWN static cacheblock_t *Cache_TryAlloc(int64_t size, int32_t data_size, bool no_bottom) {
    byte *low = hunk.base + hunk.low_used;
    byte *high = hunk.base + hunk.size - hunk.high_used;

    if (!no_bottom && cache_head.prev == &cache_head) {
        if (high - low < size) Sys_Fatal("Cache_TryAlloc: %lld is greater then free hunk", (long long)size);
        return Cache_Place(low, (int32_t)size, data_size, &cache_head);
    }

    byte *start = low;
    for (cacheblock_t *cs = cache_head.next; cs != &cache_head; cs = cs->next) {
        if (!no_bottom || cs != cache_head.next) {
            if ((byte *)cs - start >= size) return Cache_Place(start, (int32_t)size, data_size, cs);
        }
        start = (byte *)cs + cs->size;
    }
    if (high - start >= size) return Cache_Place(start, (int32_t)size, data_size, &cache_head);
    return nullptr;
}

// Moves a block out of the hunk's way, or frees it when there is no room (its owner reloads).
MEM_OWN static void Cache_MoveBlock(cacheblock_t *cs) {
    cacheblock_t *moved = Cache_TryAlloc(cs->size, cs->data_size, true);
    if (!moved) {
        Cache_Free(cs->user);
        return;
    }
    memcpy(moved + 1, cs + 1, (size_t)cs->data_size);
    moved->user = cs->user;
    Mem_CopyRaw(moved->name, cs->name, sizeof(moved->name));
    Cache_Free(cs->user);
    moved->user->data = moved + 1;
}

MEM_OWN static void Cache_EvictBelow(int32_t new_low) {
    for (;;) {
        cacheblock_t *cs = cache_head.next;
        if (cs == &cache_head || (byte *)cs >= hunk.base + new_low) return;
        Cache_MoveBlock(cs);
    }
}

MEM_OWN static void Cache_EvictAbove(int32_t new_high) {
    cacheblock_t *tried = nullptr;
    for (;;) {
        cacheblock_t *cs = cache_head.prev;
        if (cs == &cache_head || (byte *)cs + cs->size <= hunk.base + hunk.size - new_high) return;
        if (cs == tried) {
            Cache_Free(cs->user);
        } else {
            Cache_MoveBlock(cs);
            tried = cs;
        }
    }
}

static void Cache_Setup(void) {
    cache_head.next = cache_head.prev = &cache_head;
    cache_head.lru_next = cache_head.lru_prev = &cache_head;
    Cmd_AddCommand("flush", Cache_Flush_f);
}

MEM_OWN void *Cache_Alloc(cacheuser_t *user, int size, const char *name) {
    if (user->data) Sys_Fatal("Cache_Alloc: allready allocated");
    if (size <= 0) Sys_Fatal("Cache_Alloc: size %i", size);
    int64_t block = ((int64_t)size + (int64_t)sizeof(cacheblock_t) + 15) & ~(int64_t)15;

    cacheblock_t *cs;
    for (;;) {
        cs = Cache_TryAlloc(block, size, false);
        if (cs) break;
        if (cache_head.lru_prev == &cache_head) Sys_Fatal("Cache_Alloc: out of memory");
        Cache_Free(cache_head.lru_prev->user);
        // everything evicted and it still cannot fit
        if (cache_head.lru_prev == &cache_head && Hunk_Free() < block) Sys_Fatal("Cache_Alloc: out of memory");
    }

    char cut[sizeof(cs->name)];
    Str_CopyBounded(cut, name ? name : "", sizeof(cut));
    Mem_CopyRaw(cs->name, cut, sizeof(cut));
    user->data = cs + 1;
    cs->user = user;
    return Cache_Use(user);
}

MEM_OWN void *Cache_Use(cacheuser_t *user) {
    if (!user->data) return nullptr;
    cacheblock_t *cs = (cacheblock_t *)user->data - 1;
    if (cache_head.lru_next != cs) {
        Cache_UnlinkLRU(cs);
        Cache_MakeLRU(cs);
    }
    return user->data;
}

MEM_OWN void Cache_Free(cacheuser_t *user) {
    if (!user->data) Sys_Fatal("Cache_Free: not allocated");
    cacheblock_t *cs = (cacheblock_t *)user->data - 1;
    cs->prev->next = cs->next;
    cs->next->prev = cs->prev;
    cs->next = cs->prev = nullptr;
    Cache_UnlinkLRU(cs);
    user->data = nullptr;
    Mem_Poison(cs, cs->size);   // free hunk again
}

MEM_OWN void Cache_Flush_f(void) {
    while (cache_head.next != &cache_head) Cache_Free(cache_head.next->user);
}

MEM_OWN void Cache_List(void) {
    for (cacheblock_t *cs = cache_head.next; cs != &cache_head; cs = cs->next) {
        char name[sizeof(cs->name)];
        Mem_CopyRaw(name, cs->name, sizeof(name));
        Con_Message("%8i : %s\n", cs->size, name);
    }
}

void Cache_ReportSize(void) {
    Con_DevMessage("%4.1f megabyte data cache\n", Hunk_Free() / (float)(1024 * 1024));
}
