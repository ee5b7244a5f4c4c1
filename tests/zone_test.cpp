// The hunk, zone and cache over a real heap block: block layouts, the split, merge and
// rover rules, the checks, eviction order and moving cached data out of the hunk's way.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/files.h"
#include "core/sys.h"
#include "core/zone.h"
#include "tests/support/inproc.h"

namespace {

// Headers and rounding are red zones in the sanitizer build: looked at unchecked.
int32_t ReadInt(const void *p) {
    int32_t v;
    Mem_CopyRaw(&v, p, 4);
    return v;
}
void WriteInt(void *p, int32_t v) { Mem_CopyRaw(p, &v, 4); }
std::string ReadBytes(const void *p, size_t n) {
    std::string s(n, '\0');
    Mem_CopyRaw(s.data(), p, n);
    return s;
}

constexpr int CACHE_HEADER = 64;   // see zone.cpp: the cache header holds real pointers

class Memory : public ::testing::Test {
protected:
    byte *heap = nullptr;
    int heap_size = 0;

    void Init(int size, std::vector<const char *> args = {}) {
        sys_fatal_hook = Test_ThrowOnFatal;
        args.insert(args.begin(), "");
        COM_SetupArgs((int)args.size(), args.data());
        heap_size = size;
        heap = (byte *)aligned_alloc(16, (size_t)size);
        memset(heap, 0xAB, (size_t)size);
        Memory_Init(heap, size);
    }
    void TearDown() override {
        sys_fatal_hook = nullptr;
        free(heap);
    }
    int Free() { return heap_size - Hunk_LowUsed() - Hunk_HighUsed(); }
    byte *LowEnd() { return heap + Hunk_LowUsed(); }
    byte *HighStart() { return heap + heap_size - Hunk_HighUsed(); }
    // Leaves exactly `bytes` between the hunk ends.
    void LeaveFree(int bytes) { Hunk_AllocName(Free() - bytes - 16, "filler"); }
};

// Size of the zone block in front of some data: the first field of its 24-byte header.
int ZoneBlockSize(const void *data) { return ReadInt((const byte *)data - 24); }

// ------------------------------------------------------------------ hunk

TEST_F(Memory, InitPlacesTheZoneAsTheFirstLowBlock) {
    Init(1 << 20, {"-zone", "64"});
    EXPECT_EQ(Hunk_LowUsed(), 64 * 1024 + 16);
    EXPECT_EQ(ReadInt(heap), HUNK_SENTINEL);
    EXPECT_EQ(ReadInt(heap + 4), 64 * 1024 + 16);
    EXPECT_EQ(ReadBytes(heap + 8, 8), std::string("zone\0\0\0\0", 8));

    free(heap);
    heap = nullptr;
    EXPECT_EQ(Test_FatalText([&] { Init(1 << 20, {"-zone"}); }), "Memory_Init: you must specify a size in KB after -zone");
}

TEST_F(Memory, InitAlignsAnUnalignedBlock) {
    sys_fatal_hook = Test_ThrowOnFatal;
    const char *args[] = {"", "-zone", "4"};
    COM_SetupArgs(3, args);
    heap_size = 1 << 20;
    heap = (byte *)aligned_alloc(16, (size_t)heap_size);
    Memory_Init(heap + 4, heap_size - 4);
    void *p = Hunk_AllocName(3, "x");
    EXPECT_EQ((uintptr_t)p % 16, 0u);
    EXPECT_LE((byte *)p + 3, heap + heap_size);
}

TEST_F(Memory, HunkBlocksAreRoundedNamedAndZeroFilled) {
    Init(1 << 20, {"-zone", "4"});
    int mark = Hunk_LowUsed();

    byte *empty = (byte *)Hunk_AllocName(0, "mark");
    EXPECT_EQ(Hunk_LowUsed(), mark + 16);   // header only
    EXPECT_EQ(empty, heap + mark + 16);

    byte *p = (byte *)Hunk_AllocName(17, "123456789");
    EXPECT_EQ(Hunk_LowUsed(), mark + 16 + 48);
    EXPECT_EQ((uintptr_t)p % 16, 0u);
    EXPECT_EQ(ReadInt(p - 16), HUNK_SENTINEL);
    EXPECT_EQ(ReadInt(p - 12), 48);
    EXPECT_EQ(ReadBytes(p - 8, 8), "12345678");   // 8 characters kept, no terminator
    EXPECT_EQ(ReadBytes(p, 32), std::string(32, '\0'));

    const std::string stain(32, 0x55);
    Mem_CopyRaw(p, stain.data(), 32);
    Hunk_FreeToLowMark(mark);
    EXPECT_EQ(Hunk_LowUsed(), mark);
    p = (byte *)Hunk_AllocAnon(40);
    EXPECT_EQ(ReadBytes(p - 8, 8), std::string("unknown\0", 8));
    EXPECT_EQ(ReadBytes(p, 48), std::string(48, '\0'));
    Hunk_Check();
}

// In the sanitizer build a step out of any block handed out is reported where it happens:
// past a block's data, into a header, into the free hunk, into freed blocks.
TEST_F(Memory, RedZonesAroundEveryBlockInTheSanitizerBuild) {
    if (!Mem_HasRedZones()) GTEST_SKIP() << "red zones are in the sanitizer build only";
    static cacheuser_t user;
    struct {
        const char *what;
        std::function<volatile byte *()> place;
    } cases[] = {
        {"past a low hunk block", [] { return (volatile byte *)Hunk_AllocName(17, "a") + 17; }},
        {"a low hunk block's header", [] { return (volatile byte *)Hunk_AllocName(16, "a") - 1; }},
        {"past a high hunk block", [] { return (volatile byte *)Hunk_HighAllocName(5, "h") + 5; }},
        {"the free hunk", [this] { return (volatile byte *)LowEnd(); }},
        {"the hunk given back", [] {
             int mark = Hunk_LowUsed();
             volatile byte *p = (byte *)Hunk_AllocName(64, "a");
             Hunk_FreeToLowMark(mark);
             return p;
         }},
        {"past a zone block", [] { return (volatile byte *)Z_Malloc(5) + 5; }},
        {"a zone block's header", [] { return (volatile byte *)Z_Malloc(8) - 8; }},
        {"a freed zone block", [] {
             byte *p = (byte *)Z_Malloc(40);
             Z_Free(p);
             return (volatile byte *)p;
         }},
        {"past cached data", [] { return (volatile byte *)Cache_Alloc(&user, 100, "c") + 100; }},
        {"a freed cache block", [] {
             volatile byte *p = (byte *)Cache_Alloc(&user, 100, "c");
             Cache_Free(&user);
             return p;
         }},
    };
    for (auto &c : cases) {
        Init(1 << 20, {"-zone", "64"});
        user.data = nullptr;
        volatile byte *at = c.place();
        EXPECT_DEATH(*at = 1, "use-after-poison") << c.what;
        free(heap);
        heap = nullptr;
    }
}

TEST_F(Memory, HunkRefusesBadSizesAndMarksWithoutWrapping) {
    Init(1 << 20, {"-zone", "4"});
    int low = Hunk_LowUsed();
    Hunk_HighAllocName(100, "high");
    int high = Hunk_HighUsed();

    struct {
        std::function<void()> call;
        std::string text;
    } cases[] = {
        {[] { Hunk_AllocName(-1, "x"); }, "Hunk_AllocName: bad size: -1"},
        {[] { Hunk_AllocName(INT_MAX, "x"); }, "Hunk_AllocName: failed on 2147483664 bytes"},
        {[] { Hunk_AllocName(2000000, "x"); }, "Hunk_AllocName: failed on 2000016 bytes"},
        {[] { Hunk_FreeToLowMark(-1); }, "Hunk_FreeToLowMark: bad mark -1"},
        {[&] { Hunk_FreeToLowMark(low + 16); }, "Hunk_FreeToLowMark: bad mark " + std::to_string(low + 16)},
        {[] { Hunk_HighAllocName(-5, "x"); }, "Hunk_HighAllocName: bad size: -5"},
        {[] { Hunk_FreeToHighMark(-1); }, "Hunk_FreeToHighMark: bad mark -1"},
        {[&] { Hunk_FreeToHighMark(high + 16); }, "Hunk_FreeToHighMark: bad mark " + std::to_string(high + 16)},
    };
    for (auto &c : cases) {
        EXPECT_EQ(Test_FatalText(c.call), c.text);
        EXPECT_EQ(Hunk_LowUsed(), low);
        EXPECT_EQ(Hunk_HighUsed(), high);
    }

    // the one allocation that may fail without ending the program
    EXPECT_EQ(Hunk_HighAllocName(INT_MAX, "big"), nullptr);
    EXPECT_EQ(Hunk_HighAllocName(Free(), "big"), nullptr);   // the header does not fit
    EXPECT_EQ(Hunk_HighUsed(), high);
    EXPECT_NE(Hunk_HighAllocName(Free() - 16, "exact"), nullptr);
    EXPECT_EQ(Free(), 0);
}

TEST_F(Memory, HighHunkGrowsDownAndTheTempBufferIsFreedByTheNextHighUse) {
    Init(1 << 20, {"-zone", "4"});
    byte *a = (byte *)Hunk_HighAllocName(20, "a");
    EXPECT_EQ(a, heap + heap_size - 48 + 16);
    EXPECT_EQ(Hunk_HighUsed(), 48);

    byte *t1 = (byte *)Hunk_TempBuffer(100);
    EXPECT_EQ(ReadBytes(t1 - 8, 8), std::string("temp\0\0\0\0", 8));
    EXPECT_EQ(Hunk_HighUsed(), 48);   // asking for the mark drops the buffer

    t1 = (byte *)Hunk_TempBuffer(100);
    memset(t1, 7, 100);
    byte *t2 = (byte *)Hunk_TempBuffer(100);   // takes the first one's place
    EXPECT_EQ(t2, t1);
    EXPECT_EQ(t2[0], 0);

    byte *b = (byte *)Hunk_HighAllocName(100, "b");   // the temp buffer goes first
    EXPECT_EQ(b, t1);
    Hunk_FreeToHighMark(48);
    EXPECT_EQ(Hunk_HighUsed(), 48);
    EXPECT_EQ(Hunk_TempBuffer(2 * heap_size), nullptr);
    EXPECT_EQ(Hunk_HighUsed(), 48);
}

TEST_F(Memory, HunkCheckFindsATrashedBlock) {
    Init(1 << 20, {"-zone", "4"});
    byte *a = (byte *)Hunk_AllocName(32, "a");
    Hunk_AllocName(32, "b");
    Hunk_Check();
    Hunk_Report(true);
    Hunk_Report(false);

    WriteInt(a - 16, 0);
    EXPECT_EQ(Test_FatalText([] { Hunk_Check(); }), "Hunk_Check: trahsed sentinal");
    EXPECT_EQ(Test_FatalText([] { Hunk_Report(false); }), "Hunk_Check: trahsed sentinal");
    WriteInt(a - 16, HUNK_SENTINEL);
    for (int bad : {8, -16, 1 << 30}) {
        WriteInt(a - 12, bad);
        EXPECT_EQ(Test_FatalText([] { Hunk_Check(); }), "Hunk_Check: bad size") << bad;
    }
}

// The console text of one report, read back from the "-condebug" log.
std::string Printed(const std::function<void()> &report) {
    char dir[] = "/tmp/mv_report_XXXXXX";
    if (!mkdtemp(dir)) return "(no directory)";
    snprintf(game_dir_path, sizeof(game_dir_path), "%s", dir);
    report();
    std::string log = std::string(dir) + "/zconsole.log", text;
    if (FILE *f = fopen(log.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof(buf), f)) > 0;) text.append(buf, n);
        fclose(f);
    }
    remove(log.c_str());
    rmdir(dir);
    game_dir_path[0] = 0;
    return text;
}

