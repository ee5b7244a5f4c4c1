// The classic builtin functions (numbers 0-78 of the VM's table) and the helpers the
// extension builtins share with them: joined texts, trace globals, destinations.
#pragma once

#include "core/common.h"
#include "core/sizebuf.h"

struct edict_t;
struct trace_t;

constexpr int PR_CLASSIC_BUILTINS = 79;
constexpr int PR_TEMP_STRING_SIZE = 128;
constexpr int PR_JOINED_TEXT_SIZE = 256;
constexpr int PR_CHECK_PVS_BYTES = 4096;   // maps up to 32768 leaves
constexpr int PR_LIGHTSTYLE_SIZE = 256;    // characters kept of a light style pattern, with its end

extern char pr_string_temp[PR_TEMP_STRING_SIZE];

// The engine's extension names, blank-separated: what a progs may ask for, and what the
// start-up report lists.
extern const char pr_extension_list[];

// Installs numbers 0-78 into the VM's builtin table.
void PR_InstallClassicBuiltins(void);

// Joins the string parameters from slot `first` up to the argument count (at most 255
// characters) into the one joined-text buffer.
const char *PF_ConcatParms(int first);
// True while deathmatch and coop are both 0.
bool PF_IsSinglePlayer(void);
// The single-player shortcut acts on the local client only: true for a client of this
// program in single player (its prints go to the console, its centre print starts here).
bool PF_LocalShortcut(const struct client_t *client);
// Sounds and particle effects start directly in single player while the local client is
// the only one; any remote client gets them as messages (and the local one with it).
bool PF_BroadcastLocally(void);
// The client slot of an entity number 1..maxclients, else null.
struct client_t *PF_ClientForEdict(const edict_t *ent);
// The buffer a Write builtin targets (destination in parameter 0).
sizebuf_t *PF_WriteDest(void);
// Copies a trace into the trace globals.
void PF_TraceToGlobals(const trace_t *trace);
void PF_TurnTowardIdealYaw(void);
void PF_ClientByteMessage(edict_t *client, int value);
int PF_SoundIndexOf(const char *name);
// Refuses a name for a level change that could carry further commands or leave the tree.
bool PF_IsSafeLevelName(const char *name);
