// Save games in-process on the sample start map: the file's layout, a load that gives
// back the same level (moving door, walking monster), refusals, and damaged files that
// leave the running game as it was.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "client/client.h"
#include "core/cmd.h"
#include "core/files.h"
#include "core/host_cmd.h"
#include "server/world.h"
#include "tests/phys_fixture.h"
#include "tests/support/kit_files.h"

namespace {

// Drives the save and load console commands against a server in the same process and compares
// their console text, the file on disk and the live edicts. Tests on this fixture call Boot first,
// since it fills the client and player pointers. Console then runs a command and returns its text,
// Read and Write reach the save files in the game directory, and Dump turns the running level into
// a string, so that two states can be compared whole. The damaged files are cut and spliced from a
// good save made in the same test.
class SaveTest : public PhysTest {
protected:
    client_t *client = nullptr;
    edict_t *player = nullptr;

    void Boot(const char *slots = "1") { BootSampleWithPlayer({slots, "-condebug"}, &client, &player); }

    std::string Console(const std::string &line) {
        // Drops the text already waiting, so the result holds this command's output alone and can
        // be compared exactly.
        Output();
        Cmd_ExecuteLine(line.c_str(), CMD_FROM_LOCAL);
        return Output();
    }

    std::string Path(const std::string &name) { return sv.tree.root + "/kv1/" + name; }
    std::string Read(const std::string &name) { return Kit_ReadFile(Path(name)); }
    void Write(const std::string &name, const std::string &text) { Kit_SaveFile(Path(name), text); }

    // The globals and every edict as the save writes them; with a class name, only the
    // edicts of that class.
    static std::string Dump(const char *classname = nullptr) {
        char *text = nullptr;
        size_t size = 0;
        // The stream allocates the buffer itself; text and size are dependable only after fclose,
        // and the buffer must then be freed here.
        FILE *f = open_memstream(&text, &size);
        if (!classname) ED_SaveGlobals(f);
        for (int i = 0; i < server.num_edicts; i++) {
            edict_t *e = EDICT_NUM(i);
            // Without a class name free edicts go in too, so a slot freed or reused shows as a
            // difference. With one they are skipped before their class name is read.
            if (!classname || (!e->free && !strcmp(PR_GetStringOrEmpty(e->v->classname), classname))) ED_Save(f, e);
        }
        fclose(f);
        std::string out(text, size);
        free(text);
        return out;
    }

