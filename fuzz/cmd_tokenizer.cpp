// Fuzzes the command reader: random text split into arguments, then run through the
// command buffer with the built-in commands, aliases, cvars and bindings.
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/keys.h"
#include "core/zone.h"
#include "fuzz/fuzz_common.h"

static cvar_t fuzz_var = {"fuzz_var", "1", 1, 0, 0, 0, nullptr};
static cvar_t fuzz_server = {"fuzz_server", "0", 0, 1, 0, 0, nullptr};

static void WriteSeeds(const std::string &dir) {
    const char *seeds[] = {
        "echo hello world\n",
        "echo a;echo b\necho \"a;b\" // comment\n",
        "alias a \"echo x;wait;a\"\na\n",
        "alias loop loop\nloop\necho never\n",
        "bind mouse1 +attack\nbind \";\" \"say a;b\"\nunbind q\nunbindall\n",
        "fuzz_var \"x\";quit;\"y\nfuzz_var\n",
        "{ } ( ) ' : \"open quote\nnext line\n",
        "exec ../x.cfg\nexec /etc/passwd\nmenu m\ncmdlist ec\nstuffcmds\n",
        "alias long \"echo aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"\nlong;long;unalias long\n",
    };
    Fuzz_WriteSeeds(dir, seeds);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Fuzz_MaybeWriteSeeds(WriteSeeds);
    Fuzz_StartCore({}, 16 << 20);
    Cbuf_Setup();
    cbuf_max_expansions = 200;   // a runaway input still meets the bound, in a millisecond
    Cmd_RegisterBuiltins();
    Key_Startup();
    Con_Startup();
    Cvar_RegisterVariable(&fuzz_var);
    Cvar_RegisterVariable(&fuzz_server);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text((const char *)data, size);
    text = text.c_str();   // the reader sees texts up to their first zero

    Cmd_TokenizeLine(text.c_str());
    for (int i = 0; i <= Cmd_ArgCount(); i++) (void)strlen(Cmd_ArgAt(i));

    SZ_Empty(&cbuf_text);
    Cbuf_AddText(text.c_str());
    for (int frame = 0; frame < 8 && cbuf_text.cursize; frame++) Cbuf_Run();
    SZ_Empty(&cbuf_text);

    // Leave nothing that grows from one input to the next.
    Cmd_ExecuteLine("unaliasall", CMD_FROM_LOCAL);
    Cmd_ExecuteLine("unbindall", CMD_FROM_LOCAL);
    std::error_code ec;
    std::filesystem::remove(std::string(game_dir_path) + "/condump.txt", ec);
    return 0;
}