std::string Format(const char *format, ...) MV_PRINTF(1, 2);
std::string Format(const char *format, ...) {
    char text[256];
    COM_FORMAT_ARGS(text, format);
    return text;
}

TEST_F(Memory, ReportsListEveryBlock) {
    Init(1 << 20, {"-zone", "4", "-condebug"});
    Hunk_AllocName(32, "a");
    Hunk_AllocName(32, "a");
    Hunk_AllocName(100, "longname9");
    Hunk_HighAllocName(64, "high");
    const int remaining = (1 << 20) - (4112 + 48 + 48 + 128) - 80;
    const std::string dashes = "-------------------------\n";

    EXPECT_EQ(Printed([] { Hunk_Report(false); }),
              "          : 1048576 total hunk size\n" + dashes +
                  "          :    4112     zone (TOTAL)\n"
                  "          :      96        a (TOTAL)\n"   // a run of one name is summed
                  "          :     128 longname (TOTAL)\n" +
                  dashes + Format("          :%8i REMAINING\n", remaining) + dashes +
                  "          :      80     high (TOTAL)\n" + dashes + "       5 total blocks\n");

    EXPECT_EQ(Printed([] { Hunk_Report(true); }),
              "          : 1048576 total hunk size\n" + dashes +
                  Format("%8p :    4112     zone\n", (void *)heap) +
                  Format("%8p :      48        a\n", (void *)(heap + 4112)) +
                  Format("%8p :      48        a\n", (void *)(heap + 4160)) +
                  Format("%8p :     128 longname\n", (void *)(heap + 4208)) + dashes +
                  Format("          :%8i REMAINING\n", remaining) + dashes +
                  Format("%8p :      80     high\n", (void *)(heap + (1 << 20) - 80)) + dashes +
                  "       5 total blocks\n");

    // the zone sits in the first hunk block, its blocks after its 32-byte header
    byte *a = (byte *)Z_Malloc(36);
    Z_Malloc(100);
    Z_Free(a);
    byte *zone = heap + 16;
    EXPECT_EQ(Printed([] { Z_Dump(); }),
              Format("zone size: 4096  location: %p\n", (void *)zone) +
                  Format("block:%p    size:     64    tag:  0\n", (void *)(zone + 32)) +
                  Format("block:%p    size:    128    tag:  1\n", (void *)(zone + 96)) +
                  Format("block:%p    size:   3872    tag:  0\n", (void *)(zone + 224)));

    // cached blocks in address order, each with its header; "flush" empties the list
    cacheuser_t sound{}, model{};
    Cache_Alloc(&sound, 100, "sound/a.wav");
    Cache_Alloc(&model, 1000, "progs/ogre.mdl");
    EXPECT_EQ(Printed([] { Cache_List(); }), "     176 : sound/a.wav\n    1072 : progs/ogre.mdl\n");
    Cmd_ExecuteLine("flush", 1);
    EXPECT_EQ(model.data, nullptr);
    EXPECT_EQ(Printed([] { Cache_List(); }), "");
}

