// Entry and system layer: heap block, clock, fatal errors, quit, file slots and
// the dedicated console, over the platform layer.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "core/sys.h"
#include <cstdlib>

char sys_basedir[1024];
int sys_dedicated;
int skip_screen_update;
void (*sys_fatal_hook)(const char *message) = nullptr;
int Sys_Main(int argc, char **argv) { return 0; }
MV_NORETURN void Sys_Fatal(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (sys_fatal_hook) sys_fatal_hook(text);
    fprintf(stderr, "%s\n", text);
    std::exit(1);
}
MV_NORETURN void Sys_Leave(void) { std::abort(); }
void Sys_ConsoleOut(const char *format, ...) {}
double Sys_Seconds(void) { return 0; }
const char * Sys_ReadConsoleLine(void) { return nullptr; }
void Sys_PumpMessages(void) {}
void Sys_WaitForInput(int milliseconds) {}
void Sys_Nap(void) {}
void Sys_Startup(void) {}
void Sys_StartClock(void) {}
void Sys_WakeUp(void) {}
int Sys_TakeHandle(void) { return 0; }
int Sys_OpenRead(const char *path, int *handle) { return 0; }
int Sys_OpenWrite(const char *path) { return 0; }
void Sys_CloseHandle(int handle) {}
void Sys_SeekHandle(int handle, int position) {}
int Sys_ReadHandle(int handle, void *dest, int count) { return 0; }
int Sys_WriteHandle(int handle, const void *data, int count) { return 0; }
int Sys_StreamLength(FILE *stream) { return 0; }
int Sys_FileStamp(const char *path) { return 0; }
void Sys_MakeDir(const char *path) {}
FILE * Sys_HandleStream(int handle) { return nullptr; }
