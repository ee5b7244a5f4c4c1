// The start shared by the network targets: the core with the network's command line,
// fatal errors as exceptions, a game directory of its own and developer prints on.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/zone.h"
#include "fuzz/fuzz_common.h"

inline void Fuzz_StartNetCore(void) {
    Fuzz_StartCore({"-noudp"}, 32 << 20);
    Cbuf_Setup();
    Cmd_RegisterBuiltins();
    Con_Startup();
    Cvar_RegisterVariable(&developer);
    Cvar_Set("developer", "1");
}
