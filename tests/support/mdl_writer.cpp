// The kit's classic alias model writer (little-endian, laid out field by field).
#include "tests/support/mdl_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tests/support/kit_files.h"

namespace {

// Turns descriptions of models and sprites into file bytes, and builds small ready-made
// descriptions to feed in. Out is the growing buffer that the Mdl_, Z2_ and Spr_ writers share;
// its integers go out low byte first and its floats as their bit pattern. Mdl_Write and Spr_Write
// stream their parts front to back, while Z2_Write works out the offsets first, so the order it
// writes in must match its sums. Lists are written as given, so a mismatch in the description
// reaches the file.
struct Out {
    std::vector<uint8_t> b;
    void u8(uint8_t v) { b.push_back(v); }
    void i32(int32_t v) {
        for (int i = 0; i < 4; i++) b.push_back((uint8_t)((uint32_t)v >> (8 * i)));
    }
    void f32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        i32((int32_t)u);
    }
    void bytes(const void *p, size_t n) {
        const uint8_t *q = (const uint8_t *)p;
        b.insert(b.end(), q, q + n);
    }
};

// Writes the layout shared by a single frame and a pose of a group. Each corner takes three bytes
// and a zero, so the box is the first 8 bytes, which the group code in Mdl_Write relies on.
void PutPose(Out &o, const MdlPose &pose) {
    // The corners start at the opposite extremes, so the first vertex replaces both.
    uint8_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (const MdlVertex &v : pose.verts)
        for (int i = 0; i < 3; i++) {
            if (v.v[i] < lo[i]) lo[i] = v.v[i];
            if (v.v[i] > hi[i]) hi[i] = v.v[i];
        }
    // Without vertices lo would stay at 255, above hi; this makes the box all zero.
    if (pose.verts.empty()) lo[0] = lo[1] = lo[2] = 0;
    o.bytes(lo, 3);
    o.u8(0);
    o.bytes(hi, 3);
    o.u8(0);
    char name[16] = {};
    // At most 15 characters go into a zeroed array, so even a cut name ends with a zero.
    std::strncpy(name, pose.name.c_str(), 15);
    o.bytes(name, 16);
    for (const MdlVertex &v : pose.verts) {
        o.bytes(v.v, 3);
        o.u8(v.normal);
    }
}

}  // namespace

// The format holds no offsets: a reader finds each part from the counts and sizes before it. An
// overridden count changes the header word alone, and the lists still go out in full.
std::vector<uint8_t> Mdl_Write(const MdlSpec &s) {
    Out o;
    o.bytes(s.ident, 4);
    o.i32(s.version);
    for (float f : s.scale) o.f32(f);
    for (float f : s.scale_origin) o.f32(f);
    o.f32(s.radius);
    for (float f : s.eye) o.f32(f);
    // Since -1 marks "use the real count", it cannot itself be written this way; 0 or -2 can.
    o.i32(s.num_skins != -1 ? s.num_skins : (int32_t)s.skins.size());
    o.i32(s.skin_width);
    o.i32(s.skin_height);
    o.i32(s.num_verts != -1 ? s.num_verts : (int32_t)s.texverts.size());
    o.i32(s.num_tris != -1 ? s.num_tris : (int32_t)s.triangles.size());
    o.i32(s.num_frames != -1 ? s.num_frames : (int32_t)s.frames.size());
    o.i32(s.sync_type);
    o.i32(s.flags);
    o.f32(s.size);

    for (const MdlSkin &skin : s.skins) {
        if (!skin.group) {
            o.i32(0);
            // Only the first image of a single skin is used; with none, the zero type word stands
            // alone.
            if (!skin.images.empty()) o.bytes(skin.images[0].data(), skin.images[0].size());
            continue;
        }
        o.i32(1);
        // The count comes from the images alone, so a well-formed group needs one interval for
        // each image.
        o.i32((int32_t)skin.images.size());
        for (float f : skin.intervals) o.f32(f);
        for (const auto &img : skin.images) o.bytes(img.data(), img.size());
    }
    for (const MdlTexVert &t : s.texverts) {
        o.i32(t.on_seam);
        o.i32(t.s);
        o.i32(t.t);
    }
    for (const MdlTriangle &t : s.triangles) {
        o.i32(t.faces_front);
        for (int v : t.v) o.i32(v);
    }
    for (const MdlFrame &f : s.frames) {
        if (!f.group) {
            o.i32(0);
            if (!f.poses.empty()) PutPose(o, f.poses[0]);
            continue;
        }
        o.i32(1);
        o.i32((int32_t)f.poses.size());
        // the group's box covers all its poses
        MdlPose all;
        for (const MdlPose &p : f.poses) all.verts.insert(all.verts.end(), p.verts.begin(), p.verts.end());
        // PutPose runs on the merged vertices into a scratch buffer, and only its 8 box bytes are
        // kept. Poses spanning 0 to 10 and 5 to 20 on an axis give 0 to 20.
        Out box;
        PutPose(box, all);
        o.bytes(box.b.data(), 8);
        for (float iv : f.intervals) o.f32(iv);
        for (const MdlPose &p : f.poses) PutPose(o, p);
    }
    return o.b;
}

