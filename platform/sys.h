// Our layer in place of the operating system services the entry and system layer
// calls: memory status, clock counter, sleeping, the dedicated console on stdin and
// stdout, the wake-up event, directory listing, signals and the message box.
#pragma once

#include <cstdint>
#include <functional>

struct plat_memstatus_t {
    uint64_t total_physical;
    uint64_t available_physical;
};

void Plat_MemoryStatus(plat_memstatus_t *out);
bool Plat_CurrentDirectory(char *out, int size);

// Monotonic high-resolution counter and its frequency (ticks per second).
uint64_t Plat_PerfCounter(void);
uint64_t Plat_PerfFrequency(void);
// Tests can replace the counter; null restores the real one.
extern uint64_t (*plat_counter_override)(void);

void Plat_Sleep(int milliseconds);

// Dedicated console: stdin is switched to non-blocking reads; each call returns the
// next input byte or -1 when none is waiting; end of input is reported once by
// Plat_ConsoleAtEnd.
void Plat_ConsoleOpen(void);
void Plat_ConsoleClose(void);
int Plat_ConsoleReadByte(void);
bool Plat_ConsoleAtEnd(void);
void Plat_ConsoleWrite(const char *text, int length);

// The wake-up event: auto-reset, waited on together with window input.
bool Plat_EventCreate(void);
void Plat_EventSignal(void);
bool Plat_EventWait(int milliseconds);   // true when it was signalled (and resets it)
void Plat_EventClose(void);

// Lists the names in a directory that match a pattern with '*' and '?' (compared
// ignoring case, as the original file system does), sorted by name. The callback
// returns false to stop the listing.
void Plat_ListDirectory(const char *directory, const char *pattern,
                        const std::function<bool(const char *name, bool is_dir)> &visit);
bool Plat_PatternMatch(const char *pattern, const char *name);

// Finds a file by its exact path, else by a case-insensitive match of each path
// component; writes the path that exists into out. False when nothing matches.
bool Plat_ResolvePathCase(const char *path, char *out, int size);

bool Plat_MakeDirectory(const char *path);

// SIGINT and SIGTERM set a flag that the main loop reads.
void Plat_InstallQuitSignals(void);
bool Plat_QuitRequested(void);

// Shows a message box only when a real display is in use; returns at once otherwise.
void Plat_MessageBox(const char *caption, const char *text);