// ------------------------------------------------------------------ zone

TEST_F(Memory, ZoneBlocksAreHeaderDataTrailerRoundedTo8) {
    Init(1 << 20, {"-zone", "4"});
    struct {
        int size, block;
    } cases[] = {{0, 32}, {1, 32}, {4, 32}, {5, 40}, {100, 128}};
    for (auto c : cases) {
        byte *p = (byte *)Z_Malloc(c.size);
        EXPECT_EQ(ZoneBlockSize(p), c.block) << c.size;
        EXPECT_EQ(ReadInt(p - 16), ZONEID);
        EXPECT_EQ(ReadInt(p - 24 + c.block - 4), ZONEID);   // trailer
        EXPECT_EQ((uintptr_t)p % 8, 0u);
    }
    Z_CheckHeap();
}

TEST_F(Memory, ZoneSplitsOnlyWhenMoreThan64BytesAreLeft) {
    for (int spare : {64, 72}) {
        Init(1 << 20, {"-zone", "4"});   // one free block of 4096 - 32 bytes
        void *hole = Z_Malloc(200 - 28);
        void *rest = Z_Malloc(4064 - 200 - 28);   // fills the zone exactly
        ASSERT_EQ(ZoneBlockSize(rest), 4064 - 200);
        Z_Free(hole);

        byte *p = (byte *)Z_Malloc(200 - spare - 28);
        EXPECT_EQ(p, (byte *)hole);
        if (spare == 64) {
            EXPECT_EQ(ZoneBlockSize(p), 200);   // the remainder stays with the block
            EXPECT_EQ(Test_FatalText([] { Z_Malloc(1); }), "Z_Malloc: failed on allocation of 1 bytes");
        } else {
            EXPECT_EQ(ZoneBlockSize(p), 128);
            EXPECT_EQ(ZoneBlockSize(Z_Malloc(72 - 28)), 72);   // the split-off block is usable
        }
        Z_CheckHeap();
        free(heap);
        heap = nullptr;
    }
}

