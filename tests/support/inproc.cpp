// Helpers of in-process tests: fatal errors as exceptions, the file system over a game
// tree, the open descriptor count.
#include "tests/support/inproc.h"

#include <dirent.h>

#include "core/common.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sizebuf.h"
#include "core/sys.h"
#include "core/zone.h"

void Test_ThrowOnFatal(const char *message) { throw test_fatal_t(message); }

std::string Test_FatalText(const std::function<void()> &run) {
    try {
        run();
    } catch (const test_fatal_t &e) {
        return e.what();
    }
    return "(no fatal error)";
}

void Test_StartFiles(const GameTree &tree, const std::vector<std::string> &args) {
    static std::vector<std::string> arg_store;
    static std::vector<const char *> arg_ptrs;
    static std::vector<byte> heap(48 << 20);
    sys_fatal_hook = Test_ThrowOnFatal;
    Memory_Init(heap.data(), (int)heap.size());
    arg_store = {""};
    arg_store.insert(arg_store.end(), args.begin(), args.end());
    arg_ptrs.clear();
    for (const std::string &a : arg_store) arg_ptrs.push_back(a.c_str());
    COM_SetupArgs((int)arg_ptrs.size(), arg_ptrs.data());
    COM_InstallByteOrder();
    host_params.basedir = tree.root.c_str();
    COM_InitSearchPaths();
}

int Test_OpenDescriptors(void) {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    if (!d) return -1;
    while (dirent *e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
}
