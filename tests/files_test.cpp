// The file system on real files in a temporary game tree: search order, packs and
// their damage, loaders, writers, and the directory layer beneath them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>

#include "core/files.h"
#include "core/host.h"
#include "core/sizebuf.h"
#include "core/sys.h"
#include "core/zone.h"
#include "platform/sys.h"
#include "tests/support/gametree.h"
#include "tests/support/inproc.h"
#include "tests/support/kit_files.h"
#include "tests/support/pak_writer.h"
#include "tests/support/runner.h"
#include "tests/support/wad_writer.h"

namespace fs = std::filesystem;

namespace {

std::string Load(const char *name) {
    byte *data = COM_LoadIntoTemp(name);
    if (!data) return "<none>";
    return std::string((const char *)data, com_filesize);
}

// Walks the linked list from its head, the element searched first, and names each one: the pack's
// own file name for a pack, the directory for the rest. Tests compare the whole list, so an extra
// or missing element fails too.
std::vector<std::string> SearchOrder() {
    std::vector<std::string> out;
    for (searchpath_t *s = search_paths; s; s = s->next)
        out.push_back(s->pack ? s->pack->filename : s->filename);
    return out;
}

}  // namespace

// The contents of each file name the place it was written to, so the loaded text tells which
// element won. The same names are repeated across packs and loose directories to make every
// neighbouring pair compete.
TEST(SearchPath, OrderOfDirectoriesAndPacks) {
    GameTree t;
    Kit_WritePak(t.Path("kv1/pak0.pak"), {{"a.cfg", "kv1 pak0"}, {"b.cfg", "kv1 pak0"}, {"only0.cfg", "kv1 pak0"}});
    Kit_WritePak(t.Path("kv1/pak1.pak"), {{"a.cfg", "kv1 pak1"}});
    Kit_WritePak(t.Path("kv1/z.tpak"), {{"t.cfg", "kv1 tpak"}, {"b.cfg", "kv1 tpak"}});
    t.Write("kv1/c.cfg", "kv1 loose");
    t.Write("kv1/a.cfg", "kv1 loose");
    Kit_WritePak(t.Path("mod/pak0.pak"), {{"c.cfg", "mod pak"}, {"m.cfg", "mod pak"}});
    t.Write("mod/m.cfg", "mod loose");
    t.Write("mod/a.cfg", "mod loose");
    Test_StartFiles(t, {"-game", "mod"});

    // Expected order: the -game directory before the base one, and inside a directory its packs
    // before its loose files. Among the packs of kv1 the .tpak comes first, then pak1 before pak0.
    EXPECT_EQ(SearchOrder(), (std::vector<std::string>{t.Path("mod/pak0.pak"), t.Path("mod"), t.Path("kv1/z.tpak"),
                                                        t.Path("kv1/pak1.pak"), t.Path("kv1/pak0.pak"), t.Path("kv1")}));
    struct {
        const char *name, *from;
    } cases[] = {
        {"m.cfg", "mod pak"},     // mod pack over mod loose
        {"c.cfg", "mod pak"},     // mod pack over kv1 loose
        {"a.cfg", "mod loose"},   // mod loose over kv1 packs
        {"b.cfg", "kv1 tpak"},    // tpaks before paks
        {"only0.cfg", "kv1 pak0"},
        {"missing.cfg", "<none>"},
    };
    for (const auto &c : cases) EXPECT_EQ(Load(c.name), c.from) << c.name;
    EXPECT_STREQ(game_dir_path, t.Path("mod").c_str());
    EXPECT_STREQ(game_dir_name, "mod");
}

// The base directory is given with a trailing slash, while the expected paths are built without
// one, so a doubled slash in any element would fail the comparison. Both mission directories are
// searched before kv1, with calvorin in front of pelth.
TEST(SearchPath, MissionPacksAndBaseDirSlash) {
    GameTree t;
    t.Write("kv1/x.cfg", "kv1");
    t.Write("pelth/x.cfg", "pelth");
    t.Write("calvorin/x.cfg", "calvorin");
    Test_StartFiles(t, {"-pelth", "-basedir", t.root + "/", "-calvorin"});
    EXPECT_EQ(SearchOrder(), (std::vector<std::string>{t.Path("calvorin"), t.Path("pelth"), t.Path("kv1")}));
    EXPECT_EQ(Load("x.cfg"), "calvorin");
    EXPECT_STREQ(game_dir_path, t.Path("calvorin").c_str());
    // The mission option moves game_dir_path but leaves game_dir_name empty; in these tests the
    // name is filled by -game.
    EXPECT_STREQ(game_dir_name, "");
}

