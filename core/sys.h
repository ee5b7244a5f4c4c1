// The program's contact with the process model: entry, heap block, clock, fatal
// errors, orderly quit, message pump, file slots and the dedicated console.
#pragma once

#include "core/common.h"

struct hostparms_t {
    const char *basedir;
    const char *cachedir;    // always none here
    int32_t argc;
    const char **argv;
    void *membase;
    int32_t memsize;
};

constexpr int MAX_SYS_HANDLES = 30;   // slot 0 is never handed out

extern char sys_basedir[1024];
extern int sys_dedicated;
extern int skip_screen_update;

// When set, Sys_Fatal calls it with the message before anything else; it may throw
// (fuzzers and in-process tests use that to survive a fatal error).
extern void (*sys_fatal_hook)(const char *message);

int Sys_Main(int argc, char **argv);   // stands in for the Windows entry point

// Splits a command-line text in place: argument 0 is an empty text, then at most 49
// runs of bytes 33-126 (every other byte separates; no quoting). Returns the count.
int Sys_SplitArgs(char *text, const char *out[MAX_SYS_ARGS]);
// The heap size from the memory status: at least 0x880000 bytes and half the total,
// at most 0x4000000 bytes.
int32_t Sys_ChooseHeapSize(uint64_t total_physical, uint64_t available_physical);
// One pass of the main loop: waits as the mode requires, then runs a host frame.
void Sys_LoopPass(void);
// The wait of one pass (a dedicated server naps until sys_ticrate has passed since
// previous); returns the time read at its end.
double Sys_WaitForFrame(double previous);

MV_NORETURN void Sys_Fatal(const char *format, ...) MV_PRINTF(1, 2);
MV_NORETURN void Sys_Leave(void);
void Sys_ConsoleOut(const char *format, ...) MV_PRINTF(1, 2);
double Sys_Seconds(void);
const char *Sys_ReadConsoleLine(void);
void Sys_PumpMessages(void);
bool Sys_PumpOneMessage(void);   // false when no message waits
void Sys_WaitForInput(int milliseconds);
void Sys_Nap(void);
void Sys_Startup(void);
void Sys_StartClock(void);
void Sys_WakeUp(void);   // signals the wake-up event

int Sys_TakeHandle(void);
int Sys_OpenRead(const char *path, int *handle);
int Sys_OpenWrite(const char *path);
void Sys_CloseHandle(int handle);
void Sys_SeekHandle(int handle, int position);
int Sys_ReadHandle(int handle, void *dest, int count);
int Sys_WriteHandle(int handle, const void *data, int count);
int Sys_StreamLength(FILE *stream);
int Sys_FileStamp(const char *path);
void Sys_MakeDir(const char *path);
FILE *Sys_HandleStream(int handle);   // the stream behind a slot, for pack readers
