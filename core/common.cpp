// Common helpers: strings, numbers, paths, tokenizer, command line, CRC-16, random.
// The engine's compares answer 0 or -1 only; callers rely on that, so none may feed a sort.
#include "core/common.h"
#include "core/sizebuf.h"
#include "core/cvar.h"
#include "core/cmd.h"
#include "core/files.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

// Holds the engine's small string, number, path, list and checksum helpers, together with the
// little state some of them share. COM_SetupArgs comes first: it fills arg_list and arg_joined,
// which COM_ArgIndex and COM_Startup then read. COM_NextToken walks a text one token per call,
// leaving the token in the shared token_text and returning where to go on, so a token must be used
// or copied before the next call. Copies without a size leave the room in the destination to the
// caller. The random generator has a single state for all its callers.
int arg_count;
const char *arg_list[MAX_ARG_LIST];
char arg_joined[256];
int game_standard = 1, game_calvorin, game_pelth;
char token_text[MAX_TOKEN];

static cvar_t cmdline = {"cmdline", "0", 0, 1, 0, 0, nullptr};

// arg_list holds exactly 50 arguments, these seven and the end entry, so a longer table needs a
// larger MAX_ARG_LIST.
static const char *const safe_args[] = {"-stdvid", "-nolan", "-nosound", "-nocdaudio",
                                        "-nojoy", "-nomouse", "-dibonly"};
static const char arg_end[] = " ";   // the entry after the last argument: a switch's value reads " "

// ---- command line ----

void COM_SetupArgs(int count, const char **list) {
    if (count < 0 || !list) count = 0;
    if (count > MAX_SYS_ARGS) count = MAX_SYS_ARGS;

    int len = 0;
    constexpr int joined_max = (int)sizeof(arg_joined) - 1;
    for (int i = 0; i < count && len < joined_max; i++) {
        // Each argument is followed by a space, the last one too: "engine" and "-safe" give
        // "engine -safe ". Whatever passes 255 characters is dropped from the joined text but
        // stays in arg_list.
        for (const char *s = list[i] ? list[i] : ""; *s && len < joined_max; s++)
            arg_joined[len++] = *s;
        if (len < joined_max) arg_joined[len++] = ' ';
    }
    arg_joined[len] = 0;

    bool safe = false;
    arg_count = 0;
    for (int i = 0; i < count; i++) {
        // Only the pointer is stored, so the caller's strings must outlive every later search of
        // arg_list.
        arg_list[arg_count++] = list[i] ? list[i] : "";
        if (!strcmp(arg_list[arg_count - 1], "-safe")) safe = true;
    }
    // The extra switches go in after the loop, so they are found by COM_ArgIndex but do not appear
    // in arg_joined.
    if (safe)
        for (const char *s : safe_args) arg_list[arg_count++] = s;
    arg_list[arg_count] = arg_end;

    game_standard = 1;
    game_calvorin = game_pelth = 0;
    if (COM_ArgIndex("-pelth")) {
        game_pelth = 1;
        game_standard = 0;
    }
    if (COM_ArgIndex("-calvorin")) {
        game_calvorin = 1;
        game_standard = 0;
    }
}

// The search starts at 1, so argument 0 never matches and a result of 0 can mean "not found". The
// value of a switch is the entry after the returned index, which is readable even for the last
// argument because of arg_end.
int COM_ArgIndex(const char *name) {
    for (int i = 1; i < arg_count; i++)
        if (arg_list[i] && !strcmp(name, arg_list[i])) return i;
    return 0;
}

void COM_Startup(const char *basedir) {
    (void)basedir;   // the file system takes the base directory from the host parameters
    COM_InstallByteOrder();
    Cvar_RegisterVariable(&cmdline);
    Cmd_AddCommand("path", COM_Path_f);
    COM_InitSearchPaths();
    Cvar_Set("cmdline", arg_joined);
}

// ---- memory and strings ----

void Mem_Fill(void *dest, int fill, size_t count) { memset(dest, fill, count); }

// memmove lets the two ranges overlap.
void Mem_Copy(void *dest, const void *src, size_t count) { memmove(dest, src, count); }

int Mem_Compare(const void *a, const void *b, size_t count) {
    return memcmp(a, b, count) ? -1 : 0;
}

void Str_Copy(char *dest, const char *src) {
    while ((*dest++ = *src++)) {
    }
}

