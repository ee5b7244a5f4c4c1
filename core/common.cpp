// Common helpers: strings, numbers, paths, tokenizer, command line, CRC-16, random.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "core/common.h"

int arg_count;
const char *arg_list[MAX_ARG_LIST];
char arg_joined[256];
int game_standard, game_calvorin, game_pelth;
char token_text[MAX_TOKEN];

void COM_SetupArgs(int count, const char **list) {}
int COM_ArgIndex(const char *name) { return 0; }
void COM_Startup(const char *basedir) {}
void Mem_Fill(void *dest, int fill, size_t count) {}
void Mem_Copy(void *dest, const void *src, size_t count) {}
int Mem_Compare(const void *a, const void *b, size_t count) { return 0; }
void Str_Copy(char *dest, const char *src) {}
void Str_CopyN(char *dest, const char *src, int n) {}
int Str_Length(const char *text) { return 0; }
char * Str_FindLast(char *text, int c) { return nullptr; }
const char * Str_FindLast(const char *text, int c) { return nullptr; }
void Str_Append(char *dest, const char *src) {}
int Str_Compare(const char *a, const char *b) { return 0; }
int Str_CompareN(const char *a, const char *b, int n) { return 0; }
int Str_CompareNoCaseN(const char *a, const char *b, int n) { return 0; }
int Str_CompareNoCase(const char *a, const char *b) { return 0; }
int Str_ToInt(const char *text) { return 0; }
double Str_ToFloat(const char *text) { return 0; }
void Str_CopyBounded(char *dest, const char *src, size_t size) {}
int32_t COM_FloatToInt(double value) { return 0; }
void COM_DropExtension(const char *path, char *out) {}
const char * COM_ExtensionOf(const char *path) { return nullptr; }
void COM_BaseNameOf(const char *path, char *out) {}
void COM_AddDefaultExtension(char *path, const char *extension) {}
const char * COM_PathTail(const char *path) { return nullptr; }
int COM_FindByte(const byte *bytes, int count, int value) { return 0; }
bool COM_IsSafePath(const char *name) { return false; }
const char * COM_TempFormat(const char *format, ...) { return nullptr; }
const char * COM_NextToken(const char *text) { return nullptr; }
void Link_Init(link_t *node) {}
void Link_Unlink(link_t *node) {}
void Link_InsertAfter(link_t *node, link_t *after) {}
void Link_InsertBefore(link_t *node, link_t *before) {}
void CRC16_Start(uint16_t *crc) {}
void CRC16_Feed(uint16_t *crc, byte value) {}
void CRC16_FeedBlock(uint16_t *crc, const byte *data, int length) {}
uint16_t CRC16_Finish(uint16_t crc) { return 0; }
uint16_t CRC16_OfBlock(const byte *data, int length) { return 0; }
int COM_Random(void) { return 0; }
void COM_SeedRandom(uint32_t seed) {}
float COM_RandomFloat(void) { return 0; }
float LE_Float(const byte *p) { return 0; }