TEST(SearchPath, PathReplacesTheSearchPath) {
    GameTree t;
    t.Write("kv1/x.cfg", "kv1");
    t.Write("a/x.cfg", "a");
    t.Write("a/only_a.cfg", "a");
    t.Write("b/x.cfg", "b");
    Kit_WritePak(t.Path("p.pak"), {{"x.cfg", "p"}});
    // The list after -path ends at the next option, so "-game" and "mod" are not taken as
    // elements. The element named last is searched first: b answers for x.cfg, and a is reached
    // only for the name b lacks. kv1 drops out altogether, and p.pak, which was not named, isn't
    // picked up.
    Test_StartFiles(t, {"-path", t.Path("a"), t.Path("b"), "-game", "mod"});
    EXPECT_EQ(SearchOrder(), (std::vector<std::string>{t.Path("b"), t.Path("a")}));
    EXPECT_EQ(Load("x.cfg"), "b");
    EXPECT_EQ(Load("only_a.cfg"), "a");
    EXPECT_STREQ(game_dir_path, t.Path("mod").c_str());   // the game directory stays

    GameTree u;
    u.Write("a/x.cfg", "a");
    Kit_WritePak(u.Path("p.pak"), {{"x.cfg", "p"}});
    // A pack can be named directly in the list. Being last, p.pak wins over the directory before
    // it.
    Test_StartFiles(u, {"-path", u.Path("a"), u.Path("p.pak")});
    EXPECT_EQ(Load("x.cfg"), "p");
    // A pack named here but absent stops start-up; it is not skipped in silence.
    EXPECT_EQ(Test_FatalText([&] { Test_StartFiles(u, {"-path", u.Path("none.pak")}); }),
              "Couldn't load packfile: " + u.Path("none.pak"));
}

TEST(SearchPath, ProgHackSkipsTheFirstElement) {
    GameTree t;
    t.Write("kv1/progs.dat", "base");
    Kit_WritePak(t.Path("kv1/pak0.pak"), {{"progs.dat", "first"}, {"other.dat", "first"}});
    // The pack is the first element, so with -proghack progs.dat comes from the loose file behind
    // it. other.dat still comes from the pack, which shows that the skip applies to that one name
    // and not to the whole search.
    Test_StartFiles(t, {"-proghack"});
    EXPECT_EQ(Load("progs.dat"), "base");
    EXPECT_EQ(Load("other.dat"), "first");
}

TEST(SearchPath, PackNamesExactLooseNamesIgnoreCase) {
    GameTree t;
    Kit_WritePak(t.Path("kv1/PAK0.PAK"), {{"maps/Start.bsp", "pack"}});
    t.Write("kv1/Sound/Misc/Talk.WAV", "loose");
    // This text would be fatal if it were opened as a pack, so a normal start proves that the
    // hidden name was passed over. The directory made next also fits the *.pak pattern and must
    // not be opened either.
    t.Write("kv1/.hidden.pak", "not a pack, never opened");
    fs::create_directories(t.Path("kv1/dir.pak"));
    Test_StartFiles(t, {});
    // The upper-case PAK0.PAK is found, so the pack pattern ignores case even though the names
    // inside a pack don't.
    EXPECT_EQ(SearchOrder(), (std::vector<std::string>{t.Path("kv1/PAK0.PAK"), t.Path("kv1")}));
    EXPECT_EQ(Load("maps/Start.bsp"), "pack");
    EXPECT_EQ(Load("maps/start.bsp"), "<none>");
    EXPECT_EQ(Load("sound/misc/talk.wav"), "loose");
    EXPECT_EQ(Load("Sound/Misc/Talk.WAV"), "loose");
    // The presence check follows the same rules as loading: any case for a loose file, the exact
    // spelling for a pack entry.
    EXPECT_EQ(COM_FileIsPresent("SOUND/MISC/TALK.wav"), 1);
    EXPECT_EQ(COM_FileIsPresent("maps/start.bsp"), 0);
    EXPECT_EQ(COM_FileIsPresent("Sound"), 0);   // a directory is no file
}

