// The sample game's status bar pictures, drawn from shapes in the sample's palette,
// and the seven-segment read-back of the numbers the bar draws with them.
#include "tests/support/status_kit.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>

namespace {

// Draws the status bar's pictures as palette-indexed canvases and reads the bar's numbers back
// from a rendered frame. Each drawing function fills a canvas_t with boxes, discs and lines, and
// Lump turns it into a named picture that Kit_StatusBarLumps collects. Digit and Kit_ReadBarDigit
// share the segment boxes and the digit patterns, so a change to either table alters drawing and
// reading together. Reading relies on colours too: digits must stay bright and what lies behind
// them dark, with the two number sets told apart by their green. This index marks clear pixels.
constexpr uint8_t CLEAR = 255;

// The sample's palette: grey shades 0-15, then ramps of 16 shades, dark to light.
constexpr uint8_t Grey(int shade) { return (uint8_t)shade; }
// The greys take the first 16 indices, so Ramp(RED, 8) is 16 + 3 * 16 + 8 = 72. The shade must
// stay within 0-15, or the index falls into a neighbouring ramp.
constexpr uint8_t Ramp(int ramp, int shade) { return (uint8_t)(16 + ramp * 16 + shade); }
constexpr int BROWN = 0, GREEN = 2, RED = 3, ORANGE = 4, GOLD = 5, SKIN = 6, PURPLE = 7, PINK = 8, TEAL = 10,
              YELLOW = 11, BLUE = 12;

// One byte per pixel, row by row from the top. A new canvas is clear unless a fill is given, so
// whatever no shape covers stays see-through.
struct canvas_t {
    int width, height;
    std::vector<uint8_t> pixels;
    canvas_t(int w, int h, uint8_t fill = CLEAR) : width(w), height(h), pixels((size_t)w * h, fill) {}
    // Pixels outside the canvas are dropped, so the shapes built on this may run over an edge.
    void Put(int x, int y, uint8_t colour) {
        if (x >= 0 && y >= 0 && x < width && y < height) pixels[(size_t)y * width + x] = colour;
    }
    // [x0, x1) x [y0, y1)
    void Box(int x0, int y0, int x1, int y1, uint8_t colour) {
        // An empty or reversed range draws nothing, which Shield relies on at its tip.
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) Put(x, y, colour);
    }
    // The centre is itself a pixel, so a disc is 2 * radius + 1 pixels across: radius 3 covers 7.
    void Disc(int cx, int cy, int radius, uint8_t colour) {
        for (int y = cy - radius; y <= cy + radius; y++)
            for (int x = cx - radius; x <= cx + radius; x++)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) Put(x, y, colour);
    }
    // A line `thick` pixels wide from (x0, y0) to (x1, y1).
    void Line(int x0, int y0, int x1, int y1, int thick, uint8_t colour) {
        // One step per pixel of the longer axis leaves no gaps. Each step stamps a square to the
        // right of and below its point, so the line reaches thick - 1 pixels past its end. From
        // (11, 1) to (3, 20) there are 19 steps, and step 10 lands on (7, 11). With equal ends
        // there are 0 steps, and the checks on steps avoid a division by zero.
        const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int i = 0; i <= steps; i++) {
            const int x = x0 + (steps ? (x1 - x0) * i / steps : 0), y = y0 + (steps ? (y1 - y0) * i / steps : 0);
            Box(x, y, x + thick, y + thick, colour);
        }
    }
    KitLump Lump(const std::string &name) const { return {name, KIT_LUMP_PICTURE, Kit_PicLump(width, height, pixels)}; }
};

// ---- numbers ----

