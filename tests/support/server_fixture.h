// A dedicated host started in-process on a temporary game tree, for tests that drive
// the server's units directly: the tree gets a gfx.wad, the test adds maps, progs and
// models, then Start() runs the real host start-up; helpers spawn maps, call game
// functions, read and write named globals and place a client in a slot.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/bsp_writer.h"
#include "tests/support/gametree.h"
#include "tests/support/mdl_writer.h"

struct edict_t;
struct client_t;

// Sys_Fatal during a test becomes this exception; Host_Error is fatal on a dedicated
// server, so program errors arrive as "Host_Error: Program error\n".
struct fixture_fatal_t {
    std::string message;
};

// An empty function "Nothing" for the nine functions the server calls.
extern const char *const fixture_progs_base;

// Game code for maps with brush entities: a "func_door" or "func_rotating" is a pusher
// of its own model that stands still until something moves it.
extern const char *const fixture_progs_pushers;

// What every game tree of the server's needs: kv1/gfx.wad and the player model.
void Fixture_WriteBase(const GameTree &tree);

// The source of a fixture's progs: after the base, each of the nine functions the source
// does not set is "Nothing", and without a worldspawn of its own it gets one that
// precaches the player model (every spawn needs it for the players' baselines).
std::string Fixture_ProgsSource(const std::string &source);

struct ServerFixture {
    GameTree tree;
    ServerFixture();    // writes the base
    ~ServerFixture();

    void WriteMap(const std::string &name, const bspw_map_t &map, int version = 29);
    // Assembles the source into kv1/progs.dat, with the base as Fixture_ProgsSource says.
    void WriteProgs(const std::string &source, bool with_base = true);
    void WriteModel(const std::string &path, const MdlSpec &spec);

    // Runs Host_Init as "-dedicated [args] -basedir <tree>"; fatal errors throw.
    void Start(const std::vector<std::string> &args = {});
    void Run(const std::string &text);   // console text through the command buffer
    void Spawn(const std::string &map);  // SpawnServer

    // Game code: run a function by name; globals by name.
    void Call(const std::string &function);
    float Float(const std::string &global);
    void SetFloat(const std::string &global, float value);
    const float *Vector(const std::string &global);
    void SetVector(const std::string &global, float x, float y, float z);
    std::string String(const std::string &global);
    edict_t *Entity(const std::string &global);
    void SetEntity(const std::string &global, edict_t *ent);

    // Places a connection in slot n as the network layer would and signs it on to the
    // server-info step; its edict is n + 1.
    client_t *Connect(int slot);

    // A new entity with a box, linked at its origin.
    edict_t *SpawnBox(int movetype, int solid, const float *origin, const float *mins, const float *maxs,
                      const char *classname = "thing");

    // The fatal text f ends with, or "(no fatal error)".
    template <typename F>
    static std::string FatalOf(F f);

    // Output of the dedicated console while f runs.
    template <typename F>
    std::string Capture(F f);
    static void BeginCapture() { testing::internal::CaptureStdout(); }
    static std::string EndCapture() { return testing::internal::GetCapturedStdout(); }

    void *heap = nullptr;
};

template <typename F>
std::string ServerFixture::FatalOf(F f) {
    try {
        f();
    } catch (const fixture_fatal_t &fatal) {
        return fatal.message;
    }
    return "(no fatal error)";
}

template <typename F>
std::string ServerFixture::Capture(F f) {
    BeginCapture();
    try {
        f();
    } catch (...) {
        EndCapture();
        throw;
    }
    return EndCapture();
}