TEST(Packs, DamagedPacksAreFatal) {
    // Two entries are used so that the message can be seen to name the damaged one, b.txt, and not
    // just the first in the directory.
    std::vector<KitFile> files = {{"a.txt", "hello"}, {"b.txt", "world"}};
    struct {
        PakFlaw flaw;
        std::string fatal;   // after the pack's path
    } cases[] = {
        {PakFlaw::bad_magic, " is not a packfile"},
        {PakFlaw::too_many_entries, " has 2049 files"},
        {PakFlaw::entry_past_end, " is damaged: b.txt lies outside the file"},
        {PakFlaw::negative_length, " is damaged: b.txt lies outside the file"},
        {PakFlaw::truncated, " is damaged: its directory lies outside the file"},
    };
    for (const auto &c : cases) {
        GameTree t;
        Kit_WritePak(t.Path("kv1/pak0.pak"), files, c.flaw);
        std::string fatal = Test_FatalText([&] { Test_StartFiles(t, {}); });
        // Only the start of the message is compared, up to the length of the expected text,
        // because the message may go on with figures such as position, length and pack size.
        EXPECT_EQ(fatal.substr(0, t.Path("kv1/pak0.pak").size() + c.fatal.size()), t.Path("kv1/pak0.pak") + c.fatal)
            << fatal;
    }
    GameTree t;
    // Four bytes hold the magic alone, with no directory position or length after it. A file too
    // short for the header has to be refused even though its first bytes match.
    t.Write("kv1/short.pak", "PACK");
    EXPECT_EQ(Test_FatalText([&] { Test_StartFiles(t, {}); }), t.Path("kv1/short.pak") + " is not a packfile");
}

// Forty packs are more than the 29 file slots, so start-up would run out if an open pack kept a
// slot. Each pack holds one file with its own name, so loading all forty proves that none was
// dropped.
TEST(Packs, FortyPacksLeaveTheFileSlotsFree) {
    GameTree t;
    for (int i = 0; i < 40; i++) {
        char name[32];
        snprintf(name, sizeof(name), "kv1/pak%02d.pak", i);
        Kit_WritePak(t.Path(name), {{"f" + std::to_string(i) + ".txt", "data " + std::to_string(i)}});
    }
    Test_StartFiles(t, {});
    for (int i = 0; i < 40; i++) EXPECT_EQ(Load(("f" + std::to_string(i) + ".txt").c_str()), "data " + std::to_string(i));
    // all 29 slots can still be taken at once
    std::vector<int> slots;
    for (int i = 0; i < 29; i++) {
        int h;
        // The expected length is that of "data N": 6 characters for 0 to 9 and 7 from 10 on, hence
        // 6 + (i > 9). The handles stay open until the loop is over, so that 29 are held at the
        // same time.
        ASSERT_EQ(COM_OpenFileHandle(("f" + std::to_string(i) + ".txt").c_str(), &h), 6 + (i > 9));
        slots.push_back(h);
    }
    for (int h : slots) COM_CloseUnlessPack(h);
}

TEST(Packs, OutputsArePositionedAtTheData) {
    GameTree t;
    Kit_WritePak(t.Path("kv1/pak0.pak"), {{"one", "11111"}, {"two", "2222222"}});
    Test_StartFiles(t, {});
    FILE *f;
    // "two" is the second entry, so a stream left at the start of the pack, or at the first
    // entry's data, would read other bytes. The returned 7 is the entry's length, not the pack's.
    ASSERT_EQ(COM_OpenFileStream("two", &f), 7);
    char buf[8] = {};
    ASSERT_EQ(fread(buf, 1, 7, f), 7u);
    EXPECT_STREQ(buf, "2222222");
    fclose(f);
    EXPECT_EQ(file_from_pack, 1);
    int h;
    ASSERT_EQ(COM_OpenFileHandle("one", &h), 5);
    // Clearing the buffer removes the seven bytes read before, so the five read now are followed
    // by a zero and compare as a string.
    memset(buf, 0, sizeof(buf));
    EXPECT_EQ(Sys_ReadHandle(h, buf, 5), 5);
    EXPECT_STREQ(buf, "11111");
    COM_CloseUnlessPack(h);
    // A miss returns -1 and also resets the output, to null for a stream and to -1 for a handle,
    // so the caller isn't left with the value of an earlier open.
    EXPECT_EQ(COM_OpenFileStream("three", &f), -1);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(COM_OpenFileHandle("three", &h), -1);
    EXPECT_EQ(h, -1);

    // Exactly one output must be asked for. Both and neither are mistakes of the caller and end in
    // a fatal error, even though the file exists.
    EXPECT_EQ(Test_FatalText([&] { COM_FindFile("one", &h, &f); }), "COM_FindFile: both handle and file set");
    EXPECT_EQ(Test_FatalText([&] { COM_FindFile("one", nullptr, nullptr); }),
              "COM_FindFile: neither handle or file set");
}