// The seven segments a-g of a 24 x 24 cell, as boxes, and the point each is read at.
struct segment_t {
    int x0, y0, x1, y1, read_x, read_y;
};
// The order is the bit order of digit_segments. The boxes do not overlap and each read point lies
// inside its own, so a point tests exactly one segment.
constexpr segment_t segments[7] = {
    {6, 1, 18, 4, 12, 2},     // a: top
    {18, 3, 21, 11, 19, 7},   // b: upper right
    {18, 12, 21, 21, 19, 16}, // c: lower right
    {6, 20, 18, 23, 12, 21},  // d: bottom
    {3, 12, 6, 21, 4, 16},    // e: lower left
    {3, 3, 6, 11, 4, 7},      // f: upper left
    {6, 10, 18, 13, 12, 11},  // g: middle
};
// The lit segments (bit 0 = a) of '0'-'9', then '-'.
constexpr uint8_t digit_segments[11] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f, 0x40};

// The index is 0-9 for a digit and 10 for the minus. Digit 7 has pattern 0x07, so segments a, b
// and c are drawn; the minus, 0x40, is g alone.
canvas_t Digit(int index, uint8_t colour) {
    canvas_t c(24, 24);
    for (int s = 0; s < 7; s++)
        if (digit_segments[index] & (1 << s)) c.Box(segments[s].x0, segments[s].y0, segments[s].x1, segments[s].y1, colour);
    return c;
}

// ---- faces: a round face whose mouth falls and whose blood grows as health goes ----

canvas_t Face(uint8_t skin, uint8_t eyes, int level, bool pain) {
    canvas_t c(24, 24);
    c.Disc(12, 12, 10, skin);
    // The pained face ignores the level for its eyes and mouth; only the blood below still depends
    // on it.
    if (pain) {   // eyes shut, mouth open
        c.Box(6, 8, 10, 10, Grey(1));
        c.Box(14, 8, 18, 10, Grey(1));
        c.Disc(12, 17, 2, Grey(1));
    } else {
        c.Box(7, 7, 10, 10, eyes);
        c.Box(14, 7, 17, 10, eyes);
        // level 0 smiles, 2 is level, 4 frowns
        const int bend = 2 - level;
        // The middle of the mouth stays at rows 16-17 and only the corners move: level 0 bends by
        // 2 and lifts them to row 14, level 4 bends by -2 and drops them to row 18.
        c.Box(8, 16, 16, 18, Grey(1));
        c.Box(6, 16 - bend, 8, 18 - bend, Grey(1));
        c.Box(16, 16 - bend, 18, 18 - bend, Grey(1));
    }
    // One speck per level, alternating between high and low: level 2 gives one at (4, 4) and one
    // at (8, 16), level 0 none. They come last, so they lie over the face.
    for (int i = 0; i < level; i++) c.Box(4 + i * 4, 4 + (i % 2) * 12, 6 + i * 4, 7 + (i % 2) * 12, Ramp(RED, 8));
    return c;
}

// ---- weapons: barrels and stocks, 24 x 16 (the lightning gun 48 x 16) ----

canvas_t Weapon(int kind, int width, uint8_t colour) {
    // Only the default kind uses the width for its shapes; the others have fixed coordinates that
    // fit in 24 pixels.
    canvas_t c(width, 16);
    const uint8_t dark = Grey(3);
    switch (kind) {
    case 0:   // one barrel
        c.Box(2, 6, 21, 8, colour);
        c.Box(2, 8, 8, 12, colour);
        break;
    case 1:   // two barrels
        c.Box(2, 4, 21, 6, colour);
        c.Box(2, 7, 21, 9, colour);
        c.Box(2, 9, 8, 13, colour);
        break;
    case 2:   // a ringed barrel
        c.Box(2, 6, 21, 9, colour);
        for (int x = 6; x < 20; x += 4) c.Box(x, 5, x + 1, 10, dark);
        c.Box(2, 9, 7, 13, colour);
        break;
    case 3:   // a drum of barrels
        c.Box(2, 4, 21, 11, colour);
        // Dark grooves on rows 5, 7 and 9 leave rows of the weapon's colour between them, which
        // look like separate barrels.
        for (int y = 5; y < 11; y += 2) c.Box(10, y, 21, y + 1, dark);
        c.Box(2, 11, 7, 14, colour);
        break;
    case 4:   // a short wide tube
        c.Box(4, 4, 16, 11, colour);
        c.Box(16, 5, 20, 10, dark);
        c.Box(4, 11, 9, 14, colour);
        break;
    case 5:   // a long wide tube
        c.Box(2, 4, 22, 10, colour);
        c.Box(20, 3, 23, 11, colour);
        c.Box(6, 10, 10, 14, colour);
        break;
    default:   // the long gun with its bolt
        c.Box(2, 6, width - 14, 10, colour);
        c.Box(2, 10, 10, 14, colour);
        // The bolt starts where the barrel ends. At width 48 it runs from (34, 8) to (39, 3), (42,
        // 12) and (46, 6).
        c.Line(width - 14, 8, width - 9, 3, 2, Ramp(BLUE, 14));
        c.Line(width - 9, 3, width - 6, 12, 2, Ramp(BLUE, 14));
        c.Line(width - 6, 12, width - 2, 6, 2, Ramp(BLUE, 14));
        break;
    }
    return c;
}