bool Mdl_WriteFile(const std::string &path, const MdlSpec &spec) { return Kit_SaveFile(path, Mdl_Write(spec)); }

MdlSpec Mdl_Triangle(uint8_t colour) {
    MdlSpec s;
    // A stored 10 becomes 10 * 0.1 = 1 unit, which is the radius set below.
    s.scale = {0.1f, 0.1f, 0.1f};
    s.radius = 1;
    s.sync_type = 1;
    MdlSkin skin;
    // The 64 bytes fill the 8 x 8 skin size that MdlSpec starts with, so the two must change
    // together.
    skin.images.push_back(std::vector<uint8_t>(64, colour));
    s.skins.push_back(skin);
    s.texverts = {{0, 0, 0}, {0, 7, 0}, {0, 0, 7}};
    s.triangles = {{1, {0, 1, 2}}};
    MdlFrame f;
    f.poses.push_back({"skin", {{{0, 0, 0}, 0}, {{10, 0, 0}, 0}, {{0, 10, 0}, 0}}});
    s.frames.push_back(f);
    return s;
}

MdlSpec Mdl_Box(const float mins[3], const float maxs[3], int frames, uint8_t colour) {
    MdlSpec s;
    for (int i = 0; i < 3; i++) {
        // Spreads bytes 0 to 255 over the box: from -16 to 16 the scale is 32 / 255, byte 0 gives
        // -16 and byte 255 gives 16.
        s.scale[i] = (maxs[i] - mins[i]) / 255.0f;
        s.scale_origin[i] = mins[i];
    }
    float r = 0;
    for (int i = 0; i < 3; i++) {
        // Takes the side farther from the origin, so the radius reaches the farthest corner; -16
        // to 32 contributes 32.
        float m = std::max(-mins[i], maxs[i]);
        r += m * m;
    }
    s.radius = std::sqrt(r);
    s.skin_width = 16;
    s.skin_height = 16;
    MdlSkin skin;
    skin.images.push_back(std::vector<uint8_t>(256, colour));
    s.skins.push_back(skin);
    // corner i has x from bit 0, y from bit 1, z from bit 2
    for (int i = 0; i < 8; i++) s.texverts.push_back({0, (i & 1) ? 15 : 0, (i & 2) ? 15 : 0});
    // Each row goes around one face in order, so the split along q[0] to q[2] covers it. {0, 2, 3,
    // 1} is the low z face, as bit 2 is clear in all four. The rows all wind the same way seen
    // from outside; swapping two corners would turn a face over.
    static const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                    {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto &q : quads) {
        s.triangles.push_back({1, {q[0], q[1], q[2]}});
        s.triangles.push_back({1, {q[0], q[2], q[3]}});
    }
    for (int f = 0; f < frames; f++) {
        MdlFrame frame;
        MdlPose pose;
        pose.name = "frame" + std::to_string(f);
        uint8_t inset = (uint8_t)(f % 4);   // a small change per frame, so poses differ
        for (int i = 0; i < 8; i++) {
            MdlVertex v{};
            // Frame 1 puts its corners at bytes 1 and 254, one step inside the box. Frame 4 has
            // inset 0 again, and so the vertices of frame 0.
            for (int a = 0; a < 3; a++) v.v[a] = (i >> a) & 1 ? (uint8_t)(255 - inset) : inset;
            v.normal = (uint8_t)i;
            pose.verts.push_back(v);
        }
        frame.poses.push_back(pose);
        s.frames.push_back(frame);
    }
    return s;
}

