// Console: text buffer, print routes, logs and drawing.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "core/console.h"
#include "core/cvar.h"

console_t con;
cvar_t con_notifytime;
int con_chat_team;

void Con_Message(const char *format, ...) {}
void Con_DevMessage(const char *format, ...) {}
void Con_QuietMessage(const char *format, ...) {}
void Con_AppendLogFile(const char *path, const char *format, ...) {}
int Com_sprintf(char *dest, int size, const char *format, ...) { return 0; }
void Con_Startup(void) {}
void Con_FitToWidth(void) {}
void Con_AddText(const char *text) {}
void Con_AdvanceLine(void) {}
void Con_ResetNotify(void) {}
void Con_DrawPanel(int lines, bool drawinput) {}
void Con_DrawNotifyLines(void) {}
void Con_DrawEditLine(void) {}
void Con_OpenDebugLog(void) {}
void Con_DebugLogPrintf(const char *format, ...) {}
void Con_CloseDebugLog(void) {}
void Con_ToggleConsole_f(void) {}