// ---- ammunition, armour and items ----

canvas_t Shells(uint8_t body) {
    canvas_t c(24, 24);
    // Each shell is 5 wide and they start 7 apart, at x = 3, 10 and 17, which leaves gaps of 2.
    for (int i = 0; i < 3; i++) {
        c.Box(3 + i * 7, 4, 8 + i * 7, 16, body);
        c.Box(3 + i * 7, 16, 8 + i * 7, 20, Ramp(GOLD, 12));
    }
    return c;
}

canvas_t Nails(uint8_t body) {
    canvas_t c(24, 24);
    // Each nail narrows from a head 4 wide to a shank of 2 and a point of 1; a spacing of 5 keeps
    // the heads one pixel apart.
    for (int i = 0; i < 4; i++) {
        c.Box(3 + i * 5, 4, 7 + i * 5, 6, body);
        c.Box(4 + i * 5, 6, 6 + i * 5, 18, body);
        c.Box(5 + i * 5, 18, 6 + i * 5, 21, body);
    }
    return c;
}

canvas_t Rocket(uint8_t body) {
    canvas_t c(24, 24);
    c.Box(8, 6, 16, 18, body);
    // Drawn after the body, so the round nose covers its top.
    c.Disc(12, 6, 4, Ramp(RED, 10));
    c.Box(5, 15, 8, 21, Grey(8));
    c.Box(16, 15, 19, 21, Grey(8));
    return c;
}

canvas_t Cells(uint8_t body) {
    canvas_t c(24, 24);
    c.Box(3, 6, 21, 20, body);
    c.Box(9, 3, 15, 6, Grey(9));
    // Three strokes joined end to end make the zigzag of a lightning mark.
    c.Line(13, 8, 9, 13, 2, Ramp(YELLOW, 14));
    c.Line(9, 13, 15, 13, 2, Ramp(YELLOW, 14));
    c.Line(15, 13, 11, 18, 2, Ramp(YELLOW, 14));
    return c;
}

canvas_t Shield(int size, uint8_t body) {
    canvas_t c(size, size);
    const int half = size / 2;
    c.Box(2, 2, size - 2, half, body);
    // Each row loses a pixel on both sides. At size 24, row 12 spans 2-22, row 21 only 11-13, and
    // row 22 is already empty.
    for (int y = half; y < size - 1; y++) c.Box(2 + (y - half), y, size - 2 - (y - half), y + 1, body);
    c.Box(half - 1, 4, half + 1, size - 5, Grey(14));
    return c;
}

canvas_t Key(uint8_t body) {
    canvas_t c(16, 16);
    c.Disc(5, 5, 3, body);
    // Punches the hole in the key's head, so it must follow the disc.
    c.Put(5, 5, CLEAR);
    c.Line(7, 7, 13, 13, 2, body);
    c.Box(10, 12, 12, 15, body);
    return c;
}

canvas_t Ring(int size, uint8_t body) {
    canvas_t c(size, size);
    c.Disc(size / 2, size / 2, size / 2 - 1, body);
    // The clear disc cuts the middle out of the filled one, so the order matters. At size 16 the
    // radii are 7 and 4, a band about 3 pixels thick.
    c.Disc(size / 2, size / 2, size / 2 - 4, CLEAR);
    return c;
}

