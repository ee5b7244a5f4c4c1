// The file system on real files in a temporary game tree: search order, packs and
// their damage, loaders, writers, and the directory layer beneath them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <dirent.h>

#include "core/files.h"
#include "core/host.h"
#include "core/sizebuf.h"
#include "core/sys.h"
#include "core/zone.h"
#include "platform/sys.h"
#include "tests/support/pak_writer.h"

namespace fs = std::filesystem;

namespace {

// A temporary base directory, removed at the end of the test.
struct TempTree {
    std::string root;
    TempTree() {
        char pattern[] = "/tmp/mv_files_XXXXXX";
        root = mkdtemp(pattern);
    }
    ~TempTree() { fs::remove_all(root); }
    std::string operator/(const std::string &rel) const { return root + "/" + rel; }
    void Put(const std::string &rel, const std::string &bytes) const { Kit_WriteFile(*this / rel, bytes); }
    void Pak(const std::string &rel, const std::vector<KitFile> &files, PakFlaw flaw = PakFlaw::none) const {
        Kit_WritePak(*this / rel, files, flaw);
    }
};

}  // namespace

TEST(Directories, PatternsListingsAndCase) {
    struct {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"*.pak", "pak0.pak", true}, {"*.pak", "PAK0.PAK", true}, {"*.pak", "pak0.tpak", false},
        {"*.pak", "a.pak.bak", false}, {"*.tpak", "x.tpak", true}, {"p?k*", "pak0", true},
        {"*", "", true}, {"a*b*c", "aXXbYYc", true}, {"a*b*c", "aXXbYY", false},
    };
    for (const auto &c : cases) EXPECT_EQ(Plat_PatternMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;

    TempTree t;
    for (const char *n : {"b.pak", "A.pak", "c.PAK", "a.txt"}) t.Put(n, "");
    fs::create_directories(t / "d.pak");
    std::vector<std::string> seen;
    Plat_ListDirectory(t.root.c_str(), "*.pak", [&](const char *name, bool is_dir) {
        seen.push_back(std::string(name) + (is_dir ? "/" : ""));
        return true;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"A.pak", "b.pak", "c.PAK", "d.pak/"}));
    seen.clear();
    Plat_ListDirectory(t.root.c_str(), "*.pak", [&](const char *name, bool) {
        seen.push_back(name);
        return seen.size() < 2;
    });
    EXPECT_EQ(seen.size(), 2u);

    // a component matched ignoring case, with backtracking past an exact directory
    t.Put("MAPS/e1m1.bsp", "upper");
    fs::create_directories(t / "maps");
    char out[1024];
    ASSERT_TRUE(Plat_ResolvePathCase((t / "maps/E1M1.BSP").c_str(), out, sizeof(out)));
    EXPECT_EQ(std::string(out), t / "MAPS/e1m1.bsp");
    EXPECT_FALSE(Plat_ResolvePathCase((t / "maps/none.bsp").c_str(), out, sizeof(out)));
    t.Put("maps/new.bsp", "");   // a listing read before is refreshed
    ASSERT_TRUE(Plat_ResolvePathCase((t / "Maps/NEW.bsp").c_str(), out, sizeof(out)));
    EXPECT_EQ(std::string(out), t / "maps/new.bsp");
    EXPECT_FALSE(Plat_ResolvePathCase((t / "maps/E1M1.BSP").c_str(), out, 10));   // no room

    EXPECT_TRUE(Plat_MakeDirectory((t / "made").c_str()));
    EXPECT_TRUE(Plat_MakeDirectory((t / "made").c_str()));
    EXPECT_FALSE(Plat_MakeDirectory((t / "a.txt").c_str()));
}