int32_t Z2_FloatWord(float f) {
    int32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

std::vector<uint8_t> Z2_Write(const Z2Spec &s) {
    // The first frame sets the vertex count for the whole file, so the others must have as many or
    // the offsets no longer fit the data.
    int32_t nverts = s.frames.empty() ? 0 : (int32_t)s.frames[0].verts.size();
    // Scale and translate take 12 bytes each and the name 16, which makes 40; 3 vertices give 52.
    int32_t frame_size = 40 + 4 * nverts;
    // The ident and 16 words take 68 bytes. With one skin, 3 coordinates, 1 triangle and two
    // 52-byte frames, the parts start at 68, 132, 144, 156 and 260.
    int32_t ofs_skins = 68;
    int32_t ofs_st = ofs_skins + 64 * (int32_t)s.skins.size();
    int32_t ofs_tris = ofs_st + 4 * (int32_t)s.st.size();
    int32_t ofs_frames = ofs_tris + 12 * (int32_t)s.triangles.size();
    int32_t ofs_glcmds = ofs_frames + frame_size * (int32_t)s.frames.size();
    int32_t ofs_end = ofs_glcmds + 4 * (int32_t)s.commands.size();
    Out o;
    o.bytes("KVP2", 4);
    // The order here is that of z2word_e, by which Z2_Patch and Z2_Word find their words, so both
    // lists must change together.
    for (int32_t w : {s.version, s.skin_width, s.skin_height, frame_size, (int32_t)s.skins.size(), nverts,
                      (int32_t)s.st.size(), (int32_t)s.triangles.size(), (int32_t)s.commands.size(),
                      (int32_t)s.frames.size(), ofs_skins, ofs_st, ofs_tris, ofs_frames, ofs_glcmds, ofs_end})
        o.i32(w);
    for (const std::string &name : s.skins) {
        char buf[64] = {};
        // A path of 64 bytes or more fills the field and leaves no zero at its end.
        std::memcpy(buf, name.data(), std::min<size_t>(name.size(), 64));
        o.bytes(buf, 64);
    }
    for (const auto &st : s.st)
        for (int16_t v : st) o.bytes(&v, 2);   // the kit runs on little-endian hosts
    for (const auto &t : s.triangles)
        for (int16_t v : t) o.bytes(&v, 2);
    for (const Z2Frame &f : s.frames) {
        for (float v : f.scale) o.f32(v);
        for (float v : f.translate) o.f32(v);
        char name[16] = {};
        std::strncpy(name, f.name.c_str(), 15);
        o.bytes(name, 16);
        for (const MdlVertex &v : f.verts) {
            o.bytes(v.v, 3);
            o.u8(v.normal);
        }
    }
    for (int32_t w : s.commands) o.i32(w);
    return o.b;
}

void Z2_Patch(std::vector<uint8_t> &file, int word, int32_t value) {
    // Word 3 lands in bytes 12 to 15. The word must lie inside the file, as the vector is not
    // grown.
    for (int i = 0; i < 4; i++) file[(size_t)word * 4 + i] = (uint8_t)((uint32_t)value >> (8 * i));
}

int32_t Z2_Word(const std::vector<uint8_t> &file, int word) {
    uint32_t w = 0;
    // Gathering in an unsigned word lets the top byte reach the sign bit; fe ff ff ff comes back
    // as -2.
    for (int i = 0; i < 4; i++) w |= (uint32_t)file[(size_t)word * 4 + i] << (8 * i);
    return (int32_t)w;
}

Z2Spec Z2_Triangle(int frames, const std::string &skin) {
    Z2Spec s;
    if (!skin.empty()) s.skins.push_back(skin);
    s.st = {{0, 0}, {7, 0}, {0, 7}};
    s.triangles = {{0, 1, 2, 0, 1, 2}};
    for (int f = 0; f < frames; f++) {
        Z2Frame fr;
        fr.name = "frame" + std::to_string(f);
        fr.translate = {(float)f, 0, 0};
        fr.verts = {{{0, 0, 0}, 0}, {{10, 0, 0}, 0}, {{0, 10, 0}, 0}};
        s.frames.push_back(fr);
    }
    // A count of 3, three groups of s, t and vertex index, and a closing 0 make 11 words. The
    // coordinates go in as float bits, so 1 is stored as 0x3f800000.
    s.commands = {3, Z2_FloatWord(0), Z2_FloatWord(0), 0, Z2_FloatWord(1), Z2_FloatWord(0), 1,
                  Z2_FloatWord(0), Z2_FloatWord(1), 2, 0};
    return s;
}

std::vector<uint8_t> Spr_Write(const SprSpec &s) {
    Out o;
    o.bytes("KVSP", 4);
    o.i32(s.version);
    o.i32(s.type);
    o.f32(s.radius);
    o.i32(s.maxwidth);
    o.i32(s.maxheight);
    o.i32(s.num_frames != -1 ? s.num_frames : (int32_t)s.entries.size());
    o.f32(s.beamlength);
    o.i32(s.synctype);
    auto frame = [&](const SprFrame &f) {
        o.i32(f.origin_x);
        o.i32(f.origin_y);
        o.i32(f.width);
        o.i32(f.height);
        // Given pixels go out whatever their number, and only an empty list is replaced by fill.
        // The size test keeps a negative dimension from becoming a huge count.
        if (!f.pixels.empty()) o.bytes(f.pixels.data(), f.pixels.size());
        else if (f.width > 0 && f.height > 0) o.b.insert(o.b.end(), (size_t)f.width * f.height, f.fill);
    };
    for (const SprEntry &e : s.entries) {
        if (!e.group) {
            o.i32(0);
            if (!e.frames.empty()) frame(e.frames[0]);
            continue;
        }
        o.i32(1);
        o.i32((int32_t)e.frames.size());
        for (float f : e.intervals) o.f32(f);
        for (const SprFrame &f : e.frames) frame(f);
    }
    return o.b;
}

SprSpec Spr_Single(int w, int h, uint8_t colour) {
    SprSpec s;
    s.maxwidth = w;
    s.maxheight = h;
    SprFrame f;
    // A 4 x 4 sprite gets the origin (-2, 2). Division drops the fraction toward zero, so a width
    // of 5 also gives -2.
    f.origin_x = -w / 2;
    f.origin_y = h / 2;
    f.width = w;
    f.height = h;
    f.fill = colour;
    s.entries.push_back({false, {f}, {}});
    return s;
}

MdlSpec Mdl_Grid(int cols, int rows, int frames, uint8_t colour) {
    MdlSpec s;
    // With the origin below, byte 0 is -32, byte 128 is 0 and byte 255 is 31.75.
    s.scale = {0.25f, 0.25f, 0.25f};
    s.scale_origin = {-32, -32, -32};
    s.radius = 64;
    s.skin_width = s.skin_height = 16;
    s.skins.push_back(MdlSkin{false, {std::vector<uint8_t>(256, colour)}, {}});
    // Both cols and rows must be at least 1, since they are divisors here. A 2 x 2 grid has 9
    // vertices and 8 triangles.
    for (int r = 0; r <= rows; r++)
        for (int c = 0; c <= cols; c++) s.texverts.push_back({0, c * 15 / cols, r * 15 / rows});
    // Follows the row by row order in which coordinates and vertices are pushed; with 2 columns,
    // column 1 of row 2 is 2 * 3 + 1 = 7.
    auto at = [cols](int c, int r) { return r * (cols + 1) + c; };
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            s.triangles.push_back({1, {at(c, r), at(c + 1, r), at(c + 1, r + 1)}});
            s.triangles.push_back({1, {at(c, r), at(c + 1, r + 1), at(c, r + 1)}});
        }
    for (int f = 0; f < frames; f++) {
        MdlFrame frame;
        MdlPose pose;
        pose.name = "grid" + std::to_string(f);
        // The x byte cycles through 128, 136 and 144, which are 0, 2 and 4 units. Adding f shifts
        // the ripple by one vertex a frame, so frame 3 repeats the vertices of frame 0.
        for (int r = 0; r <= rows; r++)
            for (int c = 0; c <= cols; c++)
                pose.verts.push_back({{(uint8_t)(128 + ((c + r + f) % 3) * 8), (uint8_t)(c * 255 / cols),
                                       (uint8_t)(r * 255 / rows)},
                                      (uint8_t)((c + r) % 162)});
        frame.poses.push_back(pose);
        s.frames.push_back(frame);
    }
    return s;
}
