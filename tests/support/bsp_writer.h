// Our own map builder: maps made of axis-aligned boxes (and sloped wedges) painted in
// order, compiled to BSP version 29 or 30 with all four hulls, faces, light and visibility.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Contents codes of the map format.
constexpr int BSPW_EMPTY = -1;
constexpr int BSPW_SOLID = -2;
constexpr int BSPW_WATER = -3;
constexpr int BSPW_SLIME = -4;
constexpr int BSPW_LAVA = -5;
constexpr int BSPW_SKY = -6;

// Lump numbers of the file header.
enum bspw_lump_e {
    BSPW_LUMP_ENTITIES = 0, BSPW_LUMP_PLANES, BSPW_LUMP_TEXTURES, BSPW_LUMP_VERTEXES,
    BSPW_LUMP_VISIBILITY, BSPW_LUMP_NODES, BSPW_LUMP_TEXINFO, BSPW_LUMP_FACES,
    BSPW_LUMP_LIGHTING, BSPW_LUMP_CLIPNODES, BSPW_LUMP_LEAFS, BSPW_LUMP_MARKSURFACES,
    BSPW_LUMP_EDGES, BSPW_LUMP_SURFEDGES, BSPW_LUMP_MODELS, BSPW_NUM_LUMPS
};

using bspw_vec3 = std::array<float, 3>;

// One painted box. A wedge is the box cut by a plane: only the part where
// dot(slope_normal, p) <= slope_dist is painted. Slope normals must have a zero x or a
// zero y component (ramps along one axis), so the clipping hulls stay exact.
struct bspw_box_t {
    bspw_vec3 mins{}, maxs{};
    int contents = BSPW_SOLID;
    std::string texture = "wall";
    std::string floor_texture;       // faces it owns that face up; empty: `texture`
    std::string ceiling_texture;     // faces it owns that face down; empty: `texture`
    int light = -1;                  // mono light of faces it owns; -1: the map's
    std::array<uint8_t, 3> color{};  // colour for ".lit" and version 30; all 0: grey of light
    int style = 0;                   // light style of faces it owns
    bool sloped = false;
    bspw_vec3 slope_normal{};
    float slope_dist = 0;
};

// A texture of the texture lump. Pixels default to `fill`; version 30 textures carry
// `palette` (768 bytes, a grey ramp by default). A texture that is not in the map has
// no pixels (mip offsets 0): version 30 maps then find it in their WAD3 files.
struct bspw_texture_t {
    std::string name;
    int width = 16, height = 16;
    int fill = 15;
    bool in_map = true;
    std::vector<uint8_t> pixels;   // width * height, optional
    std::vector<uint8_t> palette;  // 768, optional
};

struct bspw_model_t {
    std::vector<bspw_box_t> boxes;
};

// The world (model 0) starts solid: its boxes paint their contents over it in order, so
// an empty box is a room and a later solid box a pillar in it. The world's bounds are
// the union of its boxes grown by `margin` (the outer walls). Submodels (brush entities,
// "*1" onward) start empty and their bounds are the union of their boxes.
struct bspw_map_t {
    std::vector<bspw_model_t> models{1};
    std::vector<bspw_texture_t> textures;    // textures named by boxes are added as needed
    std::string entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    int light = 200;            // default mono light level of faces
    bool lighting = true;       // false: empty lighting lump, every face unlit
    bool visibility = true;     // false: empty visibility lump, leaves without rows
    float margin = 16;
    double face_cut = 240;      // faces are cut this often along each texture axis (16 x 16 samples)
    std::string wall_texture = "wall";   // faces against the world's implicit solid
    // Light baked from the entities' "light" records (origin, "light" default 300, "style"
    // default 0) instead of the boxes' levels. Each sample, set 1 unit off its face and kept
    // 1 unit inside the face's extents, gets per style the sum over the lights it sees
    // (the world's solid blocks the line) of max(0, light - distance) * cos(angle to the
    // face normal), plus `ambient` in style 0, rounded and clamped to 255. A face carries
    // style 0 and then the other styles that reach it, in the order of the entities, up
    // to four in all; the colour is the grey of the level.
    bool baked_light = false;
    int ambient = 24;
};

// Adds a box to the current model (the last one added) and returns it for tuning.
bspw_box_t &BspW_AddBox(bspw_map_t *map, bspw_vec3 mins, bspw_vec3 maxs, int contents,
                        const char *texture = "wall");
