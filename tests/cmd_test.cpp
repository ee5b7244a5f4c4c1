// The command buffer, commands and aliases, driven through Cbuf_AddText and Cbuf_Run.
#include "tests/core_fixture.h"

#include "client/client.h"
#include "tests/support/pak_writer.h"
#include "tests/support/runner.h"
#include "tests/support/wad_writer.h"

namespace {

// Adds nothing to CoreTest but the suite name. As the tests below use them, Run queues a script,
// runs the buffer once and returns what was printed, Output hands over the printed text and
// empties it, and Pending shows what is still queued.
class Cmd : public CoreTest {};

// What Probe_f saw at its latest call. These outlive a single test and probe_calls keeps adding
// up, so a test that counts calls sets it to 0 first.
int probe_calls;
int probe_origin;
std::vector<std::string> probe_args;

// Stands in for a real command. It copies the arguments into strings, so a test can still compare
// them after the line is done and others have been split.
void Probe_f(void) {
    probe_calls++;
    probe_origin = cmd_origin;
    probe_args.clear();
    for (int i = 0; i < Cmd_ArgCount(); i++) probe_args.push_back(Cmd_ArgAt(i));
}

// Runs a nested line in the middle of its own handling, as "record" runs "map".
void Nest_f(void) {
    // Copied into a string before the nested line runs, so that the last line of this handler can
    // print the old value beside a fresh Cmd_ArgAt(1) and show whether the two still agree.
    std::string before = Cmd_ArgAt(1);
    Cmd_ExecuteLine("echo inner words", CMD_FROM_LOCAL);
    Con_Message("outer %s %s %d\n", before.c_str(), Cmd_ArgAt(1), cmd_origin);
}

TEST_F(Cmd, TextRulesOfLines) {
    struct {
        const char *script, *printed;
    } cases[] = {
        {"echo hello world\n", "hello world \n"},
        {"echo a;echo b\n", "a \nb \n"},
        {"echo \"a;b\"\n", "a;b \n"},
        {"echo a // comment\necho c\n", "a \nc \n"},
        {"echo a // comment;echo b\n", "a \nb \n"},   // the line ends at ';' first
        {"echo {a}(b)'c':d\n", "{ a } ( b ) ' c ' : d \n"},
        // a newline inside an open quote becomes a blank and the line goes on
        {"echo a\"b\necho c\n", "a\"b echo c \n"},
        {"echo \"one two\" three\n", "one two three \n"},
        {"ECHO loud\n", "loud \n"},
        {"bogus\n", "Unknown command \"bogus\"\n"},
        {"\n;;  ;\n", ""},
        {"echo last", "last \n"},
    };
    // echo prints each argument followed by one blank, then a newline, which is why the expected
    // texts end in a blank before the "\n". The script is added to the message because a mismatch
    // would not otherwise say which row it came from.
    for (const auto &c : cases) EXPECT_EQ(Run(c.script), c.printed) << c.script;
}

TEST_F(Cmd, LineOf81WordsKeeps80Arguments) {
    Cmd_AddCommand("probe", Probe_f);
    std::string line = "probe";
    // Gives 81 words with the name. Argument 0 is "probe", so the 80 that are kept end with w79 at
    // index 79, and w80 is dropped.
    for (int i = 1; i <= 80; i++) line += " w" + std::to_string(i);
    Run(line + "\n");
    // ASSERT rather than EXPECT: with fewer arguments the next line would index past the end of
    // the vector.
    ASSERT_EQ(probe_args.size(), 80u);
    EXPECT_EQ(probe_args[79], "w79");
}

TEST_F(Cmd, WaitDefersTheRestToTheNextRun) {
    EXPECT_EQ(Run("echo now;wait;echo later\n"), "now \n");
    // wait ends the run but leaves the remaining text in the buffer, without the wait itself,
    // ready for the next Cbuf_Run.
    EXPECT_EQ(Pending(), "echo later\n");
    Cbuf_Run();
    EXPECT_EQ(Output(), "later \n");
}

TEST_F(Cmd, AliasesIgnoreCaseWhenRunButNotWhenRemoved) {
    EXPECT_EQ(Run("alias Foo \"echo x;echo y\"\nfoo\nFOO\n"), "x \ny \nx \ny \n");
    // Removal compares names exactly, so "unalias foo" leaves Foo in place without a message and
    // the following foo still expands.
    EXPECT_EQ(Run("unalias foo\nfoo\n"), "x \ny \n");
    EXPECT_EQ(Run("unalias Foo\nfoo\n"), "Unknown command \"foo\"\n");
}

TEST_F(Cmd, AliasListingAndRemoval) {
    Run("alias one \"echo 1\"\nalias two echo 2\nalias three\n");
    // Unquoted words are joined with blanks into the alias text. That text ends in its own newline
    // and the listing prints one more, hence the empty line after each entry. An alias given no
    // words holds just the newline. The newest alias is listed first.
    EXPECT_EQ(Run("alias\n"),
              "Current alias commands:\nthree : \n\ntwo : echo 2\n\none : echo 1\n\n");
    // removing the newest (first in the list) keeps the others
    Run("unalias three\n");
    EXPECT_EQ(Run("alias\n"), "Current alias commands:\ntwo : echo 2\n\none : echo 1\n\n");
    // Defining an existing name again replaces its text.
    Run("alias one \"echo again\"\n");
    EXPECT_EQ(Run("one\n"), "again \n");
    Run("unaliasall\n");
    EXPECT_EQ(Run("alias\n"), "Current alias commands:\n");
    EXPECT_EQ(Run("unalias\n"), "unalias <name> : delete alias\n");
    // The two lines pin the limit from both sides: a name of 32 characters is refused, one of 31
    // is stored and can be run.
    EXPECT_EQ(Run("alias " + std::string(32, 'n') + " echo\n"), "Alias name is too long\n");
    EXPECT_EQ(Run("alias " + std::string(31, 'n') + " echo ok\n" + std::string(31, 'n') + "\n"), "ok \n");
}

TEST_F(Cmd, SelfExpandingAliasIsStoppedAndTheBufferDropped) {
    Run("alias a a\n");
    // Each expansion of a puts another a in front of "echo after", so the second line can't be
    // reached. When the count of expansions passes its limit, the whole buffer is emptied and that
    // line goes with it.
    Cbuf_AddText("a\necho after\n");
    Cbuf_Run();
    std::string out = Output();
    EXPECT_NE(out.find("Cbuf_Run: more than 10000 aliases and scripts expanded in one frame"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("after"), std::string::npos);
    EXPECT_EQ(cbuf_text.cursize, 0);
    // a loop that doubles itself ends the same way
    Run("alias b \"b;b\"\n");
    EXPECT_NE(Run("b\n").find("expanded in one frame"), std::string::npos);
    // the next frame runs normally again
    EXPECT_EQ(Run("echo fine\n"), "fine \n");
}

TEST_F(Cmd, AliasWithWaitRunsOncePerFrameUntilRedefined) {
    Run("alias tick \"echo t;wait;tick\"\n");
    EXPECT_EQ(Run("tick\n"), "t \n");
    // Twice as many frames as expansions allowed in one frame. A counter that was not started
    // again for each run would stop the alias halfway.
    for (int frame = 0; frame < 2 * CBUF_MAX_EXPANSIONS; frame++) Cbuf_Run();
    std::string out = Output();
    // Output was not read inside the loop, so it holds the prints of every frame: 20000 times the
    // 3 bytes of "t \n".
    EXPECT_EQ(out.size(), 2u * CBUF_MAX_EXPANSIONS * 3);   // one "t \n" per frame, never stopped
    EXPECT_EQ(out.find("expanded"), std::string::npos);
    // Executed directly, not through the buffer. There "tick" is still waiting, and a queued alias
    // line would stand behind it: each frame's expansion goes in front, so the redefinition would
    // not get its turn.
    Cmd_ExecuteLine("alias tick \"echo done\"", CMD_FROM_LOCAL);
    Cbuf_Run();
    EXPECT_EQ(Output(), "done \n");
    // The new text doesn't name tick again, so nothing is left for this run.
    Cbuf_Run();
    EXPECT_EQ(Output(), "");
}

TEST_F(Cmd, LookupOrderCommandsAliasesCvars) {
    static cvar_t thing = {"thing", "5", 0, 0, 0, 0, nullptr};
    Cvar_RegisterVariable(&thing);
    EXPECT_EQ(Run("thing\n"), "\"thing\" is \"5\"\n");
    // The alias now hides the cvar of the same name. Removing it further down uncovers the cvar
    // again, with its value untouched.
    Run("alias thing \"echo alias\"\n");
    EXPECT_EQ(Run("thing\n"), "alias \n");
    EXPECT_EQ(Run("THING\n"), "alias \n");   // aliases ignore case, cvars do not
    Run("unalias thing\n");
    EXPECT_EQ(Run("THING\n"), "Unknown command \"THING\"\n");
    // A cvar's name with an argument sets it without printing, and words after the first argument
    // are ignored. The one line printed comes from the second "thing".
    EXPECT_EQ(Run("thing 7 ignored\nthing\n"), "\"thing\" is \"7\"\n");
}

TEST_F(Cmd, OriginAndNestedLines) {
    Cmd_AddCommand("probe", Probe_f);
    Cmd_AddCommand("nest", Nest_f);
    Run("probe a\n");
    EXPECT_EQ(probe_origin, CMD_FROM_LOCAL);
    // Cmd_ExecuteLine runs the line at once with the given origin, whereas text run from the
    // buffer counts as local, as the check before this shows.
    Cmd_ExecuteLine("probe b", CMD_FROM_CLIENT);
    EXPECT_EQ(probe_origin, CMD_FROM_CLIENT);
    EXPECT_EQ(probe_args, (std::vector<std::string>{"probe", "b"}));

    // a client's line reaches exact command names only, never aliases or cvars
    Run("alias sneaky \"probe from_alias\"\n");
    probe_calls = 0;
    Cmd_ExecuteLine("sneaky", CMD_FROM_CLIENT);
    Cmd_ExecuteLine("PROBE", CMD_FROM_CLIENT);
    // Alias text is queued rather than run on the spot. Without this run a wrongly accepted
    // "sneaky" would still be waiting in the buffer and the count of 0 would prove nothing.
    Cbuf_Run();
    EXPECT_EQ(probe_calls, 0);

    // a handler keeps its arguments and origin across a line it runs itself
    Output();
    Cmd_ExecuteLine("nest outerarg", CMD_FROM_CLIENT);
    // The second "outerarg" is read again after the nested line, whose own argument 1 was "inner".
    // The 0 is CMD_FROM_CLIENT, the origin of the outer line, though the inner one ran as
    // CMD_FROM_LOCAL.
    EXPECT_EQ(Output(), "inner words \nouter outerarg outerarg 0\n");
}

TEST_F(Cmd, BufferOverflowDropsTheNewText) {
    // Leaves 10 bytes free. The size after adding must stay below CBUF_SIZE, so 10 more bytes are
    // refused and 9 are accepted, which brings the buffer to 32767.
    std::string big(CBUF_SIZE - 10, 'x');
    Cbuf_AddText(big.c_str());
    Output();
    Cbuf_AddText("0123456789");   // exactly 32768 would be reached: not below it
    EXPECT_EQ(Output(), "Cbuf_AddText: overflow\n");
    EXPECT_EQ(cbuf_text.cursize, CBUF_SIZE - 10);
    // Prepending keeps the same limit and prints the same message, with the name Cbuf_AddText in
    // it. Refused text is dropped whole, so the buffer stays exactly as it was.
    Cbuf_PrependText("0123456789");
    EXPECT_EQ(Output(), "Cbuf_AddText: overflow\n");
    EXPECT_EQ(Pending(), big);
    Cbuf_PrependText("123456789");
    EXPECT_EQ(Pending(), "123456789" + big);
    // Clears the long row of x, which would otherwise be run as part of the first command below.
    SZ_Empty(&cbuf_text);
    Cbuf_AddText("echo b\n");
    Cbuf_PrependText("echo a\n");
    Cbuf_Run();
    EXPECT_EQ(Output(), "a \nb \n");
}

TEST_F(Cmd, LongLinesAreCutNotOverflowed) {
    Cmd_AddCommand("probe", Probe_f);
    std::string line = "probe " + std::string(3000, 'y') + "\n";
    Run(line);
    ASSERT_EQ(probe_args.size(), 2u);
    // The line is cut to CMD_LINE_SIZE - 1 characters, which leaves room for the closing zero. The
    // 6 more taken off are "probe " in front of the argument.
    EXPECT_EQ(probe_args[1], std::string(CMD_LINE_SIZE - 1 - 6, 'y'));
    // an alias value keeps its newline when cut, so it never joins the next command
    std::string word(500, 'z');
    // The text after the alias name has 1507 characters: "echo", three words of 500 and three
    // blanks. It is handed over directly so that it meets the cut made for alias texts.
    Cmd_ExecuteLine(("alias long echo " + word + " " + word + " " + word).c_str(), CMD_FROM_LOCAL);
    std::string out = Run("long;echo next\n");
    // Guards the substr below: on a short output, size() - 9 would wrap around and substr would
    // throw.
    ASSERT_GT(out.size(), 1000u);
    // These 9 characters are the end of the cut echo and the whole of the next one. Had the cut
    // taken the newline too, "echo next" would have become more arguments of the first echo.
    EXPECT_EQ(out.substr(out.size() - 9), "z \nnext \n");
}

TEST_F(Cmd, StuffCmdsQueuesThePlusCommands) {
    const char *argv[] = {"", "-condebug", "-game", "mod", "+echo", "hi", "+echo", "a-b"};
    COM_SetupArgs(8, argv);
    // A plus command reaches to the next '+' or '-', even inside a word, so "+echo a-b" queues
    // "echo a". Switches and their values, here "-game mod", are passed over.
    EXPECT_EQ(Run("stuffcmds\n"), "hi \na \n");
    // With an argument the command prints its usage and queues nothing.
    EXPECT_EQ(Run("stuffcmds now\n"), "stuffcmds : execute command line parameters\n");
}

TEST_F(Cmd, CmdListAndCompletionHelpers) {
    EXPECT_EQ(Run("cmdlist ech\n"), "   echo\n1 commands beginning with \"ech\"\n");
    std::string all = Run("cmdlist\n");
    // newest first: the console's commands came after the builtins
    EXPECT_LT(all.find("   condump\n"), all.find("   wait\n"));
    EXPECT_LT(all.find("   wait\n"), all.find("   cmdlist\n"));
    EXPECT_NE(all.find(" commands\n"), std::string::npos);

    // Gives the newest command that begins with the text, so the answer depends on the order of
    // registration. The count below changes whenever a command starting with "un" is added or
    // removed.
    EXPECT_STREQ(Cmd_FirstMatch("un"), "unbindall");
    EXPECT_EQ(Cmd_CountMatches("un"), 4);   // unbindall, unbind, unaliasall, unalias
    // Completion compares case exactly, unlike running a typed command. An empty text matches
    // nothing instead of everything.
    EXPECT_EQ(Cmd_CountMatches("UN"), 0);
    EXPECT_EQ(Cmd_CountMatches(""), 0);
    EXPECT_EQ(Cmd_FirstMatch(""), nullptr);
    Run("alias zap echo\nalias zoom echo\n");
    EXPECT_STREQ(Alias_FirstMatch("z"), "zoom");
    EXPECT_EQ(Alias_CountMatches("z"), 2);
}

TEST_F(Cmd, ColumnListingPadsNamesToTwentyAndBreaksRows) {
    vid.width = 320;   // 37 columns
    Run("alias aa echo\nalias ab echo\nalias ac echo\n");
    Alias_ListMatches("a");
    // "ac" padded to 20; counter 20 > 37 - 24 so the row is filled to 37 and restarts
    std::string row1 = "ac" + std::string(18, ' ') + std::string(17, ' ');
    std::string row2 = "ab" + std::string(18, ' ') + std::string(17, ' ');
    std::string row3 = "aa" + std::string(18, ' ') + std::string(17, ' ');
    // No newline stands between the rows: filling each to 37 columns is what breaks them. A name
    // takes 20 and its filling 17, and the listing ends with two newlines.
    EXPECT_EQ(Output(), row1 + row2 + row3 + "\n\n");
}

TEST_F(Cmd, RegistrationRules) {
    Cmd_AddCommand("probe", Probe_f);
    Cmd_AddCommand("probe", Probe_f);
    // Just one message, so the first registration was silent and the second was refused.
    EXPECT_EQ(Output(), "Cmd_AddCommand: probe already defined\n");
    Cmd_AddCommand("Probe", Probe_f);   // exact names: another command
    EXPECT_EQ(Output(), "");
    EXPECT_TRUE(Cmd_Defined("Probe"));
    EXPECT_FALSE(Cmd_Defined("PROBE"));

    static cvar_t var = {"somevar", "1", 0, 0, 0, 0, nullptr};
    Cvar_RegisterVariable(&var);
    // Commands and cvars share one set of names, and whichever is registered first keeps the name.
    Cmd_AddCommand("somevar", Probe_f);
    EXPECT_EQ(Output(), "Cmd_AddCommand: somevar already defined as a var\n");

    // Once the host is ready, adding a command is a fatal error, seen here as a thrown
    // core_fatal_t. The flag is put back to 0, so the null check after it throws for its own
    // reason.
    host_ready = 1;
    EXPECT_THROW(Cmd_AddCommand("late", Probe_f), core_fatal_t);
    host_ready = 0;
    EXPECT_THROW(Cmd_CheckParm(nullptr), core_fatal_t);
}

TEST_F(Cmd, CheckParmIgnoresCase) {
    Cmd_TokenizeLine("map e1m1 -FAST x");
    EXPECT_EQ(Cmd_CheckParm("-fast"), 2);
    // Argument 0 is the command itself and is not searched, so 0 can safely mean "not found".
    EXPECT_EQ(Cmd_CheckParm("map"), 0);   // arguments from 1 on
    EXPECT_EQ(Cmd_CheckParm("y"), 0);
    EXPECT_STREQ(Cmd_ArgTail(), "e1m1 -FAST x");
    // Asking past either end gives an empty string, not null, so handlers may read an argument
    // before checking the count.
    EXPECT_STREQ(Cmd_ArgAt(4), "");
    EXPECT_STREQ(Cmd_ArgAt(-1), "");
}

TEST_F(Cmd, ForwardingToTheServer) {
    EXPECT_EQ(Run("cmd kill\n"), "Can't \"cmd\", not connected\n");

    // Builds a connection by hand: the state that lets text be forwarded, and a message buffer to
    // catch it, with no server involved.
    cl_conn.state = ca_connected;
    cl_conn.message.data = cl_conn.message_buf;
    cl_conn.message.maxsize = sizeof(cl_conn.message_buf);
    struct {
        const char *line;
        std::string wire;
    } cases[] = {
        {"cmd kill\n", std::string("\x04kill\0", 6)},
        {"cmd say hello there\n", std::string("\x04say hello there\0", 17)},
        {"cmd\n", std::string("\x04\n\0", 3)},
    };
    for (const auto &c : cases) {
        // Messages are appended, so each case must start from an empty buffer to be compared
        // alone.
        SZ_Empty(&cl_conn.message);
        Run(c.line);
        EXPECT_EQ(std::string((char *)cl_conn.message.data, cl_conn.message.cursize), c.wire) << c.line;
    }
    SZ_Empty(&cl_conn.message);
    // Any command other than "cmd" is sent with its name in front. With no arguments, a blank and
    // a newline follow the name.
    Cmd_TokenizeLine("pause");
    Cmd_SendToServer();
    EXPECT_EQ(std::string((char *)cl_conn.message.data, cl_conn.message.cursize), std::string("\x04pause \n\0", 9));
    // During demo playback the line is dropped even though the state still says connected.
    cl_conn.demoplayback = 1;
    SZ_Empty(&cl_conn.message);
    Run("cmd kill\n");
    EXPECT_EQ(cl_conn.message.cursize, 0);
}

TEST_F(Cmd, ExecAndMenuArgumentsAndPaths) {
    EXPECT_EQ(Run("exec\n"), "exec <filename> : execute a script file\n1 ,exec <>\n");
    // The number is the count of arguments with the command itself, 3 for "exec a b", and the name
    // in brackets is argument 1. Exactly one file name is accepted.
    EXPECT_EQ(Run("exec a b\n"), "exec <filename> : execute a script file\n3 ,exec <a>\n");
    EXPECT_EQ(Run("exec nosuch.cfg\n"), "couldn't exec nosuch.cfg\n");
    for (const char *bad : {"../secret.cfg", "/etc/passwd", "a/../../b.cfg"}) {
        EXPECT_EQ(Run(std::string("exec ") + bad + "\n"),
                  std::string("Can't exec ") + bad + ": absolute paths and \"..\" are not allowed\n");
    }
    EXPECT_EQ(Run("menu\n"),
              "menu <filename> : execute a menu file\n Will automatically append .menu.txt as extension\n");
    // A missing menu file is silent unless developer is on. The message then shows the name with
    // its extension already added.
    EXPECT_EQ(Run("menu nosuch\n"), "");
    developer.value = 1;
    EXPECT_EQ(Run("menu nosuch\n"), "couldn't exec nosuch.menu.txt\n");
    EXPECT_EQ(Run("menu ../up\n"), "Can't exec ../up.menu.txt: absolute paths and \"..\" are not allowed\n");
}

}   // namespace

// ---- the real binary: a dedicated console that runs scripts ----

namespace {

// Prepares kv1/gfx.wad and the options of one dedicated run. The options hold a pointer to the
// tree, so the tree must outlive them.
RunOptions DedicatedRun(const GameTree &tree, std::vector<std::string> args, const std::string &typed) {
    tree.Write("kv1/gfx.wad", Kit_GfxWadBytes());
    RunOptions run;
    run.tree = &tree;
    run.args = {"-dedicated"};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.stdin_text = typed;
    run.stdin_mode = StdinMode::Open;
    run.timeout_seconds = 20;
    return run;
}

// Returns the first place where the text occurs, so that callers can compare positions. It uses
// EXPECT because a gtest ASSERT can't be used in a function that returns a value. A missing text
// gives npos and prints the whole output.
size_t Find(const std::string &out, const std::string &text) {
    size_t at = out.find(text);
    EXPECT_NE(at, std::string::npos) << "missing: " << text << "\n" << out;
    return at;
}

TEST(CmdRun, DedicatedConsoleRunsScriptsAndQuits) {
    GameTree tree;
    // stuffcmds comes before exec in zerak.rc, so "hello" from the command line is printed ahead
    // of the script.
    Kit_WritePak(tree.Path("kv1/pak0.pak"),
                 {{"zerak.rc", "stuffcmds\nexec start.cfg\n"}, {"start.cfg", "echo from script;wait;echo later\n"}});
    RunOptions run = DedicatedRun(tree, {"+echo", "hello"},
                                  "path\n"
                                  "alias greet \"echo hi;echo there\"\n"
                                  "alias\n"
                                  "greet\n"
                                  "Greet\n"
                                  "cvarlist\n"
                                  "exec ../outside.cfg\n"
                                  "alias loop loop\nloop\n"
                                  "echo dropped with the loop\n");
    // the loop drops what was queued with it; later lines run again
    run.steps = {{"expanded in one frame", 0.1, "condump\nquit\n"}};
    RunResult r = RunEngine(run);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string pak = tree.Path("kv1/pak0.pak");
    size_t added = Find(r.out, "Added packfile " + pak + " (2 files)\n");
    size_t init = Find(r.out, "========Zerak Initialized=========\n");
    size_t hello = Find(r.out, "hello \n");
    size_t script = Find(r.out, "from script \n");
    size_t later = Find(r.out, "later \n");
    // The pack stands before its directory in the search path, so packed files win over loose
    // ones.
    size_t path = Find(r.out, "Current search path:\n" + pak + " (2 files)\n" + tree.Path("kv1") + "\n");
    size_t aliases = Find(r.out, "Current alias commands:\ngreet : echo hi;echo there\n\n");
    size_t greet = Find(r.out, "hi \nthere \nhi \nthere \n");
    Find(r.out, "Unknown command \"cvarlist\"\n");   // the client registers it
    Find(r.out, "Can't exec ../outside.cfg: absolute paths and \"..\" are not allowed\n");
    Find(r.out, "Cbuf_Run: more than 10000 aliases and scripts expanded in one frame");
    Find(r.out, "Dumped console text to " + tree.Path("kv1") + "/condump.txt.\n");
    // From here on the order is checked: startup, command line, script, the part after its wait,
    // then the typed commands.
    EXPECT_LT(added, init);
    EXPECT_LT(init, hello);
    EXPECT_LT(hello, script);
    EXPECT_LT(script, later);
    EXPECT_LT(later, path);
    EXPECT_LT(path, aliases);
    EXPECT_LT(aliases, greet);
    // The blank before the newline marks what echo would have printed, and sets it apart from the
    // line as it was typed.
    EXPECT_EQ(r.out.find("dropped with the loop \n"), std::string::npos);
    // a dedicated server keeps no console ring: the dump is empty
    EXPECT_TRUE(tree.Exists("kv1/condump.txt"));
    EXPECT_EQ(tree.Read("kv1/condump.txt"), "");
    EXPECT_FALSE(tree.Exists("kv1/config.cfg"));
}

TEST(CmdRun, CondebugLogsEveryPrint) {
    GameTree tree;
    RunResult r = RunEngine(DedicatedRun(tree, {"-condebug"}, "echo logged\nquit\n"));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    std::string log = tree.Read("kv1/zconsole.log");
    EXPECT_NE(log.find("Console initialized.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("logged \n"), std::string::npos) << log;
    // lines only the system console gets are not in it
    EXPECT_EQ(log.find("========Zerak Initialized"), std::string::npos) << log;
    // The second log is created by the run but gets none of these prints.
    EXPECT_TRUE(tree.Exists("kv1/morvasen.debug.log"));
    EXPECT_EQ(tree.Read("kv1/morvasen.debug.log"), "");
}

// Links planted at the names of the dump and the logs lead outside the game: none is
// written through; the dump replaces its link, the logs are not written.
TEST(CmdRun, WritesNeverFollowALinkOutOfTheGame) {
    GameTree tree;
    const char *names[] = {"condump.txt", "morvasen.debug.log", "zconsole.log"};
    // The targets lie beside kv1, inside the temporary tree. Each holds "keep", so a write through
    // its link would show.
    for (const char *name : names) {
        tree.Write(std::string("elsewhere/") + name, "keep");
        std::filesystem::create_symlink(tree.Path(std::string("elsewhere/") + name), tree.Path(std::string("kv1/") + name));
    }
    RunResult r = RunEngine(DedicatedRun(tree, {"-condebug"}, "echo logged\ncondump\nquit\n"));
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    Find(r.out, "Dumped console text to " + tree.Path("kv1") + "/condump.txt.\n");
    for (const char *name : names) EXPECT_EQ(tree.Read(std::string("elsewhere/") + name), "keep") << name;
    // The dump has become a file of its own, while both logs still are the planted links. The exit
    // code of 0 above shows that doing without the logs doesn't stop the engine.
    EXPECT_FALSE(std::filesystem::is_symlink(tree.Path("kv1/condump.txt")));
    EXPECT_TRUE(std::filesystem::is_symlink(tree.Path("kv1/zconsole.log")));
    EXPECT_TRUE(std::filesystem::is_symlink(tree.Path("kv1/morvasen.debug.log")));
}

}   // namespace

// ---- scripts from the game tree ----

namespace {

// Works on real files: dir is the directory that the search paths of these tests read from.
class CmdFiles : public CoreTest {};

TEST_F(CmdFiles, ExecRunsScriptsBeforeWhatWasPending) {
    WriteFile(dir + "/start.cfg", "echo one\r\necho two;wait;echo three\n");
    // The script is put in front of "echo after", so its wait holds that line back too. The first
    // run prints one and two, the second three and after. The "\r" counts as a blank and leaves no
    // trace.
    Cbuf_AddText("exec start.cfg\necho after\n");
    Cbuf_Run();
    EXPECT_EQ(Output(), "one \ntwo \n");
    Cbuf_Run();
    EXPECT_EQ(Output(), "three \nafter \n");

    // from a pack, found before the loose files of its directory
    Kit_WritePak(dir + "/pak0.pak", {{"start.cfg", "echo packed\n"}, {"m.menu.txt", "echo menu page\n"}});
    // The search paths are built again, since the pack was written after the fixture had set them
    // up.
    COM_InitSearchPaths();
    EXPECT_EQ(Run("exec start.cfg\n"), "packed \n");

    // "menu" appends its extension and sets the overlay menu's mode first
    static cvar_t menu_mode = {"menu_mode", "0", 0, 0, 0, 0, nullptr};
    // Registered here so that "menu" has a cvar to set. The struct itself takes the new value,
    // which is why it is static and can be read directly below.
    Cvar_RegisterVariable(&menu_mode);
    EXPECT_EQ(Run("menu m\n"), "menu page \n");
    EXPECT_STREQ(menu_mode.string, "1");
}

TEST_F(CmdFiles, OversizedAndSelfRunningScripts) {
    // a script that can't fit the buffer is refused whole, unread
    WriteFile(dir + "/big.cfg", std::string(CBUF_SIZE, ' ') + "echo never\n");
    Cbuf_AddText("exec big.cfg\necho kept\n");
    Cbuf_Run();
    // 32768 blanks and the 11 bytes of "echo never\n" make 32779. The refusal costs just the exec
    // line, and what was queued after it still runs.
    EXPECT_EQ(Output(), "Can't exec big.cfg: 32779 bytes is more than the command buffer holds\nkept \n");

    // a script that runs itself is stopped like an alias loop
    WriteFile(dir + "/self.cfg", "exec self.cfg\n");
    std::string out = Run("exec self.cfg\necho lost\n");
    EXPECT_NE(out.find("expanded in one frame"), std::string::npos);
    EXPECT_EQ(out.find("lost"), std::string::npos);
    EXPECT_EQ(Run("echo next frame\n"), "next frame \n");
}

}   // namespace