TEST_F(Memory, FreedNeighboursMergeInEitherOrder) {
    for (bool forward : {true, false}) {
        Init(1 << 20, {"-zone", "4"});
        byte *a = (byte *)Z_Malloc(36);   // 64-byte blocks
        byte *b = (byte *)Z_Malloc(36);
        byte *c = (byte *)Z_Malloc(36);
        Z_Malloc(4064 - 3 * 64 - 28);   // the rest, so only merged blocks are free
        Z_Free(forward ? a : c);
        Z_Free(b);
        Z_Free(forward ? c : a);
        Z_CheckHeap();   // two free neighbours would be fatal
        EXPECT_EQ(ZoneBlockSize(a), 192);

        // the merged block serves one allocation of its whole size
        EXPECT_EQ((byte *)Z_Malloc(192 - 28), a);
        free(heap);
        heap = nullptr;
    }
}

TEST_F(Memory, ZoneSearchContinuesFromTheRover) {
    Init(1 << 20, {"-zone", "4"});
    byte *a = (byte *)Z_Malloc(36);
    byte *b = (byte *)Z_Malloc(36);
    EXPECT_EQ(b, a + 64);
    Z_Free(a);
    byte *c = (byte *)Z_Malloc(36);
    EXPECT_EQ(c, b + 64);   // not back into the hole behind the rover

    // once the space after the rover runs out the search wraps to the hole
    Z_Malloc(4064 - 3 * 64 - 28);
    EXPECT_EQ((byte *)Z_Malloc(36), a);
    EXPECT_EQ(Test_FatalText([] { Z_Malloc(1); }), "Z_Malloc: failed on allocation of 1 bytes");
}