canvas_t Orb(int size, uint8_t body, uint8_t mark) {
    canvas_t c(size, size);
    c.Disc(size / 2, size / 2, size / 2 - 1, body);
    c.Box(size / 2 - 1, 3, size / 2 + 1, size - 3, mark);
    c.Box(3, size / 2 - 1, size - 3, size / 2 + 1, mark);
    return c;
}

canvas_t Suit(int size, uint8_t body) {
    canvas_t c(size, size);
    c.Disc(size / 2, 4, 3, body);
    c.Box(3, 7, size - 3, size - 1, body);
    c.Box(6, 9, size - 6, 12, Grey(12));   // the visor
    return c;
}

canvas_t Sigil(int i) {
    canvas_t c(8, 16);
    c.Box(3, 1, 5, 15, Ramp(PINK, 12));
    // The crossbar sits 3 rows lower for each number, starting at rows 3, 6, 9 and 12, which tells
    // the four pictures apart.
    c.Box(1, 3 + i * 3, 7, 5 + i * 3, Ramp(PINK, 14));
    return c;
}

// A bar 320 x 24: a fill, a lighter top edge, and darker wells behind the numbers.
canvas_t Bar(uint8_t fill, uint8_t edge, bool wells) {
    canvas_t c(320, 24, fill);
    c.Box(0, 0, 320, 1, edge);
    // Each well is 72 wide, room for three 24-pixel digits, and starts at row 1 to keep the top
    // edge whole. Its near-black fill keeps unlit segments below the reader's brightness limit.
    if (wells)
        for (int x : {24, 136, 248}) c.Box(x, 1, x + 72, 24, Grey(1));
    return c;
}

}  // namespace

