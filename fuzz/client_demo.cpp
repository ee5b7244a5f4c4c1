// Fuzzes demo playback: each input is a demo file in the game directory, played as a
// timedemo for a bounded number of frames.
#include <string>
#include <vector>

#include "client/client.h"
#include "core/host.h"
#include "fuzz/fuzz_common.h"
#include "tests/support/client_kit.h"

namespace {

ClientKit *kit;
constexpr int MAX_FRAMES = 64;

void WriteSeeds(const std::string &dir) {
    std::vector<DemoBlock> blocks;
    for (const std::string &m : Kit_SampleSignon()) blocks.push_back({m, {}});
    for (int i = 1; i <= 4; i++) blocks.push_back({Kit_SampleFrame(1 + 0.1f * i, 10.0f * i), {0, 5.0f * i, 0}});
    std::vector<std::string> seeds = {Kit_DemoBytes("-1\n", blocks), Kit_DemoBytes("3\n", blocks), "12",
                                      Kit_DemoBytes("-1\n", {{std::string(20, '\x80'), {}}})};
    Fuzz_WriteSeeds(dir, seeds);
}

}   // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Fuzz_MaybeWriteSeeds(WriteSeeds);
    kit = new ClientKit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kit->tree.Write("kv1/f.dem", std::string((const char *)data, size));
    kit->Run("timedemo f\n");
    for (int frame = 0; frame < MAX_FRAMES && cl_conn.demoplayback; frame++) kit->Frame(0.01);
    if (cl_conn.demoplayback) CL_CloseConnection();
    kit->Output();
    return 0;
}
