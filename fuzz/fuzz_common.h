// Shared pieces of the fuzz targets: fatal errors become exceptions so a hostile
// input cannot end the run, and each target writes its own seed corpus on request.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <stdexcept>

#include "core/sys.h"
#include "core/host.h"

struct fuzz_fatal_t : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline void Fuzz_ThrowOnFatal(const char *message) { throw fuzz_fatal_t(message); }

// Call from LLVMFuzzerInitialize: when MORVASEN_WRITE_SEEDS names a directory, the
// writer fills it and the process exits.
template <typename Writer>
inline void Fuzz_MaybeWriteSeeds(Writer writer) {
    const char *dir = std::getenv("MORVASEN_WRITE_SEEDS");
    if (!dir) return;
    writer(std::string(dir));
    std::exit(0);
}
