// The console: its text ring, the print routes (dedicated console, log, ring),
// the logs, "condump" and the drawing of the panel and notify lines.
#pragma once

#include "core/common.h"

struct cvar_t;

constexpr int CON_TEXTSIZE = 65535;
constexpr int CON_NOTIFYLINES = 8;
constexpr int CON_PRINT_MAX = 16384;

struct console_t {
    char *text;
    int linewidth;
    int totallines;
    int current;
    int x;
    int backscroll;
    float times[CON_NOTIFYLINES];
    int vislines;
    int notify_height;
    int initialized;
    int log;
    int carriage_return;
};

extern console_t con;
extern cvar_t con_notifytime;
extern int con_chat_team;

void Con_Message(const char *format, ...) MV_PRINTF(1, 2);
void Con_DevMessage(const char *format, ...) MV_PRINTF(1, 2);
void Con_QuietMessage(const char *format, ...) MV_PRINTF(1, 2);
void Con_AppendLogFile(const char *path, const char *format, ...) MV_PRINTF(2, 3);
int Com_sprintf(char *dest, int size, const char *format, ...) MV_PRINTF(3, 4);

void Con_ResetHeapState(void);   // forgets the ring (an entry of Host_ResetHeapState)
void Con_Startup(void);
void Con_FitToWidth(void);
void Con_AddText(const char *text);
void Con_AdvanceLine(void);
void Con_ResetNotify(void);
void Con_DrawPanel(int lines, bool drawinput);
void Con_DrawNotifyLines(void);
void Con_DrawEditLine(void);
void Con_OpenDebugLog(void);
void Con_DebugLogPrintf(const char *format, ...) MV_PRINTF(1, 2);
void Con_CloseDebugLog(void);
void Con_ToggleConsole_f(void);