    // Walks the player into the door until it is half open and the walker has moved.
    void PlayUntilTheDoorMoves() {
        // Gives up after 40 frames. The velocity is set anew before each frame to keep the player
        // pushing, and the loop ends once the door has risen 30 units; the checks below want it
        // strictly between 0 and 104, still on its way.
        edict_t *door = FindByClass("func_door");
        ASSERT_TRUE(door);
        for (int i = 0; i < 40 && door->v->origin[2] < 30; i++) {
            player->v->velocity[0] = 320;
            Frames(1);
        }
        ASSERT_GT(door->v->origin[2], 0);
        ASSERT_LT(door->v->origin[2], 104);
    }
};

// Empty lines are kept, so an index equals a line number in the file. Text after the last newline
// is dropped: "a\nb" gives only "a".
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST_F(SaveTest, TheFileLayoutAndALoadGiveTheSameLevelBack) {
    Boot();
    edict_t *walker = FindByClass("monster_walker");
    ASSERT_TRUE(walker);
    // A copy, because the edict's own origin changes as frames run.
    float walker_start[3] = {walker->v->origin[0], walker->v->origin[1], walker->v->origin[2]};
    PlayUntilTheDoorMoves();
    float moved = std::fabs(walker->v->origin[0] - walker_start[0]) + std::fabs(walker->v->origin[1] - walker_start[1]);
    EXPECT_GT(moved, 1);   // it walked
    // Marks one spawn parameter and one light style with values of the test's own, to be found
    // again in the file and after the load.
    client->spawn_parms[3] = 42;
    server.light_styles[5] = "azm";

    std::string want = Path("s0.sav");
    EXPECT_EQ(Console("save s0"), "Saving game to " + want + "...\ndone.\n");
    // Taken before another frame runs, so it describes the state just written.
    std::string saved = Dump();
    const char *kept[] = {"worldspawn", "player", "func_door", "monster_walker", "func_plat"};
    std::vector<std::string> kept_dumps;
    for (const char *k : kept) kept_dumps.push_back(Dump(k));
    int edicts = server.num_edicts;
    double time = server.time;
    std::vector<std::string> lines = Lines(Read("s0.sav"));
    // Fatal, because the fixed indexes below would otherwise read past the end.
    ASSERT_GT(lines.size(), 90u);
    EXPECT_EQ(lines[0], "5");
    EXPECT_EQ(lines[1], "______________________kills:__0/__0____");
    EXPECT_EQ(lines[4], "0.000000");
    EXPECT_EQ(lines[5], "42.000000");
    EXPECT_EQ(lines[18], "1");   // the skill
    EXPECT_EQ(lines[19], "start");
    EXPECT_EQ(lines[21 + 5], "azm");
    EXPECT_EQ(lines[21 + 63], "m");
    EXPECT_EQ(lines[85], "{");

    // the game goes on, then the save comes back
    Frames(30);
    // Proves the level has moved on; otherwise a load that did nothing could pass the comparisons
    // below.
    EXPECT_NE(Dump(), saved);
    client->active = 0;   // the player leaves: nobody to wait for as the level shuts down
    std::string loading = Console("load s0");
    EXPECT_EQ(loading.substr(0, loading.find('\n') + 1), "Loading game from " + want + "...\n");
    EXPECT_EQ(loading.find("Couldn't"), std::string::npos);
    EXPECT_TRUE(server.active);
    EXPECT_EQ(server.paused, 1);
    EXPECT_EQ(server.loading_game, 1);
    EXPECT_EQ(server.num_edicts, edicts);
    // The time comes back with float precision, so the expected value is narrowed the same way
    // before comparing.
    EXPECT_EQ(server.time, (double)(float)time);
    EXPECT_STREQ(server.light_styles[5], "azm");
    EXPECT_EQ(server_static.clients[0].spawn_parms[3], 42);
    for (size_t i = 0; i < kept_dumps.size(); i++) EXPECT_EQ(Dump(kept[i]), kept_dumps[i]) << kept[i];
    EXPECT_TRUE(EDICT_NUM(NUM_FOR_EDICT(FindByClass("func_door")))->area.prev);   // linked again

    // saving the loaded game writes the same header and globals
    Console("save s1.sav");
    // A name that already ends in .sav does not get the extension twice.
    EXPECT_FALSE(std::filesystem::exists(Path("s1.sav.sav")));
    std::string again = Read("s1.sav"), first = Read("s0.sav");
    // The first closing brace ends the globals block, so this covers the version, comment,
    // parameters, skill, map, time, styles and globals, but no edicts.
    EXPECT_EQ(again.substr(0, again.find('}')), first.substr(0, first.find('}')));
}

TEST(SaveNoGame, NothingToSave) {
    ServerFixture bare;
    bare.Start({"1"});
    EXPECT_EQ(bare.Capture([] { Cmd_ExecuteLine("save s0", CMD_FROM_LOCAL); }), "Not playing a local game.\n");
}

TEST_F(SaveTest, SaveRefusals) {
    Boot();
    struct {
        const char *line, *want;
    } cases[] = {
        {"save", "save <savename> : save a game\n"},
        {"save a b", "save <savename> : save a game\n"},
        {"save ../up", "Relative pathnames are not allowed.\n"},
        {"save /tmp/abs", "Relative pathnames are not allowed.\n"},
        {"load", "load <savename> : load a game\n"},
        {"load ../up", "Relative pathnames are not allowed.\n"},
        {"load /etc/passwd", "Relative pathnames are not allowed.\n"},
    };
    // The match is exact, so these refusals come before any "Saving game to" or "Loading game
    // from" line. A file that cannot be opened, as in the next check, fails after that line.
    for (auto &c : cases) EXPECT_EQ(Console(c.line), c.want) << c.line;
    EXPECT_EQ(Console("save nodir/s0"), "Saving game to " + Path("nodir/s0.sav") + "...\nERROR: couldn't open.\n");
    player->v->health = 0;
    EXPECT_EQ(Console("save s0"), "Can't savegame with a dead player\n");
    EXPECT_FALSE(std::filesystem::exists(Path("s0.sav")));
    // a client's line never saves
    player->v->health = 50;
    // Health is back above zero, so the dead-player refusal cannot be what keeps the file from
    // appearing; only the command's source differs.
    Cmd_ExecuteLine("save s0", CMD_FROM_CLIENT);
    EXPECT_FALSE(std::filesystem::exists(Path("s0.sav")));
}

TEST_F(SaveTest, MultiplayerGamesAreNotSaved) {
    // Four slots with a single player in the game: the slot count alone brings the refusal.
    Boot("4");
    EXPECT_EQ(Console("save s0"), "Can't save multiplayer games.\n");
}

TEST_F(SaveTest, DamagedFilesAreRefusedAndTheGameGoesOn) {
    Boot();
    PlayUntilTheDoorMoves();
    ASSERT_EQ(Console("save good").substr(0, 6), "Saving");
    std::string good = Read("good.sav");
    size_t blocks = good.find("{");
    // Everything ahead of the globals block, light styles included; cases add blocks of their own
    // to it.
    std::string header = good.substr(0, blocks);
    std::string before = Dump();
    // Points at the "s" of "start"; the cases skip the name with map_at + 5.
    size_t map_at = header.find("\nstart\n") + 1;
    std::string many;
    // The first block is read as the globals, so MAX_EDICTS + 2 blocks hold MAX_EDICTS + 1 edicts,
    // one too many.
    for (int i = 0; i < MAX_EDICTS + 2; i++) many += "{\n\"health\" \"1\"\n}\n";

    struct {
        const char *name;
        std::string text, want;
    } cases[] = {
        {"v4", "4\n" + good.substr(2), "Savegame is version 4, not 5\n"},
        {"empty", "", "Savegame is damaged: no version.\n"},
        {"short", good.substr(0, 200), "Savegame is damaged: a light style is missing or too long; nothing was loaded.\n"},
        {"longmap", header.substr(0, map_at) + std::string(300, 'x') + header.substr(map_at + 5) + good.substr(blocks),
         "Savegame is damaged: the map name is missing or too long; nothing was loaded.\n"},
        {"parm", header.substr(0, 45) + "zz" + good.substr(47), "Savegame is damaged: a spawn parameter is not a number; nothing was loaded.\n"},
        {"nobrace", good.substr(0, good.rfind('}')), "Savegame is damaged: a block lacks its closing brace; nothing was loaded.\n"},
        {"notbrace", header + "x" + good.substr(blocks), "Savegame is damaged: a block does not start with a brace; nothing was loaded.\n"},
        {"nokey", header + "{\n\"a\"\n}\n", "Savegame is damaged: a key has no value; nothing was loaded.\n"},
        {"long", header + "{\n\"a\" \"" + std::string(40000, 'q') + "\"\n}\n", "Savegame is damaged: a block is too long; nothing was loaded.\n"},
        {"many", header + many, "Savegame is damaged: it holds more edicts than a level can; nothing was loaded.\n"},
        {"noworld", header + "{\n}\n", "Savegame is damaged: it holds no world; nothing was loaded.\n"},
        {"nomap", header.substr(0, map_at) + "nosuch" + header.substr(map_at + 5) + good.substr(blocks), "Couldn't load map\n"},
    };
    for (auto &c : cases) {
        Write(std::string(c.name) + ".sav", c.text);
        EXPECT_EQ(Console(std::string("load ") + c.name), "Loading game from " + Path(std::string(c.name) + ".sav") + "...\n" + c.want)
            << c.name;
        EXPECT_TRUE(server.active) << c.name;
        EXPECT_EQ(server.paused, 0) << c.name;
        // No frames run between cases, so one dump taken beforehand serves them all, and a change
        // left by any load would show here.
        EXPECT_EQ(Dump(), before) << c.name;
    }
    EXPECT_EQ(Console("load nosuch"), "Loading game from " + Path("nosuch.sav") + "...\nERROR: couldn't open.\n");
}

}  // namespace

namespace {

// A long level name gives way to the kills from column 22; blanks become '_'.
TEST(SaveComment, KillsOverwriteALongLevelName) {
    Str_CopyBounded(cl.levelname, std::string(30, 'L').c_str(), sizeof(cl.levelname));
    cl.stats[STAT_MONSTERS] = 12;
    cl.stats[STAT_TOTALMONSTERS] = 40;
    // One more than the comment's length, for the terminating zero.
    char comment[SAVE_COMMENT_LENGTH + 1];
    Host_BuildSaveComment(comment);
    // 22 letters, then "kills:", two counts padded to three places around a slash, and four
    // blanks: 22 + 13 + 4 = 39 characters.
    EXPECT_STREQ(comment, (std::string(22, 'L') + "kills:_12/_40____").c_str());
    Str_CopyBounded(cl.levelname, "Hall", sizeof(cl.levelname));
    cl.stats[STAT_MONSTERS] = 123456;   // cut at the comment's end
    Host_BuildSaveComment(comment);
    // Three places are a minimum: six digits push the rest right, and 22 + 16 characters leave one
    // blank of the 39.
    EXPECT_STREQ(comment, "Hall__________________kills:123456/_40_");
}

}  // namespace
