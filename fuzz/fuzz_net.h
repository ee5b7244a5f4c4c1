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
    static std::vector<byte> heap(32 << 20);
    static const char *args[] = {"", "-noudp"};
    COM_SetupArgs(2, args);
    Memory_Init(heap.data(), (int)heap.size());
    sys_fatal_hook = Fuzz_ThrowOnFatal;
    static char dir[] = "/tmp/mv_fuzz_net_XXXXXX";
    if (mkdtemp(dir)) {
        Str_CopyBounded(game_dir_path, dir, sizeof(game_dir_path));
        std::atexit([] {
            std::string cmd = std::string("rm -rf '") + dir + "'";
            if (std::system(cmd.c_str())) {}
        });
    }
    Cbuf_Setup();
    Cmd_RegisterBuiltins();
    Con_Startup();
    Cvar_RegisterVariable(&developer);
    Cvar_Set("developer", "1");
}