std::vector<KitLump> Kit_StatusBarLumps(void) {
    std::vector<KitLump> lumps;
    // One buffer serves all the formatted names, also inside weapon_row. That works because Lump
    // takes a std::string, which copies the text before the next name is written.
    char name[32];
    const uint8_t normal = Ramp(GOLD, 14), red = Ramp(RED, 13);
    for (int set = 0; set < 2; set++) {
        const char *prefix = set ? "anum_" : "num_";
        for (int i = 0; i < 10; i++) {
            snprintf(name, sizeof(name), "%s%i", prefix, i);
            lumps.push_back(Digit(i, set ? red : normal).Lump(name));
        }
        lumps.push_back(Digit(10, set ? red : normal).Lump(std::string(prefix) + "minus"));
    }
    // Narrower than the digits and drawn in the normal colour only. Kit_ReadBarDigit has no
    // pattern for the colon or the slash.
    canvas_t colon(16, 24);
    colon.Box(6, 6, 10, 10, normal);
    colon.Box(6, 14, 10, 18, normal);
    lumps.push_back(colon.Lump("num_colon"));
    canvas_t slash(16, 24);
    slash.Line(11, 1, 3, 20, 3, normal);
    lumps.push_back(slash.Lump("num_slash"));

    const char *weapons[] = {"shotgun", "sshotgun", "nailgun", "snailgun", "rlaunch", "srlaunch", "lightng"};
    // row 0 held, row 1 in hand, rows 2-6 the flash of a new pick-up, bright to dim
    auto weapon_row = [&](int row, const char *prefix, const char *const *names, int count, int first_kind) {
        // The flash shades fall by 2 a row, from 13 in row 2 to 5 in row 6.
        const uint8_t colour = row == 0 ? Grey(9) : row == 1 ? Ramp(GOLD, 13) : Ramp(ORANGE, 17 - 2 * row);
        for (int k = 0; k < count; k++) {
            const int kind = first_kind + k, width = kind == 6 ? 48 : 24;
            // Rows 0 and 1 take the caller's prefix; later rows ignore it and count from 1, so row
            // 2 gives "inva1_shotgun" and row 6 "inva5_shotgun".
            if (row < 2)
                snprintf(name, sizeof(name), "%s%s", prefix, names[k]);
            else
                snprintf(name, sizeof(name), "inva%i_%s", row - 1, names[k]);
            lumps.push_back(Weapon(kind, width, colour).Lump(name));
        }
    };
    for (int row = 0; row < 7; row++) weapon_row(row, row ? "inv2_" : "inv_", weapons, 7, 0);

    lumps.push_back(Shells(Ramp(RED, 10)).Lump("sb_shells"));
    lumps.push_back(Nails(Grey(11)).Lump("sb_nails"));
    lumps.push_back(Rocket(Ramp(BROWN, 12)).Lump("sb_rocket"));
    lumps.push_back(Cells(Ramp(BLUE, 9)).Lump("sb_cells"));
    // The three armours share one shape and differ only in colour.
    lumps.push_back(Shield(24, Ramp(GREEN, 10)).Lump("sb_armor1"));
    lumps.push_back(Shield(24, Ramp(YELLOW, 11)).Lump("sb_armor2"));
    lumps.push_back(Shield(24, Ramp(RED, 11)).Lump("sb_armor3"));
    lumps.push_back(Key(Grey(13)).Lump("sb_key1"));
    lumps.push_back(Key(Ramp(GOLD, 13)).Lump("sb_key2"));
    lumps.push_back(Ring(16, Ramp(PURPLE, 12)).Lump("sb_invis"));
    lumps.push_back(Orb(16, Ramp(RED, 10), Ramp(YELLOW, 14)).Lump("sb_invuln"));
    lumps.push_back(Suit(16, Ramp(GREEN, 9)).Lump("sb_suit"));
    lumps.push_back(Orb(16, Ramp(BLUE, 10), Grey(15)).Lump("sb_quad"));
    for (int i = 0; i < 4; i++) {
        snprintf(name, sizeof(name), "sb_sigil%i", i + 1);
        lumps.push_back(Sigil(i).Lump(name));
    }

    const uint8_t skin = Ramp(SKIN, 9);
    // Levels count from 0 and names from 1: "face1" is the smiling face without blood, "face5" the
    // frowning one with four specks. Each level also gets a pained twin.
    for (int level = 0; level < 5; level++) {
        snprintf(name, sizeof(name), "face%i", level + 1);
        lumps.push_back(Face(skin, Grey(1), level, false).Lump(name));
        snprintf(name, sizeof(name), "face_p%i", level + 1);
        lumps.push_back(Face(skin, Grey(1), level, true).Lump(name));
    }
    // The special faces use level 0, so they smile and carry no blood; skin and eye colours set
    // them apart.
    lumps.push_back(Face(Grey(4), Grey(1), 0, false).Lump("face_invis"));
    lumps.push_back(Face(Ramp(GOLD, 12), Ramp(RED, 12), 0, false).Lump("face_invul2"));
    lumps.push_back(Face(Grey(4), Ramp(RED, 12), 0, false).Lump("face_inv2"));
    lumps.push_back(Face(Ramp(BLUE, 11), Grey(15), 0, false).Lump("face_quad"));

    lumps.push_back(Bar(Grey(3), Grey(6), true).Lump("sbar"));
    lumps.push_back(Bar(Grey(2), Grey(5), false).Lump("ibar"));
    lumps.push_back(Bar(Grey(2), Ramp(BLUE, 6), false).Lump("scorebar"));

    // the mission packs' pictures, in colours of their own
    const char *calvorin[] = {"laser", "mjolnir", "gren_prox", "prox_gren", "prox"};
    // The same seven rows and names as weapon_row, but rows 0 and 1 are teal. The kinds stop at 4,
    // so 24 pixels suffice.
    for (int row = 0; row < 7; row++) {
        const uint8_t colour = row == 0 ? Ramp(TEAL, 9) : row == 1 ? Ramp(TEAL, 14) : Ramp(ORANGE, 17 - 2 * row);
        for (int k = 0; k < 5; k++) {
            if (row < 2)
                snprintf(name, sizeof(name), "%s%s", row ? "inv2_" : "inv_", calvorin[k]);
            else
                snprintf(name, sizeof(name), "inva%i_%s", row - 1, calvorin[k]);
            lumps.push_back(Weapon(k, 24, colour).Lump(name));
        }
    }
    lumps.push_back(Suit(24, Ramp(TEAL, 10)).Lump("sb_wsuit"));
    lumps.push_back(Shield(24, Ramp(TEAL, 12)).Lump("sb_eshld"));
    lumps.push_back(Bar(Grey(2), Ramp(ORANGE, 6), false).Lump("r_invbar1"));
    lumps.push_back(Bar(Grey(2), Ramp(PURPLE, 6), false).Lump("r_invbar2"));
    const char *pelth[] = {"r_lava", "r_superlava", "r_gren", "r_multirock", "r_plasma"};
    // Starting at kind 1 ends at kind 5, which stays clear of the 48-pixel gun.
    for (int k = 0; k < 5; k++) lumps.push_back(Weapon(k + 1, 24, Ramp(PURPLE, 12)).Lump(pelth[k]));
    lumps.push_back(Shield(24, Ramp(PURPLE, 11)).Lump("r_shield1"));
    lumps.push_back(Ring(24, Ramp(TEAL, 12)).Lump("r_agrav1"));
    canvas_t border(24, 24, Grey(12));
    // Clearing the inside leaves a frame 1 pixel wide at the sides and 3 at the top and bottom.
    border.Box(1, 3, 23, 21, CLEAR);
    lumps.push_back(border.Lump("r_teambord"));
    lumps.push_back(Nails(Ramp(ORANGE, 13)).Lump("r_ammolava"));
    lumps.push_back(Rocket(Ramp(PURPLE, 11)).Lump("r_ammomulti"));
    lumps.push_back(Cells(Ramp(PINK, 10)).Lump("r_ammoplasma"));
    return lumps;
}