TEST(Packs, ReadersOfManyPacksDoNotLeakDescriptors) {
    GameTree t;
    Kit_WritePak(t.Path("kv1/pak0.pak"), {{"a", "x"}});
    t.Write("kv1/b", "y");
    Test_StartFiles(t, {});
    // The baseline is taken after start-up, because what the search path itself keeps open is not
    // a leak. Each round loads once from the pack and once from a loose file, so a descriptor lost
    // in either way would raise the count by 200.
    int before = Test_OpenDescriptors();
    for (int i = 0; i < 200; i++) {
        ASSERT_NE(COM_LoadIntoTemp("a"), nullptr);
        ASSERT_NE(COM_LoadIntoTemp("b"), nullptr);
    }
    EXPECT_EQ(Test_OpenDescriptors(), before);
}

TEST(Loading, DestinationsAndTheTrailingZero) {
    GameTree t;
    t.Write("kv1/gfx/pic.lmp", "abc");
    Test_StartFiles(t, {});
    int low = Hunk_LowUsed();
    byte *hunk = COM_LoadIntoHunk("gfx/pic.lmp");
    ASSERT_NE(hunk, nullptr);
    // Four bytes are compared for a three-byte file: the loader adds a zero after the data, so
    // text can be parsed as a C string. The same check is repeated for the zone, cache and buffer
    // destinations.
    EXPECT_EQ(std::string((char *)hunk, 4), std::string("abc\0", 4));
    EXPECT_GT(Hunk_LowUsed(), low);

    byte *zone = COM_LoadFile("gfx/pic.lmp", LOAD_ZONE);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(std::string((char *)zone, 4), std::string("abc\0", 4));
    // A zone block belongs to the caller, who has to free it; the hunk and cache copies in this
    // test aren't released by hand.
    Z_Free(zone);

    cacheuser_t user = {};
    COM_LoadIntoCache("gfx/pic.lmp", &user);
    ASSERT_NE(user.data, nullptr);
    EXPECT_EQ(std::string((char *)user.data, 4), std::string("abc\0", 4));

    // The buffer needs room for the data and the zero: 3 + 1 = 4 fits exactly, 3 doesn't. In the
    // second case the loader returns other memory, so callers must use the returned pointer and
    // not assume that their own buffer was filled.
    byte exact[4], small[3];
    EXPECT_EQ(COM_LoadIntoBuffer("gfx/pic.lmp", exact, 4), exact);
    EXPECT_EQ(exact[3], 0);
    byte *other = COM_LoadIntoBuffer("gfx/pic.lmp", small, 3);   // no room for the zero
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, small);
    EXPECT_EQ(std::string((char *)other, 4), std::string("abc\0", 4));

    EXPECT_EQ(COM_LoadFile("nothing", 9), nullptr);   // not found: no verdict on the destination
    EXPECT_EQ(Test_FatalText([&] { COM_LoadFile("gfx/pic.lmp", 9); }), "COM_LoadFile: bad usehunk");
}

TEST(Loading, AShortReadIsNotData) {
    GameTree t;
    Kit_WritePak(t.Path("kv1/pak0.pak"), {{"first", std::string(100, 'a')}, {"last", std::string(5000, 'b')}});
    Test_StartFiles(t, {});
    // "last" needs 5000 bytes and only 2000 remain in the whole pack, so its read comes up short,
    // while "first" still lies inside what is left. The directory was read at start-up, so both
    // names are still found.
    fs::resize_file(t.Path("kv1/pak0.pak"), 2000);   // the pack shrinks after it was opened
    int low = Hunk_LowUsed();
    EXPECT_EQ(COM_LoadIntoHunk("last"), nullptr);
    // The hunk is back at its earlier mark, so a failed load doesn't keep the space it took for
    // the data.
    EXPECT_EQ(Hunk_LowUsed(), low);
    EXPECT_EQ(Load("first"), std::string(100, 'a'));
}

TEST(Loading, OutsideNamesAreRefused) {
    GameTree t;
    t.Write("secret.txt", "outside the game");
    t.Write("kv1/inside.txt", "inside");
    Test_StartFiles(t, {});
    for (std::string name : {std::string("../secret.txt"), std::string("maps/../../secret.txt"), t.Path("secret.txt")})
        EXPECT_EQ(Load(name.c_str()), "<none>") << name;
    EXPECT_EQ(COM_FileIsPresent("../secret.txt"), 0);
    EXPECT_EQ(Load("inside.txt"), "inside");
    // Writers keep the same rule as loaders. The check on disk below matters because a false
    // return alone wouldn't prove that no file was made.
    EXPECT_FALSE(COM_WriteFile("../evil.cfg", "x", 1));
    EXPECT_FALSE(COM_WriteFile(t.Path("evil.cfg").c_str(), "x", 1));
    EXPECT_FALSE(fs::exists(t.Path("evil.cfg")));
}