// Writes an end byte only when room is left: "abc" with n = 3 fills three bytes and stays
// unterminated, with n = 4 it is ended. The rest of the destination is not padded.
void Str_CopyN(char *dest, const char *src, int n) {
    while (*src && n > 0) {
        *dest++ = *src++;
        n--;
    }
    if (n > 0) *dest = 0;
}

int Str_Length(const char *text) {
    size_t len = strlen(text);
    return len > INT32_MAX ? INT32_MAX : (int)len;
}

// The loop stops before the end byte, so searching for 0 gives null, unlike strrchr.
char *Str_FindLast(char *text, int c) {
    char *found = nullptr;
    for (; *text; text++)
        if (*text == (char)c) found = text;
    return found;
}

const char *Str_FindLast(const char *text, int c) {
    return Str_FindLast(const_cast<char *>(text), c);
}

void Str_Append(char *dest, const char *src) { Str_Copy(dest + strlen(dest), src); }

int Str_Compare(const char *a, const char *b) {
    for (;;) {
        if (*a != *b) return -1;
        if (!*a) return 0;
        a++;
        b++;
    }
}

// With n zero or negative nothing is compared and the answer is 0, equal.
int Str_CompareN(const char *a, const char *b, int n) {
    for (; n > 0; n--, a++, b++) {
        if (*a != *b) return -1;
        if (!*a) return 0;
    }
    return 0;
}

// Folds only ASCII letters and ignores the locale; other bytes compare as they are.
static inline int Str_FoldUpper(int c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

int Str_CompareNoCaseN(const char *a, const char *b, int n) {
    for (; n > 0; n--, a++, b++) {
        if (Str_FoldUpper((unsigned char)*a) != Str_FoldUpper((unsigned char)*b)) return -1;
        if (!*a) return 0;
    }
    return 0;
}

// The large count stands for "no limit"; strings that agree in their first 99999 bytes count as
// equal.
int Str_CompareNoCase(const char *a, const char *b) { return Str_CompareNoCaseN(a, b, 99999); }

static inline int Str_HexDigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads decimal, 0x hex or a quoted character, each with an optional minus: "-0x10" gives -16 and
// "'A" gives 65. Leading blanks are not skipped, so " 5" gives 0, as does text without digits.
// "4294967297" wraps to 1.
int Str_ToInt(const char *text) {
    // Unsigned accumulation: a long digit string typed or sent by a server wraps instead
    // of overflowing a signed value.
    uint32_t sign = 1;
    if (*text == '-') {
        sign = (uint32_t)-1;
        text++;
    }
    uint32_t value = 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
        for (int d; (d = Str_HexDigit((unsigned char)*text)) >= 0; text++) value = value * 16 + (uint32_t)d;
        return (int)(int32_t)(sign * value);
    }
    if (text[0] == '\'') return (int)(int32_t)(sign * (uint32_t)(int32_t)(signed char)text[1]);
    for (; *text >= '0' && *text <= '9'; text++) value = value * 10 + (uint32_t)(*text - '0');
    return (int)(int32_t)(sign * value);
}

// Skips leading blanks, unlike Str_ToInt, and reads no exponent: "1e5" stops at the 'e' and gives
// 1.
double Str_ToFloat(const char *text) {
    while (*text && ((unsigned char)*text <= 32 || (unsigned char)*text >= 128)) text++;
    double sign = 1;
    if (*text == '-') {
        sign = -1;
        text++;
    }
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
        double value = 0;
        for (int d; (d = Str_HexDigit((unsigned char)*text)) >= 0; text++) value = value * 16 + d;
        return sign * value;
    }
    if (text[0] == '\'') return sign * (signed char)text[1];

    // Digits and points. The digits are gathered and converted once, exactly rounded,
    // so every "%f" text the engine writes reads back whatever its size.
    constexpr int max_digits = 120;   // beyond this the digits no longer change a double
    char digits[max_digits + 16];
    int kept = 0;          // significant digits stored
    long total = 0;        // digits seen
    long dropped = 0;      // significant digits past max_digits
    long point_at = -1;    // digits seen before the recorded point
    for (;; text++) {
        if (*text == '.') {
            // A later point replaces an earlier one, so "1.2.3" reads as 12.3.
            point_at = total;
        } else if (*text >= '0' && *text <= '9') {
            // Leading zeros are counted in total though not stored, because the exponent depends
            // on every digit after the point.
            total++;
            if (kept == 0 && *text == '0') continue;   // leading zeros
            if (kept < max_digits)
                digits[kept++] = *text;
            else
                dropped++;
        } else {
            break;
        }
    }
    if (kept == 0) return sign * 0.0;
    // Turns the stored digits into an integer times a power of ten. "12.50" stores 1250 with total
    // 4 and point_at 2, giving "1250e-2"; "0.05" stores 5 with total 3 and point_at 1, giving
    // "5e-2".
    long exponent = dropped - (point_at >= 0 ? total - point_at : 0);
    int len = kept;
    len += snprintf(digits + len, sizeof(digits) - len, "e%ld", exponent);
    double value = 0;
    auto res = std::from_chars(digits, digits + len, value, std::chars_format::scientific);
    // from_chars leaves value untouched here, so the direction comes from the exponent. The digits
    // form a whole number of at least 1 and at most 120 digits: with a positive exponent it can
    // only be too large, otherwise only too small.
    if (res.ec == std::errc::result_out_of_range)
        value = exponent > 0 ? HUGE_VAL : 0.0;
    return sign * value;
}