ReadBarDigit Kit_ReadBarDigit(const std::vector<uint8_t> &rgba, int width, int x, int y) {
    ReadBarDigit out;
    // The height follows from the buffer's size. A width of 0 gives height 0, so every point is
    // skipped and the cell reads as blank.
    const int height = width > 0 ? (int)(rgba.size() / 4 / (size_t)width) : 0;
    int lit = 0, red_votes = 0, count = 0;
    for (int s = 0; s < 7; s++) {
        const int px = x + segments[s].read_x, py = y + segments[s].read_y;
        if (px < 0 || py < 0 || px >= width || py >= height) continue;
        const uint8_t *p = &rgba[((size_t)py * width + px) * 4];
        // the digits are bright and the bars behind them dark
        if (p[0] < 160) continue;
        lit |= 1 << s;
        count++;
        // Both number sets pass the test on red; a low green marks a point as belonging to the red
        // set.
        if (p[1] < 140) red_votes++;
    }
    if (!lit) return out;
    // Needs more than half of the lit points: 3 of 6 is not red, 4 of 6 is.
    out.red = red_votes * 2 > count;
    // Stays '?' unless the whole pattern matches. A missed point can also give another digit: an 8
    // without its middle segment reads as 0.
    out.c = '?';
    for (int i = 0; i < 11; i++)
        if (digit_segments[i] == lit) out.c = i < 10 ? (char)('0' + i) : '-';
    return out;
}

// Gives one character per cell, so the text is as long as the digits asked for: a lone 7 in the
// last of three cells reads as "  7". The caller may pass null for red; otherwise it is written on
// every call, and false when all cells are blank.
std::string Kit_ReadBarNumber(const std::vector<uint8_t> &rgba, int width, int x, int y, int digits, bool *red) {
    std::string text;
    bool any_red = false;
    for (int k = 0; k < digits; k++) {
        ReadBarDigit d = Kit_ReadBarDigit(rgba, width, x + 24 * k, y);
        text += d.c;
        any_red = any_red || (d.c != ' ' && d.red);
    }
    if (red) *red = any_red;
    return text;
}