TEST(Writing, WholeFilesUnderTheGameDirectory) {
    GameTree t;
    fs::create_directories(t.Path("kv1"));
    Test_StartFiles(t, {});
    // maps/cfgs doesn't exist yet, so the writer has to create the missing directories. The second
    // call has a file to replace: the result must be exactly the 7 new bytes.
    ASSERT_TRUE(COM_WriteFile("maps/cfgs/e1m1.cfg", "first", 5));
    ASSERT_TRUE(COM_WriteFile("maps/cfgs/e1m1.cfg", "second!", 7));
    std::ifstream in(t.Path("kv1/maps/cfgs/e1m1.cfg"));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "second!");
    EXPECT_EQ(Load("maps/cfgs/e1m1.cfg"), "second!");
    EXPECT_EQ(std::distance(fs::directory_iterator(t.Path("kv1/maps/cfgs")), {}), 1);   // no temporary left

    // a failed write leaves what was there
    fs::create_directories(t.Path("kv1/taken"));
    // The target name is a directory, which a file can't replace. The listing afterwards also
    // shows that no temporary was left beside it.
    EXPECT_FALSE(COM_WriteFile("taken", "data", 4));
    EXPECT_TRUE(fs::is_directory(t.Path("kv1/taken")));
    EXPECT_EQ(Kit_ListDirectory(t.Path("kv1")), (std::vector<std::string>{"maps", "taken"}));
}

