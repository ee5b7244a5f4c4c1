// Basic types and the helpers the whole engine shares: strings, numbers, paths,
// the tokenizer, the command line, rotating format buffers, list links, CRC-16, random.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdarg>
#include <type_traits>

typedef uint8_t byte;
typedef float vec_t;
typedef vec_t vec3_t[3];

#define MV_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#define MV_NORETURN [[noreturn]]

// Formats the arguments that follow `format` in the enclosing printf-style function into
// the char array `out`, cut to fit and always ended.
#define COM_FORMAT_ARGS(out, format) \
    do { \
        static_assert(std::is_array_v<std::remove_reference_t<decltype(out)>>, "a char array"); \
        va_list com_args_; \
        va_start(com_args_, format); \
        vsnprintf(out, sizeof(out), format, com_args_); \
        va_end(com_args_); \
    } while (0)

// ---- command line ----
constexpr int MAX_SYS_ARGS = 50;   // arguments from the command line, argument 0 included
constexpr int MAX_ARG_LIST = 58;   // 50 + 7 from "-safe" + the terminating " "

extern int arg_count;
extern const char *arg_list[MAX_ARG_LIST];
extern char arg_joined[256];
extern int game_standard, game_calvorin, game_pelth;

void COM_SetupArgs(int count, const char **list);
int COM_ArgIndex(const char *name);
void COM_Startup(const char *basedir);

// ---- memory and strings (compares give 0 for equal and -1 for any difference) ----
void Mem_Fill(void *dest, int fill, size_t count);
void Mem_Copy(void *dest, const void *src, size_t count);
int Mem_Compare(const void *a, const void *b, size_t count);
void Str_Copy(char *dest, const char *src);
void Str_CopyN(char *dest, const char *src, int n);
int Str_Length(const char *text);
char *Str_FindLast(char *text, int c);
const char *Str_FindLast(const char *text, int c);
void Str_Append(char *dest, const char *src);
int Str_Compare(const char *a, const char *b);
int Str_CompareN(const char *a, const char *b, int n);
int Str_CompareNoCaseN(const char *a, const char *b, int n);
int Str_CompareNoCase(const char *a, const char *b);
int Str_ToInt(const char *text);
double Str_ToFloat(const char *text);

// Bounded copy that always terminates (size is the destination's whole size).
void Str_CopyBounded(char *dest, const char *src, size_t size);

// Float to int conversions that clamp out-of-range and NaN values instead of
// leaving them undefined.
int32_t COM_FloatToInt(double value);

// ---- names and paths ----
void COM_DropExtension(const char *path, char *out);
const char *COM_ExtensionOf(const char *path);
void COM_BaseNameOf(const char *path, char *out);
void COM_AddDefaultExtension(char *path, const char *extension);
const char *COM_PathTail(const char *path);
int COM_FindByte(const byte *bytes, int count, int value);
// A name that came from outside and is about to open or write a file: false when it is
// absolute or holds "..". Prints nothing; callers say why they refuse.
bool COM_IsSafePath(const char *name);

// ---- formatting ----
const char *COM_TempFormat(const char *format, ...) MV_PRINTF(1, 2);

// ---- tokenizer ----
constexpr int MAX_TOKEN = 1024;
extern char token_text[MAX_TOKEN];
const char *COM_NextToken(const char *text);

// ---- circular list links ----
struct link_t {
    link_t *prev, *next;
};
void Link_Init(link_t *node);
void Link_Unlink(link_t *node);
void Link_InsertAfter(link_t *node, link_t *after);
void Link_InsertBefore(link_t *node, link_t *before);

// ---- CRC-16/CCITT-FALSE ----
void CRC16_Start(uint16_t *crc);
void CRC16_Feed(uint16_t *crc, byte value);
void CRC16_FeedBlock(uint16_t *crc, const byte *data, int length);
uint16_t CRC16_Finish(uint16_t crc);
uint16_t CRC16_OfBlock(const byte *data, int length);

// ---- the one engine random generator: integers 0-32767 ----
constexpr int COM_RAND_MAX = 32767;
int COM_Random(void);
void COM_SeedRandom(uint32_t seed);
float COM_RandomFloat(void);   // COM_Random() / 32767.0, in [0, 1]

// ---- little-endian readers for file formats (explicit, bounds are the caller's) ----
inline int16_t LE_Short(const byte *p) { return (int16_t)(p[0] | (p[1] << 8)); }
inline uint16_t LE_UShort(const byte *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline int32_t LE_Long(const byte *p) {
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}
float LE_Float(const byte *p);

// True when count records of record_size bytes at offset lie inside size bytes. Every
// argument may come from a file: negatives are refused and no product can overflow.
constexpr bool COM_SpanFits(int64_t offset, int64_t count, int64_t record_size, int64_t size) {
    if (offset < 0 || count < 0 || record_size < 0 || offset > size) return false;
    if (count == 0 || record_size == 0) return true;
    return count <= (size - offset) / record_size;
}
