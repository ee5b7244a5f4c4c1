// Writes one of the kit's ready maps as a BSP file (and its ".lit" for version 29):
//   mkbsp [-lit] SHAPE VERSION OUT.bsp [GRID_SIZE]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/bsp_writer.h"

// Picks a map builder by shape name, compiles the result in memory for the requested version, then
// writes the BSP and, on request, its light file beside it. Bad usage or an unknown shape returns
// 2 before anything is compiled; a failed compile or write returns 1, and success returns 0.
int main(int argc, char **argv) {
    bool want_lit = argc > 1 && std::strcmp(argv[1], "-lit") == 0;
    if (want_lit) {
        // Dropping the flag puts SHAPE at argv[1] in both forms: "mkbsp -lit room 29 a.bsp" goes
        // from argc 5 to 4, the least the check below accepts.
        argc--;
        argv++;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: mkbsp [-lit] room|pillar|steps|ledge|water|tworooms|door|slope|grid 29|30 OUT.bsp [n]\n");
        return 2;
    }
    std::string shape = argv[1];
    int version = std::atoi(argv[2]);
    bspw_map_t map;
    if (shape == "room") map = BspW_RoomMap();
    else if (shape == "pillar") map = BspW_PillarMap();
    else if (shape == "steps") map = BspW_StepsMap();
    else if (shape == "ledge") map = BspW_LedgeMap();
    else if (shape == "water") map = BspW_WaterMap();
    else if (shape == "tworooms") map = BspW_TwoRoomsMap();
    else if (shape == "door") map = BspW_DoorMap();
    else if (shape == "slope") map = BspW_SlopeMap();
    else if (shape == "grid") map = BspW_GridMap(argc > 4 ? std::atoi(argv[4]) : 8);
    else {
        std::fprintf(stderr, "mkbsp: unknown shape %s\n", shape.c_str());
        return 2;
    }
    try {
        bspw_output_t out = BspW_Compile(map, version);
        if (!BspW_WriteFile(argv[3], out.bsp)) {
            std::fprintf(stderr, "mkbsp: cannot write %s\n", argv[3]);
            return 1;
        }
        // Empty light data is not an error: no second file is written and the exit status stays 0.
        if (want_lit && !out.lit.empty()) {
            std::string lit = argv[3];
            size_t dot = lit.rfind('.');
            // "room.bsp" becomes "room.lit"; a name with no dot just gains the suffix.
            lit = (dot == std::string::npos ? lit : lit.substr(0, dot)) + ".lit";
            if (!BspW_WriteFile(lit, out.lit)) {
                std::fprintf(stderr, "mkbsp: cannot write %s\n", lit.c_str());
                return 1;
            }
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "mkbsp: %s\n", e.what());
        return 1;
    }
    return 0;
}