void Str_CopyBounded(char *dest, const char *src, size_t size) {
    if (!size) return;
    size_t i = 0;
    for (; i + 1 < size && src[i]; i++) dest[i] = src[i];
    dest[i] = 0;
}

// The limits are tested before the cast, which is undefined outside the int range. Values inside
// it are cut toward zero: -2.9 gives -2.
int32_t COM_FloatToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return (int32_t)value;
}

// ---- names and paths ----

void COM_DropExtension(const char *path, char *out) {
    while (*path && *path != '.') *out++ = *path++;
    *out = 0;
}

// Takes what follows the first dot, so "a.b.c" gives "b.c", cut to 7 characters. The result lies
// in one static buffer that the next call overwrites.
const char *COM_ExtensionOf(const char *path) {
    static char ext[8];
    while (*path && *path != '.') path++;
    if (!*path) return "";
    path++;
    int i = 0;
    for (; i < 7 && path[i]; i++) ext[i] = path[i];
    ext[i] = 0;
    return ext;
}

void COM_BaseNameOf(const char *path, char *out) {
    const char *dot = Str_FindLast(path, '.');
    const char *start = path;
    if (dot)
        for (const char *s = path; s < dot; s++)
            if (*s == '/') start = s + 1;
    // Without a dot, or with nothing between the last slash and the dot, the placeholder is
    // written, so out needs at least 8 bytes. "progs/ogre.mdl" gives "ogre".
    if (!dot || dot == start) {
        Str_Copy(out, "?model?");
        return;
    }
    size_t n = (size_t)(dot - start);
    memcpy(out, start, n);
    out[n] = 0;
}

// Changes path in place, so its buffer must have room for the extension. The search ends at the
// last slash: "maps.d/start" still gets one. An empty path becomes the extension alone.
void COM_AddDefaultExtension(char *path, const char *extension) {
    size_t len = strlen(path);
    if (len) {
        // the first character is never looked at
        for (const char *s = path + len - 1; s != path && *s != '/'; s--)
            if (*s == '.') return;
    }
    Str_Append(path, extension);
}

const char *COM_PathTail(const char *path) {
    const char *slash = Str_FindLast(path, '/');
    return slash ? slash + 1 : path;
}

int COM_FindByte(const byte *bytes, int count, int value) {
    for (int i = 0; i < count; i++)
        if (bytes[i] == (byte)value) return i;
    return -1;
}

// Refuses ".." anywhere, so "a..b" fails too, and refuses every backslash. An empty name passes.
bool COM_IsSafePath(const char *name) {
    if (!name) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (strstr(name, "..")) return false;
    if (strchr(name, '\\')) return false;
    if (name[0] && name[1] == ':') return false;   // a drive letter
    return true;
}

// ---- formatting ----

const char *COM_TempFormat(const char *format, ...) {
    // Eight results can be alive at once, enough for several calls in one expression; the ninth
    // call overwrites the first. Text is cut at 1023 characters.
    constexpr int buffers = 8, size = 1024;
    static char text[buffers][size];
    static int next;
    char *out = text[next];
    next = (next + 1) % buffers;
    va_list args;
    va_start(args, format);
    vsnprintf(out, size, format, args);
    va_end(args);
    return out;
}

// ---- tokenizer ----

static inline bool COM_IsBlank(char c) { return (signed char)c <= 32; }
static inline bool COM_IsBreak(char c) {
    return c == '{' || c == '}' || c == '(' || c == ')' || c == '\'' || c == ':';
}