// A wedge: the box cut by the plane dot(normal, p) = dist, the part behind it painted.
bspw_box_t &BspW_AddWedge(bspw_map_t *map, bspw_vec3 mins, bspw_vec3 maxs, bspw_vec3 normal,
                          float dist, int contents, const char *texture = "wall");
// Starts a new brush submodel; boxes added afterwards belong to it. Returns its number
// (1 for "*1").
int BspW_AddSubmodel(bspw_map_t *map);
// Adds or replaces a texture record.
bspw_texture_t &BspW_AddTexture(bspw_map_t *map, const char *name, int width, int height,
                                int fill = 15, bool in_map = true);

struct bspw_output_t {
    std::vector<uint8_t> bsp;
    std::vector<uint8_t> lit;      // version 29: the matching ".lit" file ("ZLIT", 1, RGB)
    int num_leafs = 0;             // leaf records, leaf 0 included
    int num_nodes = 0;
    int num_clipnodes = 0;
    int num_faces = 0;
    int world_visleafs = 0;
};

// Compiles the map. Throws std::runtime_error when a limit of the format is exceeded
// or the boxes are unusable (a submodel without boxes, a bad slope).
bspw_output_t BspW_Compile(const bspw_map_t &map, int version);
std::vector<uint8_t> BspW_Write(const bspw_map_t &map, int version);
// Writes bytes to a file, making its folders; false on failure.
bool BspW_WriteFile(const std::string &path, const std::vector<uint8_t> &bytes);

// Reading and patching the header of a written map (for hostile-map tests).
int32_t BspW_GetInt(const std::vector<uint8_t> &bytes, size_t offset);
void BspW_SetInt(std::vector<uint8_t> *bytes, size_t offset, int32_t value);
void BspW_LumpRange(const std::vector<uint8_t> &bytes, int lump, int32_t *offset, int32_t *length);
void BspW_SetLumpRange(std::vector<uint8_t> *bytes, int lump, int32_t offset, int32_t length);
// The first mip level of a named texture of a written map's texture lump; false when the
// map holds no such texture or its record does not fit the lump.
// The names of a written map's textures in lump order (empty when the lump is unreadable).
std::vector<std::string> BspW_TextureNames(const std::vector<uint8_t> &bytes);
bool BspW_ReadTexture(const std::vector<uint8_t> &bytes, const std::string &name, int *width, int *height,
                      std::vector<uint8_t> *pixels);

// Ready shapes. Every room below has its floor at z 0 and walls `margin` (16) thick;
// the entity text holds the worldspawn and an info_player_start at "0 0 24" unless said.
// room:      one room, interior (-256 -256 0) to (256 256 256).
// pillar:    room with a solid pillar (64 -32 0) to (128 32 256).
// steps:     room with a step 18 high at (64 -256 0)-(256 -64 18) and one 19 high at
//            (64 64 0)-(256 256 19).
// ledge:     room with a ledge (128 -256 0)-(256 256 64).
// water:     room with a pool of water sunk into the floor, (-256 -128 -64)-(-64 128 0),
//            texture "*water".
// tworooms:  two rooms that cannot see each other, (-512 -128 0)-(-128 128 128) and
//            (128 -128 0)-(512 128 128), with a player start in each.
// door:      two rooms (-512 -128 0)-(-16 128 128) and (16 -128 0)-(512 128 128) joined by
//            a doorway (-16 -32 0)-(16 32 96); submodel *1 is the door filling it
//            (-8 -32 0)-(8 32 96), entity func_door; submodel *2 is a bar
//            (-32 -4 -4)-(32 4 4) around its own origin, entity func_rotating at
//            "-256 0 64".
// slope:     room with a ramp: the wedge (0 -256 0)-(128 256 96) under the plane
//            z = 0.75 x (normal (-0.6 0 0.8), dist 0).
// grid:      n x n rooms of 256 x 256 x 128 interior, 32 apart, with a player start in
//            the first; for benchmarks.
bspw_map_t BspW_RoomMap();
bspw_map_t BspW_PillarMap();
bspw_map_t BspW_StepsMap();
bspw_map_t BspW_LedgeMap();
bspw_map_t BspW_WaterMap();
bspw_map_t BspW_TwoRoomsMap();
bspw_map_t BspW_DoorMap();
bspw_map_t BspW_SlopeMap();
bspw_map_t BspW_GridMap(int n);
