// Host console commands: status, map changes, connection, players, saves,
// listings, settings scripts and cheats.
#pragma once

#include "core/common.h"

extern int noclip_view;

void Host_RegisterCommands(void);
void Host_Quit_f(void);
