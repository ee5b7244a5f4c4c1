// The console: the text ring with its word wrap and rewrap, the print routes and logs,
// "condump", the formatting helpers and the console commands.
#include "tests/core_fixture.h"

#include <sys/stat.h>

#include "client/client.h"

namespace {

class Console : public CoreTest {
protected:
    // The text of a ring row with its trailing blanks removed.
    static std::string Row(int row) {
        int r = ((row % con.totallines) + con.totallines) % con.totallines;
        std::string text(con.text + r * con.linewidth, con.linewidth);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    std::string Dump() {
        Run("condump\n");
        return ReadFile(dir + "/condump.txt");
    }
};

TEST_F(Console, StartsWithSeventyEightColumns) {
    EXPECT_EQ(con.linewidth, 78);
    EXPECT_EQ(con.totallines, 840);
    EXPECT_EQ(con.current, 839);
    EXPECT_TRUE(con.initialized);
    EXPECT_NE(Cvar_Lookup("con_notifytime"), nullptr);
    for (const char *c : {"toggleconsole", "messagemode", "messagemode2", "messagemode3", "clear", "condump"})
        EXPECT_TRUE(Cmd_Defined(c)) << c;
}

TEST_F(Console, WordWrapAndCarriageReturn) {
    Con_Message("abc\rxyz\n");
    EXPECT_EQ(Row(con.current), "xyz");
    EXPECT_EQ(Row(con.current - 1), "");

    // a word longer than the row breaks at the row's end
    Con_Message("%s\n", std::string(100, 'w').c_str());
    EXPECT_EQ(Row(con.current - 1), std::string(78, 'w'));
    EXPECT_EQ(Row(con.current), std::string(22, 'w'));

    // a shorter word that does not fit moves to a new row
    Con_Message("%s %s\n", std::string(70, 'a').c_str(), std::string(10, 'b').c_str());
    EXPECT_EQ(Row(con.current - 1), std::string(70, 'a'));
    EXPECT_EQ(Row(con.current), std::string(10, 'b'));
}

TEST_F(Console, HighlightedTextAndTheDump) {
    Con_Message("plain line\n");
    Con_Message("\x02" "bright text\n");
    const char *row = con.text + (con.current % con.totallines) * con.linewidth;
    EXPECT_EQ((byte)row[0], (byte)('b' | 128));
    std::string dump = Dump();
    // leading blank rows are skipped; the highlight bit is cleared
    EXPECT_EQ(dump, "plain line\nbright text\n");
}

TEST_F(Console, NotifyTimesFollowTheWallClock) {
    host_wallclock = 10;
    Con_Message("note\n");
    EXPECT_FLOAT_EQ(con.times[con.current % CON_NOTIFYLINES], 10);
    Con_ResetNotify();
    for (float t : con.times) EXPECT_EQ(t, 0);
}

TEST_F(Console, ShrinkingTheScreenKeepsTheNewestRows) {
    for (int i = 0; i < 900; i++) Con_Message("line %d %s\n", i, std::string(60, 'x').c_str());
    vid.width = 320;
    Con_FitToWidth();
    EXPECT_EQ(con.linewidth, 38);
    EXPECT_EQ(con.totallines, 1724);
    EXPECT_EQ(con.current, 1723);
    // each old row cut to 38 columns, newest at the bottom
    std::string last = "line 899 " + std::string(60, 'x');
    EXPECT_EQ(Row(con.current), last.substr(0, 38));
    // 840 rows were in the old ring, the oldest of them still there
    EXPECT_EQ(Row(con.current - 839).substr(0, 5), "line ");
    EXPECT_EQ(Row(con.current - 840), "");
    for (float t : con.times) EXPECT_EQ(t, 0);
    Con_FitToWidth();   // same width: nothing changes
    EXPECT_EQ(Row(con.current), last.substr(0, 38));
    // a screen under 24 pixels keeps 78 columns and is not blanked on every call
    vid.width = 16;
    Con_FitToWidth();
    EXPECT_EQ(con.linewidth, 78);
    Con_Message("kept\n");
    Con_FitToWidth();
    EXPECT_EQ(Row(con.current), "kept");
}

TEST_F(Console, ScrolledBackTheViewStaysOnItsText) {
    Con_Message("a\nb\n");
    con.backscroll = 5;
    int shown = con.current - con.backscroll;
    Con_Message("more\nand more\n");
    EXPECT_EQ(con.current - con.backscroll, shown);
}

TEST_F(Console, PrintRoutes) {
    // the log gets everything, the ring only when not dedicated
    Con_Message("to both\n");
    EXPECT_EQ(Output(), "to both\n");
    EXPECT_EQ(Row(con.current), "to both");
    sys_dedicated = 1;
    Con_Message("log only\n");
    EXPECT_EQ(Output(), "log only\n");
    EXPECT_EQ(Row(con.current), "to both");
    sys_dedicated = 0;

    // a long print reaches the log whole
    std::string big(5000, 'q');
    Con_Message("%s\n", big.c_str());
    EXPECT_EQ(Output(), big + "\n");
    // formatted texts are cut to the route's buffer, never overflowed
    std::string huge(CON_PRINT_MAX + 100, 'h');
    Con_Message("%s", huge.c_str());
    EXPECT_EQ(Output().size(), (size_t)CON_PRINT_MAX - 1);
    Con_QuietMessage("%s", huge.c_str());
    EXPECT_EQ(Output().size(), 1023u);
    EXPECT_EQ(scr_disabled_for_loading, 0);

    developer.value = 0;
    Con_DevMessage("hidden\n");
    EXPECT_EQ(Output(), "");
    developer.value = 1;
    Con_DevMessage("shown %d\n", 1);
    EXPECT_EQ(Output(), "shown 1\n");

    std::string path = dir + "/other.log";
    Con_AppendLogFile(path.c_str(), "%s-%d\n", "x", 1);
    Con_AppendLogFile(path.c_str(), "%s\n", huge.c_str());
    EXPECT_EQ(ReadFile(path), "x-1\n" + huge.substr(0, 1023));
}

TEST_F(Console, ComSprintfCutsAndSays) {
    char small[8];
    EXPECT_EQ(Com_sprintf(small, sizeof(small), "%s", "1234567"), 7);
    EXPECT_STREQ(small, "1234567");
    EXPECT_EQ(Output(), "");
    Com_sprintf(small, sizeof(small), "%s%d", "abcdef", 42);
    EXPECT_STREQ(small, "abcdef4");
    EXPECT_EQ(Output(), "Com_sprintf: overflow of 8 in 8\n");
}

TEST_F(Console, DumpWritesWholeFileInPlace) {
    Run("echo one\n");
    std::string first = Dump();
    EXPECT_EQ(first, "one\n");   // the dump's own message comes after it is written
    for (const std::string &name : Kit_ListDirectory(dir))
        EXPECT_TRUE(name.rfind("condump.txt", 0) != 0 || name == "condump.txt") << name << " left behind";
    std::string out = Run("clear\ncondump\n");
    EXPECT_EQ(out, "Dumped console text to " + dir + "/condump.txt.\n");
    EXPECT_EQ(ReadFile(dir + "/condump.txt"), "");

    // a place that can't be written is reported, and the old dump is kept
    WriteFile(dir + "/afile", "x");
    Str_CopyBounded(game_dir_path, (dir + "/afile/deeper").c_str(), sizeof(game_dir_path));
    Run("condump\n");   // the log can't be written there either: read the ring
    EXPECT_EQ(Row(con.current), "ERROR: couldn't open file.");
    EXPECT_TRUE(std::filesystem::exists(dir + "/condump.txt"));
}

TEST_F(Console, CondebugCreatesTheEmptyDebugLog) {
    EXPECT_TRUE(con.log);
    EXPECT_TRUE(std::filesystem::exists(dir + "/morvasen.debug.log"));
    Con_DebugLogPrintf("entry %d\n", 5);
    Con_CloseDebugLog();
    EXPECT_EQ(ReadFile(dir + "/morvasen.debug.log"), "entry 5\n");
    Con_DebugLogPrintf("after close\n");   // no log: nothing, no crash
}

TEST_F(Console, ToggleAndMessageModes) {
    key_dest = key_game;
    Run("toggleconsole\n");
    EXPECT_EQ(key_dest, key_console);
    cl_conn.state = ca_connected;
    strcpy(key_lines[key_edit_line], "]half typed");
    key_linepos = 11;
    Run("toggleconsole\n");
    EXPECT_EQ(key_dest, key_game);
    EXPECT_STREQ(key_lines[key_edit_line], "]");
    EXPECT_EQ(key_linepos, 1);
    console_enabled = 0;
    Run("toggleconsole\n");
    EXPECT_EQ(key_dest, key_game);
    console_enabled = 1;

    struct {
        const char *command;
        keydest_t dest;
        int team;
    } modes[] = {{"messagemode", key_message, 0}, {"messagemode2", key_message, 1}, {"messagemode3", key_cmdline, 1}};
    for (const auto &m : modes) {
        key_dest = key_game;
        con_chat_team = -1;
        Run(std::string(m.command) + "\n");
        EXPECT_EQ(key_dest, m.dest) << m.command;
        EXPECT_EQ(con_chat_team, m.team) << m.command;
    }
}

TEST_F(Console, DrawingNeverReadsPastItsBuffers) {
    // a very wide console: the edit line shows no more than its 256 characters
    vid.width = 4000;
    vid.height = 3000;
    Con_FitToWidth();
    EXPECT_EQ(con.linewidth, 498);
    key_dest = key_console;
    memset(key_lines[key_edit_line] + 1, 'k', CON_EDIT_WIDTH - 2);
    key_lines[key_edit_line][CON_EDIT_WIDTH - 1] = 0;
    key_linepos = CON_EDIT_WIDTH - 1;
    Con_Message("&f9000 red &r back &f12\n");
    con.backscroll = 3;
    Con_DrawPanel(3000, true);
    Con_DrawPanel(5, true);
    Con_DrawNotifyLines();
    key_dest = key_message;
    Con_DrawNotifyLines();
    EXPECT_EQ(con.vislines, 5);
    EXPECT_GT(con.notify_height, 0);
}

}   // namespace