TEST_F(Memory, ZoneErrors) {
    Init(1 << 20, {"-zone", "4"});
    byte *p = (byte *)Z_Malloc(10);
    EXPECT_EQ(Test_FatalText([] { Z_TagMalloc(10, 0); }), "Z_TagMalloc: tried to use a 0 tag");
    EXPECT_EQ(Test_FatalText([] { Z_Free(nullptr); }), "Z_Free: NULL pointer");
    for (int size : {5000, INT_MAX, INT_MAX - 20, -1})
        EXPECT_EQ(Test_FatalText([=] { Z_Malloc(size); }),
                  "Z_Malloc: failed on allocation of " + std::to_string(size) + " bytes");
    EXPECT_EQ(Z_TagMalloc(INT_MAX, 2), nullptr);

    // a pointer from elsewhere is left alone
    int local = 0;
    Z_Free(&local);
    Z_Free(heap + heap_size - 8);
    Z_Free(p + 4);
    Z_CheckHeap();

    Z_Free(p);
    EXPECT_EQ(Test_FatalText([=] { Z_Free(p); }), "Z_Free: freed a freed pointer");
    Z_CheckHeap();
}

TEST_F(Memory, CheckHeapFindsEachKindOfDamage) {
    struct {
        int field;   // header field of the middle block to damage
        int32_t delta;
        std::string text;
    } cases[] = {
        {0, 8, "Z_CheckHeap: block size does not touch the next block\n"},
        {0, -64, "Z_CheckHeap: block size does not touch the next block\n"},
        {3, 1 << 20, "Z_CheckHeap: block size does not touch the next block\n"},   // next link
        {4, 8, "Z_CheckHeap: next block doesn't have proper back link\n"},         // prev link of the last
        {1, -1, "Z_CheckHeap: two consecutive free blocks\n"},                    // tag
    };
    for (auto &c : cases) {
        Init(1 << 20, {"-zone", "4"});
        byte *a = (byte *)Z_Malloc(36);
        byte *b = (byte *)Z_Malloc(36);
        byte *last = (byte *)Z_Malloc(36);
        Z_Free(a);   // a free block in front of b
        byte *target = (c.field == 4 ? last : b) - 24 + 4 * c.field;
        WriteInt(target, ReadInt(target) + c.delta);
        EXPECT_EQ(Test_FatalText([] { Z_CheckHeap(); }), c.text);
        EXPECT_EQ(Test_FatalText([] { Z_Malloc(1); }), c.text);   // every allocation checks
        Z_Dump();   // reports the same damage without ending
        free(heap);
        heap = nullptr;
    }
}

