// A dedicated host started in-process on a temporary game tree.
#include "tests/support/server_fixture.h"

#include <cstdlib>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "net/net.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"
#include "tests/support/inproc.h"
#include "tests/support/progs_builder.h"
#include "tests/support/wad_writer.h"

// Runs a dedicated host inside the test process on a temporary game tree and gives a test direct
// access to the server. The constructor writes the base files; the test adds its own, and Start
// then sets the arguments and the fatal hook and brings the host up. The helpers work on the
// engine's global state, not on copies, so Spawn needs a started host, and Call and the accessors
// of globals need loaded progs. Failures arrive as fixture_fatal_t, thrown by the hook or by the
// name lookups here.
const char *const fixture_progs_base = R"(
function Nothing()
end
)";

const char *const fixture_progs_pushers = R"(
builtin fixture_setmodel #3 (entity, string)
function func_door()
    local string m
    store 7, self.movetype
    store 4, self.solid
    load self.model, m
    call fixture_setmodel self, m
end
function func_rotating()
    call func_door
end
)";

namespace {

const char *const engine_functions[] = {
    "start_frame_func", "player_pre_think_func", "player_post_think_func", "client_kill_func",
    "client_connect_func", "put_client_in_server_func", "client_disconnect_func", "set_new_parms_func",
    "set_change_parms_func",
};

constexpr int HEAP_BYTES = 64 * 1024 * 1024;
// Shared by all fixtures of the process: Connect hands out the entry of its slot, so a slot must
// be below MAX_CLIENTS.
zsocket_t fixture_sockets[MAX_CLIENTS];

void ThrowOnFatal(const char *message) { throw fixture_fatal_t{message}; }

// Finds a global's index in pr_globals; an unknown name throws here, before a null definition
// could be read.
int GlobalWord(const std::string &name) {
    ddef_t *def = ED_GlobalDefByName(name.c_str());
    if (!def) throw fixture_fatal_t{"no global " + name};
    return def->ofs;
}

}  // namespace

void Fixture_WriteBase(const GameTree &tree) {
    tree.Write("kv1/gfx.wad", Kit_GfxWadBytes());
    tree.Write("kv1/progs/player.mdl", Mdl_Write(Mdl_Triangle()));
}

std::string Fixture_ProgsSource(const std::string &source) {
    std::string text = std::string(fixture_progs_base) + source;
    // The space after the name keeps a longer name from counting as a match. A source that sets
    // one of the nine gets eight lines, appended directly, so it should end with a newline.
    for (const char *f : engine_functions)
        if (source.find(std::string("set ") + f + " ") == std::string::npos)
            text += std::string("set ") + f + " Nothing\n";
    if (source.find("function worldspawn(") == std::string::npos)
        text += "builtin fixture_precache_model #20 (string)\n"
                "function worldspawn()\n    call fixture_precache_model \"progs/player.mdl\"\nend\n";
    return text;
}

ServerFixture::ServerFixture() { Fixture_WriteBase(tree); }

ServerFixture::~ServerFixture() {
    // With the hook cleared, a fatal error after this fixture no longer throws. The heap is still
    // null if Start never ran, which free accepts.
    sys_fatal_hook = nullptr;
    std::free(heap);
}

void ServerFixture::WriteMap(const std::string &name, const bspw_map_t &map, int version) {
    tree.Write("kv1/maps/" + name + ".bsp", BspW_Write(map, version));
}

void ServerFixture::WriteProgs(const std::string &source, bool with_base) {
    tree.Write("kv1/progs.dat", Progs_Assemble(with_base ? Fixture_ProgsSource(source) : source, "test.qasm"));
}

void ServerFixture::WriteModel(const std::string &path, const MdlSpec &spec) { tree.Write(path, Mdl_Write(spec)); }

void ServerFixture::Start(const std::vector<std::string> &args) {
    std::vector<std::string> line = {"-dedicated"};
    line.insert(line.end(), args.begin(), args.end());
    line.push_back("-nolan");   // no sockets: tests run side by side
    line.push_back("-basedir");
    line.push_back(tree.root);
    Test_SetArgs(line);
    sys_dedicated = 1;
    // Set ahead of the start-up calls, so that a fatal error in them already reaches the test as
    // an exception.
    sys_fatal_hook = ThrowOnFatal;
    Sys_Startup();   // a running clock: waits with a time limit end as in the program

    heap = std::malloc(HEAP_BYTES);
    Test_StartHost(tree, heap, HEAP_BYTES);
    // Runs console text still waiting after the start-up, before the test's own steps.
    Cbuf_Run();
}

void ServerFixture::Run(const std::string &text) {
    Cbuf_AddText(text.c_str());
    Cbuf_Run();
}

void ServerFixture::Spawn(const std::string &map) { SpawnServer(map.c_str()); }

void ServerFixture::Call(const std::string &function) {
    dfunction_t *f = ED_FunctionByName(function.c_str());
    if (!f) throw fixture_fatal_t{"no function " + function};
    PR_ExecuteProgram(ED_FunctionNumber(f));
}

float ServerFixture::Float(const std::string &global) { return pr_globals[GlobalWord(global)].f; }
void ServerFixture::SetFloat(const std::string &global, float value) { pr_globals[GlobalWord(global)].f = value; }
// Points at the first of three consecutive floats in the live globals, so the values change when
// game code or SetVector writes them.
const float *ServerFixture::Vector(const std::string &global) { return &pr_globals[GlobalWord(global)].f; }
void ServerFixture::SetVector(const std::string &global, float x, float y, float z) {
    prword_t *w = &pr_globals[GlobalWord(global)];
    w[0].f = x;
    w[1].f = y;
    w[2].f = z;
}
std::string ServerFixture::String(const std::string &global) {
    return PR_GetStringOrEmpty(pr_globals[GlobalWord(global)].i);
}
edict_t *ServerFixture::Entity(const std::string &global) {
    return PR_EdictFromValue(pr_globals[GlobalWord(global)].i);
}
void ServerFixture::SetEntity(const std::string &global, edict_t *ent) {
    pr_globals[GlobalWord(global)].i = PR_EdictToValue(ent);
}

edict_t *ServerFixture::SpawnBox(int movetype, int solid, const float *origin, const float *mins,
                                const float *maxs, const char *classname) {
    edict_t *e = ED_Alloc();
    e->v->movetype = (float)movetype;
    e->v->solid = (float)solid;
    e->v->classname = PR_SetEngineString(classname);
    Vec_Copy(origin, e->v->origin);
    Vec_Copy(origin, e->v->old_origin);
    Vec_Copy(mins, e->v->mins);
    Vec_Copy(maxs, e->v->maxs);
    // The size follows from the box: -16 to 16 gives 32. Linking comes last, once origin and box
    // are filled in.
    Vec_Subtract(maxs, mins, e->v->size);
    SV_LinkEntity(e, false);
    return e;
}

client_t *ServerFixture::Connect(int slot) {
    zsocket_t *sock = &fixture_sockets[slot];
    Str_CopyBounded(sock->address, "test", sizeof(sock->address));
    sock->disconnected = 1;   // no driver behind it: sends and closes do nothing
    // The socket goes in first, as SV_InitNewClient is told only the slot number.
    server_static.clients[slot].socket = sock;
    SV_InitNewClient(slot);
    return &server_static.clients[slot];
}