// A link planted at a written name is replaced or refused, never written through.
TEST(Writing, NoWriteFollowsALink) {
    GameTree t;
    t.Write("outside", "keep");
    std::string target = t.Path("outside"), link = t.Path("kv1/linked");
    // Removes whatever stands at the name before linking again, so it can be called after a test
    // has replaced the link with a plain file.
    auto plant = [&] {
        fs::remove(link);
        fs::create_symlink(target, link);
    };

    plant();
    // The callback writes the contents and returns whether that worked. Afterwards the name holds
    // a regular file of its own and the link's former target is unchanged, so the link itself was
    // replaced.
    EXPECT_EQ(COM_WriteWhole(link.c_str(), [](FILE *f) { return fputs("new", f) >= 0; }), whole_write_t::done);
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(Kit_ReadFile(link), "new");
    EXPECT_EQ(Kit_ReadFile(target), "keep");
    // The finished file must have mode 0644. Temporary files are often created readable by the
    // owner alone, and that mode would otherwise stay with the file.
    EXPECT_EQ(fs::status(link).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    // a writer that gives up leaves the old file and no temporary
    EXPECT_EQ(COM_WriteWhole(link.c_str(), [](FILE *f) { return fputs("half", f) < 0; }), whole_write_t::failed);
    EXPECT_EQ(Kit_ReadFile(link), "new");
    EXPECT_EQ(Kit_ListDirectory(t.Path("kv1")), std::vector<std::string>{"linked"});
    // With no parent directory the result is not_opened, apart from the failed of a writer that
    // gave up. Unlike COM_WriteFile, this function doesn't make the directories.
    EXPECT_EQ(COM_WriteWhole(t.Path("kv1/no/such/dir").c_str(), [](FILE *) { return true; }),
              whole_write_t::not_opened);

    // The plain open calls refuse a link instead of replacing it, both when truncating and when
    // appending. errno is cleared first so that ELOOP must come from this open. Plat_AppendFile
    // has no result checked here; the unchanged target is the proof.
    for (bool append : {false, true}) {
        plant();
        errno = 0;
        EXPECT_EQ(Plat_OpenWrite(link.c_str(), append), -1) << append;
        EXPECT_EQ(errno, ELOOP);
        EXPECT_EQ(Plat_OpenWriteStream(link.c_str(), append), nullptr);
        Plat_AppendFile(link.c_str(), "x", 1);
        EXPECT_EQ(Kit_ReadFile(target), "keep");
    }
    // Sys_OpenWrite reports a refusal as a fatal error, so the hook turns it into an exception the
    // test can catch. The link planted in the last round is still in place.
    sys_fatal_hook = Test_ThrowOnFatal;
    EXPECT_THROW(Sys_OpenWrite(link.c_str()), test_fatal_t);
    EXPECT_EQ(Kit_ReadFile(target), "keep");
}

TEST(Writing, CacheDirectoryCopies) {
    GameTree t;
    t.Write("kv1/maps/a.bsp", "map data");
    Test_StartFiles(t, {"-cachedir", t.Path("cache")});
    EXPECT_STREQ(cache_dir, t.Path("cache").c_str());
    EXPECT_EQ(Load("maps/a.bsp"), "map data");
    // The copy's path is the cache directory followed by the full path of the source, so equal
    // names from different game directories don't collide.
    std::string copy = t.Path("cache") + t.Path("kv1/maps/a.bsp");
    ASSERT_TRUE(fs::exists(copy));
    Kit_WriteFile(copy, "cached copy");   // the copy is read from now on
    EXPECT_EQ(Load("maps/a.bsp"), "cached copy");

    GameTree u;
    fs::create_directories(u.Path("kv1"));
    // "-game" follows at once, so -cachedir has no value. The next option must not be taken as a
    // directory name, and caching stays off with an empty cache_dir.
    Test_StartFiles(u, {"-cachedir", "-game"});
    EXPECT_STREQ(cache_dir, "");
}

TEST(Directories, PatternsListingsAndCase) {
    struct {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"*.pak", "pak0.pak", true}, {"*.pak", "PAK0.PAK", true}, {"*.pak", "pak0.tpak", false},
        {"*.pak", "a.pak.bak", false}, {"*.tpak", "x.tpak", true}, {"p?k*", "pak0", true},
        {"*", "", true}, {"a*b*c", "aXXbYYc", true}, {"a*b*c", "aXXbYY", false},
    };
    // A pattern has to cover the whole name, which is why *.pak rejects a.pak.bak. Case is
    // ignored, and * may stand for nothing, as in "p?k*" against "pak0" or "*" against the empty
    // name.
    for (const auto &c : cases) EXPECT_EQ(Plat_PatternMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;

    GameTree t;
    for (const char *n : {"b.pak", "A.pak", "c.PAK", "a.txt"}) t.Write(n, "");
    fs::create_directories(t.Path("d.pak"));
    std::vector<std::string> seen;
    Plat_ListDirectory(t.root.c_str(), "*.pak", [&](const char *name, bool is_dir) {
        seen.push_back(std::string(name) + (is_dir ? "/" : ""));
        return true;
    });
    // The names come sorted, not in the order they were created, and a.txt is filtered out. A
    // directory that fits the pattern is listed as well, marked by is_dir, so callers who want
    // files must check the flag.
    EXPECT_EQ(seen, (std::vector<std::string>{"A.pak", "b.pak", "c.PAK", "d.pak/"}));
    seen.clear();
    Plat_ListDirectory(t.root.c_str(), "*.pak", [&](const char *name, bool) {
        seen.push_back(name);
        // Returning false ends the listing: after the second name the other two matches are not
        // reported.
        return seen.size() < 2;
    });
    EXPECT_EQ(seen.size(), 2u);

    // a component matched ignoring case, with backtracking past an exact directory
    t.Write("MAPS/e1m1.bsp", "upper");
    // An empty directory with the exact spelling is a dead end: maps exists but holds no e1m1.bsp,
    // so the lookup has to go back and try MAPS.
    fs::create_directories(t.Path("maps"));
    char out[1024];
    ASSERT_TRUE(Plat_ResolvePathCase(t.Path("maps/E1M1.BSP").c_str(), out, sizeof(out)));
    EXPECT_EQ(std::string(out), t.Path("MAPS/e1m1.bsp"));
    EXPECT_FALSE(Plat_ResolvePathCase(t.Path("maps/none.bsp").c_str(), out, sizeof(out)));
    t.Write("maps/new.bsp", "");   // a listing read before is refreshed
    ASSERT_TRUE(Plat_ResolvePathCase(t.Path("Maps/NEW.bsp").c_str(), out, sizeof(out)));
    EXPECT_EQ(std::string(out), t.Path("maps/new.bsp"));
    // A result that doesn't fit is a failure, not a shortened path, which could name a different
    // file.
    EXPECT_FALSE(Plat_ResolvePathCase(t.Path("maps/E1M1.BSP").c_str(), out, 10));   // no room

    EXPECT_TRUE(Plat_MakeDirectory(t.Path("made").c_str()));
    // Making a directory that already exists counts as success, so callers needn't check first. A
    // plain file of that name is a failure.
    EXPECT_TRUE(Plat_MakeDirectory(t.Path("made").c_str()));
    EXPECT_FALSE(Plat_MakeDirectory(t.Path("a.txt").c_str()));
}

// Misses in a directory just written read its listing again only until the stamps' tick
// is over: then it is kept, and a file made later is still found. The paths are relative
// to the tree, as the game's are, so no busy directory above it is listed.
TEST(Directories, AMissKeepsTheListingOfAFreshDirectory) {
    GameTree t;
    t.Write("maps/a.bsp", "");
    const auto written = std::chrono::steady_clock::now();
    // The working directory belongs to the whole process, so it is saved here and put back at the
    // end; later tests would otherwise run inside a tree that is gone.
    const fs::path cwd = fs::current_path();
    fs::current_path(t.root);
    char out[1024];
    int reads = -1;
    // Each pass notes the counter, makes one miss and looks at the counter again. If the miss
    // caused a listing read, it waits 2 ms and tries once more; the loop ends on the first miss
    // answered without one. Starting from -1 makes the first pass run.
    while (reads != Plat_ListingReads()) {
        reads = Plat_ListingReads();
        EXPECT_FALSE(Plat_ResolvePathCase("maps/none.bsp", out, sizeof(out)));
        if (reads != Plat_ListingReads()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A bound on the wait: the listing must be kept within one second of the write. The next
    // hundred misses then have to leave the counter where it is.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - written).count(), 1.0);
    for (int i = 0; i < 100; i++) EXPECT_FALSE(Plat_ResolvePathCase("maps/none.bsp", out, sizeof(out)));
    EXPECT_EQ(Plat_ListingReads(), reads);

    // Adding a file changes the directory, so the kept listing must be dropped, and the spelling
    // on disk is returned for a request in another case.
    t.Write("maps/New.bsp", "");
    ASSERT_TRUE(Plat_ResolvePathCase("Maps/NEW.BSP", out, sizeof(out)));
    EXPECT_STREQ(out, "maps/New.bsp");
    fs::current_path(cwd);
}

// ---- the real binary on a generated game tree ----

namespace {

// Builds a run of the dedicated server: the caller's arguments follow -dedicated, and the typed
// text arrives on standard input as console lines. The run keeps a pointer to the tree, which must
// therefore outlive it. The 20-second limit stops a binary that doesn't quit.
RunOptions DedicatedRun(const GameTree &tree, std::vector<std::string> args, const std::string &typed) {
    RunOptions run;
    run.tree = &tree;
    run.args = {"-dedicated"};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.stdin_text = typed;
    run.timeout_seconds = 20;
    return run;
}

// Each search starts where the previous match ended, so other output may stand between the texts
// but their order is fixed. The ASSERT leaves only this helper; the calling test goes on.
void ExpectInOrder(const std::string &out, const std::vector<std::string> &texts) {
    size_t at = 0;
    for (const std::string &t : texts) {
        size_t found = out.find(t, at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << t << "\n" << out;
        at = found + t.size();
    }
}

}  // namespace

TEST(FilesRun, StartUpSearchPathAndGameDirectory) {
    GameTree t;
    t.Write("kv1/gfx.wad", Kit_GfxWadBytes());
    // zerak.rc runs stuffcmds before start.cfg, so "+echo hello" from the command line is expected
    // ahead of the script's own line. echo puts a space after each word, hence "hello " with a
    // trailing space in the expected text.
    Kit_WritePak(t.Path("kv1/pak0.pak"), {{"zerak.rc", "stuffcmds\nexec start.cfg\n"}, {"start.cfg", "echo kv1 start\n"}});
    t.Write("kv1/Scripts/Loose.CFG", "echo kv1 loose\n");
    Kit_WritePak(t.Path("mod/pak0.pak"), {{"start.cfg", "echo mod start\n"}});
    const std::string typed = "path\nexec scripts/loose.cfg\nexec none.cfg\nquit\n";

    RunResult r = RunEngine(DedicatedRun(t, {"+echo", "hello"}, typed));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    ExpectInOrder(r.out, {"Added packfile " + t.Path("kv1/pak0.pak") + " (2 files)\n",
                          "FindFile: " + t.Path("kv1/gfx.wad") + "\n",
                          "========Zerak Initialized=========\n",
                          "PackFile: " + t.Path("kv1/pak0.pak") + " : zerak.rc\n", "hello \n",
                          "PackFile: " + t.Path("kv1/pak0.pak") + " : start.cfg\n", "kv1 start \n",
                          "Current search path:\n" + t.Path("kv1/pak0.pak") + " (2 files)\n" + t.Path("kv1") + "\n",
                          "FindFile: " + t.Path("kv1/Scripts/Loose.CFG") + "\n", "kv1 loose \n"});

    // The same tree and typed lines with -game mod: zerak.rc still comes from kv1, but the
    // start.cfg it runs is now the one in mod's pack. Packs are announced with kv1's first, while
    // the path listing shows mod's first.
    r = RunEngine(DedicatedRun(t, {"-game", "mod"}, typed));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    ExpectInOrder(r.out, {"Added packfile " + t.Path("kv1/pak0.pak") + " (2 files)\n",
                          "Added packfile " + t.Path("mod/pak0.pak") + " (1 files)\n",
                          "========Zerak Initialized=========\n", "mod start \n",
                          "Current search path:\n" + t.Path("mod/pak0.pak") + " (1 files)\n" + t.Path("mod") + "\n" +
                              t.Path("kv1/pak0.pak") + " (2 files)\n" + t.Path("kv1") + "\n",
                          "kv1 loose \n"});
    // The order check can't show that something is absent, so this makes sure that the base
    // start.cfg did not run as well.
    EXPECT_EQ(r.out.find("kv1 start"), std::string::npos);
}

TEST(FilesRun, PathNamesTheWholeSearchPath) {
    GameTree t;
    // With -path the directory a has to supply what start-up needs, gfx.wad and zerak.rc, since
    // kv1 isn't searched. which.cfg exists in three places: b.pak, named last, must win, and the
    // kv1 copy must not run.
    t.Write("a/gfx.wad", Kit_GfxWadBytes());
    t.Write("a/zerak.rc", "exec which.cfg\n");
    t.Write("a/which.cfg", "echo from a\n");
    Kit_WritePak(t.Path("b.pak"), {{"which.cfg", "echo from b\n"}});
    t.Write("kv1/which.cfg", "echo from kv1\n");
    RunResult r = RunEngine(DedicatedRun(t, {"-path", t.Path("a"), t.Path("b.pak")}, "path\nquit\n"));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    ExpectInOrder(r.out, {"Added packfile " + t.Path("b.pak") + " (1 files)\n", "from b \n",
                          "Current search path:\n" + t.Path("b.pak") + " (1 files)\n" + t.Path("a") + "\n"});
    EXPECT_EQ(r.out.find("from kv1"), std::string::npos);
}

TEST(FilesRun, DamagedOrMissingDataEndsWithTheFatalText) {
    // Each case damages a fresh tree or passes arguments, then gives the text expected in the
    // output. In the case of the entry past the end, 12 bytes of header, 1 of data and 64 of
    // directory make 77; the entry starts at 12 and claims 66 bytes, so it would end at 78, one
    // past the pack.
    struct {
        const char *what;
        std::function<void(const GameTree &)> make;
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {"missing gfx.wad", [](const GameTree &) {}, {}, "W_LoadWadFile: couldn't load gfx.wad"},
        {"gfx.wad of the wrong kind", [](const GameTree &t) { t.Write("kv1/gfx.wad", Kit_WadBytes("WAD3", {})); }, {},
         "Wad file gfx.wad doesn't have WAD2 id\n"},
        {"bad magic", [](const GameTree &t) { Kit_WritePak(t.Path("kv1/pak0.pak"), {{"a", "b"}}, PakFlaw::bad_magic); },
         {}, "/kv1/pak0.pak is not a packfile"},
        {"2049 entries", [](const GameTree &t) { Kit_WritePak(t.Path("kv1/pak0.pak"), {{"a", "b"}}, PakFlaw::too_many_entries); },
         {}, "/kv1/pak0.pak has 2049 files"},
        {"entry past the end", [](const GameTree &t) { Kit_WritePak(t.Path("kv1/pak0.pak"), {{"a", "b"}}, PakFlaw::entry_past_end); },
         {}, "/kv1/pak0.pak is damaged: a lies outside the file (position 12, length 66, pack size 77)"},
        {"missing -path pack", [](const GameTree &) {}, {"-path", "/nonexistent/none.pak"},
         "Couldn't load packfile: /nonexistent/none.pak"},
    };
    for (const auto &c : cases) {
        GameTree t;
        c.make(t);
        // Nothing is typed, so the prompt to press Enter meets the end of input, and the process
        // must still finish by itself with exit code 1.
        RunResult r = RunEngine(DedicatedRun(t, c.args, ""));
        EXPECT_EQ(r.exit_code, 1) << c.what << r.out << r.err;
        // The expected text must stand directly before the prompt, so it has to be the end of the
        // fatal message. Its beginning is left open because pack paths start with the tree's
        // temporary directory.
        EXPECT_NE(r.out.find(c.text + "\nPress Enter to exit\n"), std::string::npos) << c.what << r.out;
        // The engine has to stop before it reports that it is initialized, not go on with part of
        // its data.
        EXPECT_EQ(r.out.find("Zerak Initialized"), std::string::npos) << c.what;
    }
}