// ------------------------------------------------------------------ cache

constexpr int BLOCK = 16384;                     // cache block size for...
constexpr int DATA = BLOCK - CACHE_HEADER;       // ...this much data

void Fill(cacheuser_t *u, int size, byte seed) {
    for (int i = 0; i < size; i++) ((byte *)u->data)[i] = (byte)(seed + i * 7);
}
bool Intact(const cacheuser_t *u, int size, byte seed) {
    for (int i = 0; i < size; i++)
        if (((const byte *)u->data)[i] != (byte)(seed + i * 7)) return false;
    return true;
}

// Four cached blocks of 1 KiB with their headers, block i filled from seed i.
void CacheFourSmall(cacheuser_t u[4]) {
    for (int i = 0; i < 4; i++) {
        Cache_Alloc(&u[i], 1024 - CACHE_HEADER, "small");
        Fill(&u[i], 1024 - CACHE_HEADER, (byte)i);
    }
}

TEST_F(Memory, CacheEvictsLeastRecentlyUsedFirst) {
    Init(1 << 20, {"-zone", "4"});
    LeaveFree(3 * BLOCK + BLOCK / 2);
    cacheuser_t a{}, b{}, c{}, d{}, e{};
    byte *low = LowEnd();
    ASSERT_EQ(Cache_Alloc(&a, DATA, "a"), low + CACHE_HEADER);
    ASSERT_EQ(Cache_Alloc(&b, DATA, "b"), low + BLOCK + CACHE_HEADER);
    ASSERT_EQ(Cache_Alloc(&c, DATA, "c"), low + 2 * BLOCK + CACHE_HEADER);
    EXPECT_EQ((uintptr_t)a.data % 16, 0u);

    EXPECT_EQ(Cache_Use(&a), a.data);   // a is now the newest: b is the oldest
    void *b_place = b.data;
    EXPECT_EQ(Cache_Alloc(&d, DATA, "d"), b_place);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_NE(a.data, nullptr);
    EXPECT_NE(c.data, nullptr);

    void *c_place = c.data;   // c is now the oldest
    EXPECT_EQ(Cache_Alloc(&e, DATA, "e"), c_place);
    EXPECT_EQ(c.data, nullptr);
    EXPECT_EQ(Cache_Use(&c), nullptr);

    Cache_List();
    Cache_ReportSize();
    Cache_Flush_f();
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(d.data, nullptr);
    EXPECT_EQ(e.data, nullptr);
    EXPECT_EQ(Cache_Alloc(&a, DATA, "a"), low + CACHE_HEADER);   // all the space is back
}

TEST_F(Memory, LowHunkGrowthMovesCachedDataOrEvictsIt) {
    Init(1 << 20, {"-zone", "4"});
    LeaveFree(3 * BLOCK);
    cacheuser_t a{}, b{};
    Cache_Alloc(&a, DATA, "a");
    Fill(&a, DATA, 1);
    Cache_Alloc(&b, DATA, "b");
    Fill(&b, DATA, 2);
    void *old_a = a.data;

    byte *h = (byte *)Hunk_AllocName(100, "grow");   // over a's block
    EXPECT_NE(a.data, old_a);
    EXPECT_GE((byte *)a.data, LowEnd());
    EXPECT_TRUE(Intact(&a, DATA, 1));
    EXPECT_TRUE(Intact(&b, DATA, 2));
    for (int i = 0; i < 100; i++) ASSERT_EQ(h[i], 0);

    // no room anywhere above: b is dropped and its owner sees it
    Hunk_AllocName(BLOCK, "grow2");
    EXPECT_EQ(Free(), 2 * BLOCK - 144);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_TRUE(a.data != nullptr && Intact(&a, DATA, 1));
}

