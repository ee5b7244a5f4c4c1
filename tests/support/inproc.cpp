// Helpers of in-process tests: fatal errors as exceptions, the command line, the file
// system over a game tree, the console log, the open descriptor count.
#include "tests/support/inproc.h"

#include <dirent.h>

#include <fstream>
#include <sstream>

#include "core/common.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sizebuf.h"
#include "core/sys.h"
#include "core/zone.h"

// Brings the engine core up inside a test process in layers: the command line, then memory, then
// the files. The argument strings and the heap sit in function statics, so what the engine points
// at outlives the call that set it up. A fatal error travels as an exception from the hook up to
// Test_FatalText, which returns its text. Test_StartHost sets neither arguments nor hook, so a
// caller does both before it.
void Test_ThrowOnFatal(const char *message) { throw test_fatal_t(message); }

std::string Test_FatalText(const std::function<void()> &run) {
    try {
        run();
    } catch (const test_fatal_t &e) {
        return e.what();
    }
    return "(no fatal error)";
}

void Test_SetArgs(const std::vector<std::string> &args) {
    static std::vector<std::string> arg_store;
    static std::vector<const char *> arg_ptrs;
    arg_store = {""};
    arg_store.insert(arg_store.end(), args.begin(), args.end());
    // The pointers are taken only once arg_store has its final size, since growing it could move
    // the strings. Two switches give a count of 3, with the empty program name first.
    arg_ptrs.clear();
    for (const std::string &a : arg_store) arg_ptrs.push_back(a.c_str());
    COM_SetupArgs((int)arg_ptrs.size(), arg_ptrs.data());
}

void Test_StartMemory(const std::vector<std::string> &args, int heap_bytes) {
    static std::vector<byte> heap;
    sys_fatal_hook = Test_ThrowOnFatal;
    Test_SetArgs(args);   // before the memory: it reads -zone
    // The buffer only grows; a smaller request reuses it and passes on just heap_bytes. Growing
    // may move it, which ends the use of pointers into the earlier heap.
    if ((int)heap.size() < heap_bytes) heap.resize((size_t)heap_bytes);
    Memory_Init(heap.data(), heap_bytes);
}

void Test_StartFiles(const GameTree &tree, const std::vector<std::string> &args, int heap_bytes) {
    Test_StartMemory(args, heap_bytes);
    COM_InstallByteOrder();
    // This borrows the tree's string, so the tree must outlive the use of the base directory.
    host_params.basedir = tree.root.c_str();
    COM_InitSearchPaths();
}

void Test_StartHost(const GameTree &tree, void *heap, int heap_bytes) {
    hostparms_t parms{};
    parms.basedir = tree.root.c_str();
    parms.argc = arg_count;
    parms.argv = arg_list;
    parms.membase = heap;
    parms.memsize = heap_bytes;
    Host_Init(&parms);
}

std::string Test_ConsoleOutput(const std::string &game_dir) {
    std::string log = (game_dir.empty() ? std::string(game_dir_path) : game_dir) + "/zconsole.log";
    std::ifstream in(log, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    in.close();
    // Truncating after the read makes the next call return only later text. A missing log reads as
    // empty.
    std::ofstream(log, std::ios::trunc);
    return s.str();
}

// The count includes the descriptor opendir holds itself, so compare two calls; -1 means the
// directory could not be opened.
int Test_OpenDescriptors(void) {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    if (!d) return -1;
    while (dirent *e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
}
