// Our layer in place of the operating system services the entry and system layer
// calls: memory status, clock counter, sleeping, the dedicated console on stdin and
// stdout, the wake-up event, directory listing, signals and the message box.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

struct plat_memstatus_t {
    uint64_t total_physical;
    uint64_t available_physical;
};

// Called first: makes sure descriptors 0-2 are open (a closed stdin must not be
// taken over by the first file the engine opens) and ignores SIGPIPE.
void Plat_PrepareProcess(void);
// Flushes the standard streams, restores the terminal and ends the process.
[[noreturn]] void Plat_Exit(int code);

void Plat_MemoryStatus(plat_memstatus_t *out);
bool Plat_CurrentDirectory(char *out, int size);

// Monotonic high-resolution counter and its frequency (ticks per second).
uint64_t Plat_PerfCounter(void);
uint64_t Plat_PerfFrequency(void);
// Tests can replace the counter; null restores the real one.
extern uint64_t (*plat_counter_override)(void);

void Plat_Sleep(int milliseconds);

// Dedicated console: stdin is read without ever blocking (poll, then read what is
// there); a terminal is put in non-canonical no-echo mode, since the system layer
// echoes for itself. Plat_ConsoleReadByte returns the next key or -1 when none is
// waiting: a newline comes back as carriage return 13, DEL as backspace 8, carriage
// return bytes and terminal escape sequences are dropped. After end of input
// Plat_ConsoleAtEnd is true and stdin is not read again.
bool Plat_ConsoleOpen(void);
void Plat_ConsoleClose(void);
int Plat_ConsoleReadByte(void);
bool Plat_ConsoleAtEnd(void);
bool Plat_ConsoleIsTerminal(void);
void Plat_ConsoleWaitInput(int milliseconds);   // returns early when input arrives
void Plat_ConsoleWrite(const char *text, int length);
void Plat_ErrorWrite(const char *text);         // stderr, with a newline when missing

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
int Plat_ListingReads(void);   // directory listings read from the disk so far

bool Plat_MakeDirectory(const char *path);   // true when it exists afterwards
bool Plat_IsRegularFile(const char *path);

// Every file the engine writes is opened without following a symbolic link at its own
// name, so a link planted in the game directory cannot redirect a write elsewhere.
// Opens path for writing, emptied or appended to (created 0666 less the umask); -1
// with errno set on failure, ELOOP when path is a link.
int Plat_OpenWrite(const char *path, bool append);
FILE *Plat_OpenWriteStream(const char *path, bool append);   // the same as a stream
// A new file beside path ("path.XXXXXX" made by mkstemp, mode 0644) as a stream; its
// name goes to temp. Null with errno set on failure.
FILE *Plat_CreateTempBeside(const char *path, char *temp, int size);
// Flushes the stream to the disk and closes it; false when any write failed.
bool Plat_CloseSynced(FILE *stream);
bool Plat_ReplaceFile(const char *from, const char *to);   // renames over a file or link
void Plat_RemoveFile(const char *path);
// Appends to a log (opened and closed per call); errors are ignored.
void Plat_AppendFile(const char *path, const char *text, size_t length);

// SIGINT and SIGTERM set a flag that the main loop reads (and signal the wake-up
// event, so an idle wait ends at once).
void Plat_InstallQuitSignals(void);
bool Plat_QuitRequested(void);

// Shows a message box only when a real display is in use: never under SDL's
// offscreen or dummy drivers, without DISPLAY/WAYLAND_DISPLAY, on an X display with no
// window manager (Xvfb: no one could answer it), or when the
// environment holds MORVASEN_NO_MESSAGEBOX with a value (the test runner sets it).
void Plat_MessageBox(const char *caption, const char *text);
bool Plat_HaveRealDisplay(void);

// Window input (SDL events), only once the window layer has started SDL's video.
union SDL_Event;
bool Plat_PollWindowEvent(SDL_Event *event);
bool Plat_WindowInputPending(void);
