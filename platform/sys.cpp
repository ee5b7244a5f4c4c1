// Our layer in place of the operating system services of the system layer.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "platform/sys.h"


void Plat_MemoryStatus(plat_memstatus_t *out) {}
bool Plat_CurrentDirectory(char *out, int size) { return false; }
uint64_t Plat_PerfCounter(void) { return 0; }
uint64_t Plat_PerfFrequency(void) { return 0; }
uint64_t (*plat_counter_override)(void) = nullptr;
void Plat_Sleep(int milliseconds) {}
void Plat_ConsoleOpen(void) {}
void Plat_ConsoleClose(void) {}
int Plat_ConsoleReadByte(void) { return 0; }
bool Plat_ConsoleAtEnd(void) { return false; }
void Plat_ConsoleWrite(const char *text, int length) {}
bool Plat_EventCreate(void) { return false; }
void Plat_EventSignal(void) {}
bool Plat_EventWait(int milliseconds) { return false; }
void Plat_EventClose(void) {}
void Plat_ListDirectory(const char *directory, const char *pattern,
                        const std::function<bool(const char *name, bool is_dir)> &visit) {}
bool Plat_PatternMatch(const char *pattern, const char *name) { return false; }
bool Plat_ResolvePathCase(const char *path, char *out, int size) { return false; }
bool Plat_MakeDirectory(const char *path) { return false; }
void Plat_InstallQuitSignals(void) {}
bool Plat_QuitRequested(void) { return false; }
void Plat_MessageBox(const char *caption, const char *text) {}
