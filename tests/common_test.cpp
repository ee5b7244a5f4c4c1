// The shared helpers: number parsing, compares, names and paths, the command line,
// format buffers, the tokenizer, links, CRC-16 and the random generator.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"

namespace {

// Reading starts at the first character: a leading blank or '+' gives 0, and reading stops at the
// first character that doesn't belong. Values wrap at 32 bits: 99999999999 less 23 times
// 4294967296 is 1215752191.
TEST(Numbers, ToInt) {
    struct {
        const char *text;
        int value;
    } cases[] = {
        {"12", 12}, {"-12", -12}, {"12abc", 12}, {" 5", 0}, {"", 0}, {"abc", 0},
        {"-0x1F", -31}, {"0x1f", 31}, {"0XfF", 255}, {"0x", 0}, {"0xffffffff", -1},
        {"'A", 65}, {"-'A", -65}, {"'\xe9", -23},   // the character as a signed byte
        {"1.9", 1}, {"+5", 0},
        {"99999999999", 1215752191},                // long digit strings wrap, never trap
        {"-2147483648", INT_MIN},
    };
    for (auto &c : cases) EXPECT_EQ(Str_ToInt(c.text), c.value) << '"' << c.text << '"';
}

// Unlike ToInt this skips leading blanks. Digits are gathered across points and the last point
// sets the decimals: "12.34.5" is 12345 with one decimal, 1234.5. Exponents are not read, so "1e3"
// is 1. "2147.483648" without its point is 2147483648, one more than an int holds, so the digits
// can't be gathered in one.
TEST(Numbers, ToFloat) {
    struct {
        const char *text;
        double value;
    } cases[] = {
        {"1.5", 1.5}, {" -2.50", -2.5}, {"\t\n 3", 3}, {"\xe9" "7", 7},   // bytes 128-255 are blanks
        {"0x10", 16}, {"-0x10", -16}, {"'A", 65},
        {"12.34.5", 1234.5}, {"1e3", 1}, {".5", 0.5}, {"5.", 5}, {"-.25", -0.25},
        {"", 0}, {"x1", 0}, {"007", 7}, {"0.000", 0},
        {"4000.000000", 4000}, {"2147.483648", 2147.483648}, {"123456789.000000", 123456789},
        {"99999999999999999999", 1e20},
    };
    for (auto &c : cases) EXPECT_EQ(Str_ToFloat(c.text), c.value) << '"' << c.text << '"';
}

TEST(Numbers, EveryFloatTextReadsBack) {
    // cvars store numbers as "%f" texts: reading one must give back the float it came from
    const float values[] = {0.1f, -3.14159f, 2147.48364f, 4000.0f, 65536.5f, 123456792.0f,
                            1e10f, -1e30f, FLT_MAX, 1e-3f, 0.75f, 16777217.0f};
    // The yardstick is strtod on the same text, not v itself, because six decimals may not carry
    // every bit of a small float. Both sides are narrowed to float, so a difference in the last
    // bits of the double doesn't count.
    for (float v : values) {
        char text[128];
        snprintf(text, sizeof(text), "%f", v);
        EXPECT_EQ((float)Str_ToFloat(text), (float)strtod(text, nullptr)) << text;
    }
    char text[64];
    // This value is a whole number that a float holds exactly, so here the text can be checked
    // against the float itself.
    snprintf(text, sizeof(text), "%f", 123456792.0f);
    EXPECT_EQ((float)Str_ToFloat(text), 123456792.0f);
}

// Fractions are cut toward zero and NaN becomes 0. The limits must be tested before the
// conversion, because in C++ casting a double that doesn't fit an int is undefined.
TEST(Numbers, FloatToIntClampsWhatDoesNotFit) {
    struct {
        double in;
        int32_t out;
    } cases[] = {{2.9, 2}, {-2.9, -2}, {NAN, 0}, {1e20, INT32_MAX}, {-1e20, INT32_MIN},
                 {INFINITY, INT32_MAX}, {2147483647.5, INT32_MAX}, {-2147483648.0, INT32_MIN}};
    for (auto c : cases) EXPECT_EQ(COM_FloatToInt(c.in), c.out) << c.in;
}

// Unlike strcmp these say just equal or not: both "abc" against "abd" and the reverse give -1.
// They can't be used to sort.
TEST(Strings, ComparesAnswerZeroOrMinusOne) {
    EXPECT_EQ(Str_Compare("abc", "abc"), 0);
    EXPECT_EQ(Str_Compare("abc", "abd"), -1);
    EXPECT_EQ(Str_Compare("abd", "abc"), -1);
    EXPECT_EQ(Str_Compare("ab", "abc"), -1);
    EXPECT_EQ(Str_CompareN("abcx", "abcy", 3), 0);
    EXPECT_EQ(Str_CompareN("abcx", "abcy", 4), -1);
    EXPECT_EQ(Str_CompareN("ab", "ab", 10), 0);   // stops at the shared zero
    EXPECT_EQ(Str_CompareN("x", "y", 0), 0);
    EXPECT_EQ(Str_CompareNoCase("HeLLo", "hello"), 0);
    EXPECT_EQ(Str_CompareNoCase("b", "a"), -1);
    // '[' and '{' lie 32 apart, just as 'A' and 'a' do, so folding by that bit alone would call
    // them equal. The bytes 0xe9 and 0xc9 on the next line are the same trap above 127.
    EXPECT_EQ(Str_CompareNoCase("[", "{"), -1);   // only letters fold
    EXPECT_EQ(Str_CompareNoCase("\xe9", "\xc9"), -1);
    // The first 8 characters, "maps/e1m", agree once folded. The difference comes at the ninth.
    EXPECT_EQ(Str_CompareNoCaseN("MAPS/e1m1", "maps/E1M2", 8), 0);
    EXPECT_EQ(Mem_Compare("abcd", "abce", 3), 0);
    EXPECT_EQ(Mem_Compare("abcd", "abce", 4), -1);
}

TEST(Strings, CopiesAndSearches) {
    char buf[16];
    // A known filling, so that bytes the copy must leave alone can be recognised.
    memset(buf, '#', sizeof(buf));
    Str_CopyN(buf, "abcdef", 3);   // n copied: no zero written
    EXPECT_EQ(std::string(buf, 4), "abc#");
    // The source ends before 5 characters are copied, so this time its zero is written as well.
    Str_CopyN(buf, "ab", 5);
    EXPECT_STREQ(buf, "ab");

    // The size counts the closing zero: 15 of the 20 characters fit into 16 bytes, and a size of 1
    // leaves room for the zero alone.
    Str_CopyBounded(buf, "0123456789abcdefghij", sizeof(buf));
    EXPECT_STREQ(buf, "0123456789abcde");
    Str_CopyBounded(buf, "xy", 1);
    EXPECT_STREQ(buf, "");

    Str_Copy(buf, "a/b");
    Str_Append(buf, "/c");
    EXPECT_STREQ(buf, "a/b/c");
    EXPECT_EQ(Str_Length(buf), 5);
    EXPECT_EQ(Str_FindLast(buf, '/'), buf + 3);
    EXPECT_EQ(Str_FindLast(buf, 'z'), nullptr);

    const byte bytes[] = {1, 2, 3, 2};
    EXPECT_EQ(COM_FindByte(bytes, 4, 2), 1);
    EXPECT_EQ(COM_FindByte(bytes, 4, 9), -1);
    // 258 is 0x102, and its low byte 2 is found at index 1.
    EXPECT_EQ(COM_FindByte(bytes, 4, 258), 1);   // compared as a byte
}

// The three helpers look for different points. The extension begins after the first point of the
// whole path, even one in a directory, and is cut to 7 characters: "a.b/c.d" gives "b/c.d". The
// base name runs from the last slash to the last point, and is "?model?" when there is no point or
// nothing before it. Dropping the extension cuts at the first point.
TEST(Paths, NamesAndExtensions) {
    char out[64];
    struct {
        const char *path, *ext, *base, *dropped;
    } cases[] = {
        {"maps/e1.m1.bsp", "m1.bsp", "e1.m1", "maps/e1"},
        {"progs/player.mdl", "mdl", "player", "progs/player"},
        {"player", "", "?model?", "player"},
        {"progs/.mdl", "mdl", "?model?", "progs/"},
        {"a.b/c.d", "b/c.d", "c", "a"},
        {"x.abcdefghij", "abcdefg", "x", "x"},
        {"sound/misc/null.wav", "wav", "null", "sound/misc/null"},
    };
    for (auto &c : cases) {
        EXPECT_STREQ(COM_ExtensionOf(c.path), c.ext) << c.path;
        COM_BaseNameOf(c.path, out);
        EXPECT_STREQ(out, c.base) << c.path;
        COM_DropExtension(c.path, out);
        EXPECT_STREQ(out, c.dropped) << c.path;
    }

    // The search for a point goes back from the end and stops at a slash, so the point in
    // "my.dir/start" doesn't count as an extension.
    struct {
        const char *path, *result;
    } defaults[] = {
        {"maps/start", "maps/start.bsp"}, {"maps/start.bsp", "maps/start.bsp"},
        {"my.dir/start", "my.dir/start.bsp"}, {".x", ".x.bsp"},   // the first character is not looked at
        {"a.b", "a.b"}, {"", ".bsp"},
    };
    for (auto &d : defaults) {
        // The extension is added in place, so each name is copied into a buffer with room to grow.
        Str_Copy(out, d.path);
        COM_AddDefaultExtension(out, ".bsp");
        EXPECT_STREQ(out, d.result) << d.path;
    }

    EXPECT_STREQ(COM_PathTail("a/b/c.txt"), "c.txt");
    EXPECT_STREQ(COM_PathTail("c.txt"), "c.txt");
    EXPECT_STREQ(COM_PathTail("dir/"), "");
}

// A name is refused for a leading slash, a backslash, a colon or two points in a row anywhere, so
// even "a..b" fails. An empty name passes, a null one doesn't.
TEST(Paths, SafePaths) {
    struct {
        const char *name;
        bool safe;
    } cases[] = {
        {"maps/e1m1.bsp", true}, {"config.cfg", true}, {"a/b.c/d", true}, {"", true},
        {"/etc/passwd", false}, {"../config.cfg", false}, {"maps/../../x", false},
        {"maps/..", false}, {"..", false}, {"a..b", false}, {"maps\\e1m1.bsp", false},
        {"\\x", false}, {"c:x", false}, {"C:/x", false}, {nullptr, false},
    };
    // The message swaps in a text for the null name, because a null char pointer must not be
    // streamed.
    for (auto &c : cases) EXPECT_EQ(COM_IsSafePath(c.name), c.safe) << (c.name ? c.name : "(none)");
}

TEST(CommandLine, JoinsListsAndFindsSwitches) {
    const char *args[] = {"", "-game", "mod", "-zone", "-GAME", "-calvorin"};
    COM_SetupArgs(6, args);
    // A blank follows each entry, and the empty entry 0 supplies the one in front.
    EXPECT_STREQ(arg_joined, " -game mod -zone -GAME -calvorin ");
    EXPECT_EQ(arg_count, 6);
    EXPECT_EQ(COM_ArgIndex("-game"), 1);
    EXPECT_EQ(COM_ArgIndex("-GAME"), 4);   // exact case
    EXPECT_EQ(COM_ArgIndex("-gam"), 0);
    EXPECT_EQ(COM_ArgIndex(""), 0);        // entry 0 is never found
    // "-calvorin" is the last entry, 5, and entry 6 holds a single blank. A switch whose value was
    // left out thus reads a blank rather than stray memory.
    EXPECT_STREQ(arg_list[COM_ArgIndex("-calvorin") + 1], " ");   // value past the end
    EXPECT_EQ(game_calvorin, 1);
    EXPECT_EQ(game_pelth, 0);
    EXPECT_EQ(game_standard, 0);

    const char *plain[] = {"", "-pelth"};
    COM_SetupArgs(2, plain);
    EXPECT_EQ(game_pelth, 1);
    EXPECT_EQ(game_calvorin, 0);
    EXPECT_EQ(game_standard, 0);
    // The count of 1 hides "-pelth", so the game flags fall back to standard. They are worked out
    // anew at each call, not added to the earlier ones.
    COM_SetupArgs(1, plain);
    EXPECT_EQ(game_standard, 1);
    EXPECT_STREQ(arg_joined, " ");
}

TEST(CommandLine, SafeAddsSevenSwitchesAfterTheJoin) {
    std::vector<std::string> words;
    std::vector<const char *> args = {""};
    for (int i = 1; i < 60; i++) words.push_back("-arg" + std::to_string(i));
    // words[48] becomes argument 49, because the empty entry 0 comes first. That is the last of
    // the 50 kept, so "-safe" still counts while "-arg50" is dropped. The seven switches then fill
    // entries 50 to 56.
    words[48] = "-safe";
    // The pointers are taken in a second loop, once words has stopped growing. While it grows it
    // may move its strings, and earlier pointers would dangle.
    for (auto &w : words) args.push_back(w.c_str());
    COM_SetupArgs((int)args.size(), args.data());

    EXPECT_EQ(arg_count, 57);   // 50 kept, 7 added
    EXPECT_EQ(COM_ArgIndex("-arg50"), 0);
    EXPECT_EQ(COM_ArgIndex("-stdvid"), 50);
    EXPECT_EQ(COM_ArgIndex("-dibonly"), 56);
    EXPECT_STREQ(arg_list[57], " ");
    EXPECT_EQ(strlen(arg_joined), 255u);   // cut, and without the added switches
    EXPECT_EQ(strstr(arg_joined, "-nolan"), nullptr);
    EXPECT_EQ(strncmp(arg_joined, " -arg1 -arg2 ", 13), 0);
}

// Text from COM_TempFormat lasts for seven further calls. A caller who needs it longer must copy
// it.
TEST(Formatting, TempFormatRotatesEightBuffersAndCuts) {
    const char *first = COM_TempFormat("%d", 1);
    std::vector<const char *> next;
    for (int i = 2; i <= 8; i++) next.push_back(COM_TempFormat("%d", i));
    EXPECT_STREQ(first, "1");   // still valid after seven more calls
    for (int i = 0; i < 7; i++) EXPECT_STREQ(next[i], std::to_string(i + 2).c_str());
    EXPECT_EQ(COM_TempFormat("x"), first);   // the ninth reuses the first

    std::string longtext(3000, 'a');
    const char *cut = COM_TempFormat("%s", longtext.c_str());
    // Each buffer holds 1024 bytes, the last of them for the closing zero.
    EXPECT_EQ(strlen(cut), 1023u);
}

// Collects tokens until the tokenizer returns null, which also leaves token_text empty. The loop
// must test the pointer and not the text, since a quoted "" is a real token with no characters.
std::vector<std::string> Tokens(const char *text) {
    std::vector<std::string> out;
    while ((text = COM_NextToken(text))) out.push_back(token_text);
    EXPECT_STREQ(token_text, "");
    return out;
}

// "//" starts a comment just where a token could begin, so "a//b" stays one word, and a double
// quote inside a word is an ordinary character. Braces, parentheses, single quotes and colons are
// tokens of their own unless they stand in double quotes.
TEST(Tokenizer, SplitsAsTheEngineReadsItsTexts) {
    using V = std::vector<std::string>;
    struct {
        const char *text;
        V tokens;
    } cases[] = {
        {"{ \"a b\" } : x // comment", {"{", "a b", "}", ":", "x"}},
        {"abc\"def", {"abc\"def"}},
        {"a//b c //d\ne", {"a//b", "c", "e"}},
        {"(x)'y':z", {"(", "x", ")", "'", "y", "'", ":", "z"}},
        {"\"unterminated", {"unterminated"}},
        {"\"\" x", {"", "x"}},
        {"a\xe9" "b", {"a", "b"}},           // bytes 128-255 are blanks
        {"  \r\n\t", {}},
        {"// only a comment", {}},
        {"\"a\"b", {"a", "b"}},
        {"key \"value with {braces}\"", {"key", "value with {braces}"}},
    };
    for (auto &c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;

    EXPECT_EQ(COM_NextToken(nullptr), nullptr);
    const char *text = "\"abc";
    // The place returned is the closing zero. Stepping over a quote that isn't there would send
    // the next call past the end of the text.
    EXPECT_EQ(COM_NextToken(text), text + 4);   // an open quote ends at the end itself
    text = "word rest";
    // After a word the place returned is the character that ended it, here the blank.
    EXPECT_EQ(COM_NextToken(text), text + 4);
}

TEST(Tokenizer, LongTokensAreCutButConsumedWhole) {
    for (bool quoted : {false, true}) {
        std::string word(3000, 'w');
        std::string text = (quoted ? "\"" + word + "\"" : word) + " next";
        const char *rest = COM_NextToken(text.c_str());
        // The text kept is cut to 1023 characters but reading goes on to the token's end.
        // Otherwise the next call would return the remaining 1977 as another token.
        EXPECT_EQ(strlen(token_text), 1023u);
        rest = COM_NextToken(rest);
        EXPECT_STREQ(token_text, "next");
        EXPECT_NE(rest, nullptr);
    }
}

// The list is a ring through its head, so an empty one points at itself and inserting before the
// head means appending. a then b go to the end and c to the front, giving c, a, b.
TEST(Links, InsertAndUnlink) {
    link_t head, a, b, c;
    Link_Init(&head);
    EXPECT_EQ(head.next, &head);
    Link_InsertBefore(&a, &head);   // at the end
    Link_InsertBefore(&b, &head);
    Link_InsertAfter(&c, &head);    // at the front
    std::vector<link_t *> order;
    for (link_t *l = head.next; l != &head; l = l->next) {
        order.push_back(l);
        // Checks the backward links too, which a walk along next alone would not show to be
        // broken.
        EXPECT_EQ(l->next->prev, l);
    }
    EXPECT_EQ(order, (std::vector<link_t *>{&c, &a, &b}));
    Link_Unlink(&a);
    EXPECT_EQ(c.next, &b);
    EXPECT_EQ(b.prev, &c);
    // So a loop may unlink the node it stands on and still step on from it.
    EXPECT_EQ(a.next, &b);   // the node's own links are left as they were
}

TEST(Crc16, CcittFalse) {
    const byte *check = (const byte *)"123456789";
    EXPECT_EQ(CRC16_OfBlock(check, 9), 0x29B1);
    // No bytes leave the starting value as it was.
    EXPECT_EQ(CRC16_OfBlock(check, 0), 0xFFFF);
    uint16_t crc;
    // Feeding four single bytes and then a block of five must agree with the nine at once, so
    // callers may split their data as they like.
    CRC16_Start(&crc);
    for (int i = 0; i < 4; i++) CRC16_Feed(&crc, check[i]);
    CRC16_FeedBlock(&crc, check + 4, 5);
    EXPECT_EQ(CRC16_Finish(crc), 0x29B1);
    const byte zeros[4] = {};
    // Because the start value isn't 0, zero bytes still change the sum. From 0 they would leave it
    // at 0, whatever their number.
    EXPECT_EQ(CRC16_OfBlock(zeros, 4), 0x84C0);
}

TEST(Random, TheEngineSequence) {
    // state = state * 214013 + 2531011, value = bits 16-30, first state 1
    const int first[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    // Relies on the state that the program starts with, so no other test in the same process may
    // draw or seed before this one. The first step is 1 * 214013 + 2531011 = 2745024, and shifted
    // right by 16 bits that is 41.
    for (int v : first) EXPECT_EQ(COM_Random(), v);
    COM_SeedRandom(1);
    EXPECT_EQ(COM_Random(), 41);
    // A fixed seed makes the long run the same each time. The values have 15 bits, so 400000 draws
    // meet each of the 32768 about twelve times and both ends can be expected to turn up.
    COM_SeedRandom(12345);
    int lo = COM_RAND_MAX, hi = 0;
    for (int i = 0; i < 400000; i++) {
        int v = COM_Random();
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        float f = COM_RandomFloat();
        ASSERT_TRUE(f >= 0.0f && f <= 1.0f);
    }
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, COM_RAND_MAX);
}

TEST(Bytes, LittleEndianReaders) {
    const byte p[] = {0x00, 0x00, 0x80, 0xbf, 0xfe, 0xff};
    // The lowest byte comes first: 00 00 80 bf reads as 0xbf800000, the bits of -1.0f. The last
    // two bytes are 0xfffe, which is 65534 unsigned and -2 signed.
    EXPECT_EQ(LE_Float(p), -1.0f);
    EXPECT_EQ(LE_Long(p), (int32_t)0xbf800000u);
    EXPECT_EQ(LE_Short(p + 4), -2);
    EXPECT_EQ(LE_UShort(p + 4), 0xfffe);
}

// A span fits when offset + count * record is at most size and none of the four is negative: 2 + 2
// * 4 = 10 fits in 10, 3 + 2 * 4 = 11 doesn't. The last rows need care: INT64_MAX / 2 * 2 is
// INT64_MAX - 1, so offset 1 just fits and offset 2 would overflow the sum. The check must hold
// without relying on a sum or product that wrapped.
TEST(Bytes, SpanFitsRefusesWhatLiesOutsideOrOverflows) {
    constexpr int64_t MAX32 = INT32_MAX;
    struct {
        int64_t offset, count, record, size;
        bool fits;
    } cases[] = {
        {0, 0, 4, 0, true},              // nothing at the start of nothing
        {10, 0, 4, 10, true},            // nothing at the very end
        {11, 0, 4, 10, false},           // nothing, but past the end
        {0, 5, 0, 0, true},              // records of no size take no room
        {2, 2, 4, 10, true},             // ends exactly at the end
        {3, 2, 4, 10, false},            // one byte past
        {-1, 1, 1, 10, false},
        {0, -1, 4, 10, false},
        {0, 1, -4, 10, false},
        {0, 1, 1, -1, false},
        {MAX32 - 4, 1, 4, MAX32, true},  // offsets near the 32-bit limit
        {MAX32 - 3, 1, 4, MAX32, false},
        {MAX32, 1, MAX32, MAX32, false},
        {0, MAX32, MAX32, MAX32, false},            // the product passes 32 bits
        {0, INT64_MAX, INT64_MAX, INT64_MAX, false},  // and would pass 64
        {1, INT64_MAX / 2, 2, INT64_MAX, true},
        {2, INT64_MAX / 2, 2, INT64_MAX, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.fits, COM_SpanFits(c.offset, c.count, c.record, c.size))
            << c.offset << " + " << c.count << " x " << c.record << " in " << c.size;
}

}  // namespace