TEST_F(Memory, LowHunkGrowthOverSeveralBlocksMovesThemAll) {
    Init(1 << 20, {"-zone", "4"});
    LeaveFree(8 * 1024);
    cacheuser_t u[4] = {};
    CacheFourSmall(u);
    Cache_Free(&u[1]);   // a hole that the new hunk block covers too
    Hunk_AllocName(2500, "grow");
    for (int i : {0, 2, 3}) {
        ASSERT_NE(u[i].data, nullptr) << i;
        EXPECT_GE((byte *)u[i].data, LowEnd()) << i;
        EXPECT_TRUE(Intact(&u[i], 1024 - CACHE_HEADER, (byte)i)) << i;
    }
}

TEST_F(Memory, HighHunkGrowthMovesCachedDataDownOrEvictsIt) {
    for (int freed : {1, 2}) {
        Init(1 << 20, {"-zone", "4"});
        LeaveFree(4 * 1024);
        cacheuser_t u[4] = {};
        CacheFourSmall(u);
        void *hole = u[freed].data;
        Cache_Free(&u[freed]);

        // freed 1: the top block fits in the hole below u[2]. freed 2: the high end reaches
        // half into the hole right under the top block, so no room is left below it
        byte *h = (byte *)Hunk_HighAllocName(freed == 1 ? 1024 - 16 : 1536 - 16, "high");
        if (freed == 1) {
            EXPECT_EQ(u[3].data, hole);
            EXPECT_TRUE(Intact(&u[3], 1024 - CACHE_HEADER, 3));
        } else {
            EXPECT_EQ(u[3].data, nullptr);
        }
        for (int i = 0; i < 4; i++) {
            if (!u[i].data) continue;
            EXPECT_LE((byte *)u[i].data + 1024 - CACHE_HEADER, HighStart()) << i;
            EXPECT_TRUE(Intact(&u[i], 1024 - CACHE_HEADER, (byte)i)) << i;
        }
        for (int i = 0; i < 1000; i++) ASSERT_EQ(h[i], 0);
        free(heap);
        heap = nullptr;
    }
}

TEST_F(Memory, CacheErrors) {
    Init(1 << 20, {"-zone", "4"});
    cacheuser_t a{}, b{}, c{};
    Cache_Alloc(&a, 100, "a");
    EXPECT_EQ(Test_FatalText([&] { Cache_Alloc(&a, 100, "a"); }), "Cache_Alloc: allready allocated");
    EXPECT_EQ(Test_FatalText([&] { Cache_Alloc(&b, 0, "b"); }), "Cache_Alloc: size 0");
    EXPECT_EQ(Test_FatalText([&] { Cache_Alloc(&b, -7, "b"); }), "Cache_Alloc: size -7");
    EXPECT_EQ(Test_FatalText([&] { Cache_Free(&b); }), "Cache_Free: not allocated");

    // larger than everything: every block is evicted first
    Cache_Alloc(&b, 100, "b");
    EXPECT_EQ(Test_FatalText([&] { Cache_Alloc(&c, INT_MAX, "c"); }), "Cache_Alloc: out of memory");
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(c.data, nullptr);

    // with the cache already empty the free space is too small from the start
    int free_now = Free();
    EXPECT_EQ(Test_FatalText([&] { Cache_Alloc(&c, free_now, "c"); }),
              "Cache_TryAlloc: " + std::to_string(free_now + CACHE_HEADER) + " is greater then free hunk");
    EXPECT_NE(Cache_Alloc(&c, free_now - CACHE_HEADER, "c"), nullptr);   // exactly fits
}

TEST_F(Memory, CacheNamesAreCutTo15Characters) {
    Init(1 << 20, {"-zone", "4"});
    cacheuser_t a{};
    byte *p = (byte *)Cache_Alloc(&a, 16, "progs/a_long_model_name.mdl");
    EXPECT_EQ(ReadBytes(p - CACHE_HEADER + 16, 16), std::string("progs/a_long_mo\0", 16));
}

}  // namespace