// Returns null when no token is left. Test the pointer and not token_text, since a quoted empty
// string also leaves token_text empty but returns a position.
const char *COM_NextToken(const char *text) {
    int len = 0;
    token_text[0] = 0;
    if (!text) return nullptr;

    for (;;) {
        while (COM_IsBlank(*text)) {
            // COM_IsBlank counts the end byte as blank, so it must be caught here before the
            // pointer moves past it. Bytes from 128 up are blank as well, being negative as signed
            // char.
            if (!*text) return nullptr;
            text++;
        }
        if (text[0] == '/' && text[1] == '/') {
            while (*text && *text != '\n') text++;
            // Goes round again because blanks or another comment may follow. Comments are seen
            // only where a token could start: "a//b" is one token.
            continue;
        }
        break;
    }

    if (*text == '"') {
        text++;
        for (;;) {
            char c = *text;
            // A quote that is never closed runs to the end of the text, and the next call returns
            // null.
            if (!c) break;
            text++;
            if (c == '"') break;
            if (len < MAX_TOKEN - 1) token_text[len++] = c;
        }
        token_text[len] = 0;
        return text;
    }

    if (COM_IsBreak(*text)) {
        token_text[0] = *text;
        token_text[1] = 0;
        return text + 1;
    }

    while (!COM_IsBlank(*text) && !COM_IsBreak(*text)) {
        // An overlong token is cut to 1023 characters but still consumed whole, so its tail does
        // not come back as another token.
        if (len < MAX_TOKEN - 1) token_text[len++] = *text;
        text++;
    }
    token_text[len] = 0;
    return text;
}

// ---- circular list links ----

void Link_Init(link_t *node) { node->prev = node->next = node; }

// The node keeps its old pointers; unlinking it again would write through them into its former
// neighbours.
void Link_Unlink(link_t *node) {
    node->next->prev = node->prev;
    node->prev->next = node->next;
}

void Link_InsertAfter(link_t *node, link_t *after) {
    node->next = after->next;
    node->prev = after;
    // The old successor must be updated before after->next is overwritten, as that is the only way
    // this line reaches it.
    after->next->prev = node;
    after->next = node;
}

void Link_InsertBefore(link_t *node, link_t *before) {
    node->next = before;
    // Reads before->prev while it still names the old predecessor; the last line replaces it.
    node->prev = before->prev;
    node->prev->next = node;
    node->next->prev = node;
}

// ---- CRC-16/CCITT-FALSE ----

static constexpr std::array<uint16_t, 256> CRC16_MakeTable() {
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; i++) {
        uint16_t crc = (uint16_t)(i << 8);
        // Shifts one bit out at the top per step. For i = 1 the value starts at 0x0100, reaches
        // 0x8000 after seven shifts, and the eighth gives 0x1021.
        for (int bit = 0; bit < 8; bit++) crc = (uint16_t)((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        table[i] = crc;
    }
    return table;
}
static constexpr std::array<uint16_t, 256> crc16_table = CRC16_MakeTable();

void CRC16_Start(uint16_t *crc) { *crc = 0xFFFF; }

void CRC16_Feed(uint16_t *crc, byte value) {
    *crc = (uint16_t)((*crc << 8) ^ crc16_table[(*crc >> 8) ^ value]);
}

// Carries on from the value in crc, so a block may be fed in parts with the same result. A zero or
// negative length changes nothing.
void CRC16_FeedBlock(uint16_t *crc, const byte *data, int length) {
    uint16_t c = *crc;
    for (int i = 0; i < length; i++) c = (uint16_t)((c << 8) ^ crc16_table[(c >> 8) ^ data[i]]);
    *crc = c;
}

uint16_t CRC16_Finish(uint16_t crc) { return crc; }

uint16_t CRC16_OfBlock(const byte *data, int length) {
    uint16_t crc;
    CRC16_Start(&crc);
    CRC16_FeedBlock(&crc, data, length);
    return CRC16_Finish(crc);
}

// ---- the engine random generator ----

static uint32_t random_state = 1;

// Advances the state modulo 2^32 and returns bits 16 to 30. From the initial state 1 the next is
// 2745024, which gives 41. Each draw moves the sequence for every other caller.
int COM_Random(void) {
    random_state = random_state * 214013u + 2531011u;
    return (int)((random_state >> 16) & 0x7fff);
}

void COM_SeedRandom(uint32_t seed) { random_state = seed; }

// The divisor is the largest result itself, so 1.0 can occur; code that scales this to an index
// must allow for it.
float COM_RandomFloat(void) { return (float)COM_Random() / (float)COM_RAND_MAX; }

float LE_Float(const byte *p) { return Float_FromBits((uint32_t)LE_Long(p)); }
