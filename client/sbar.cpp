// Status bar, scoreboard and intermission: the bar and inventory row at the bottom of
// the screen, the score panels, the deathmatch ranking, the intermission and the finale.
#include "client/client.h"

#include <cstdio>
#include <cstring>

#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host.h"
#include "render/render.h"

namespace {

// The Sbar_*At helpers take y relative to the top of this bar, so y = 0 is the bar's first line
// and y = -24 is the top of the inventory row above it.
constexpr int SBAR_HEIGHT = 24;
// Row 0 is the unselected icon, row 1 the selected one, and rows 2 to 6 are the five flash frames
// chosen by Sbar_WeaponRow.
constexpr int NUM_WEAPON_ROWS = 7;
constexpr int NUM_WEAPONS = 7;
constexpr int NUM_CALVORIN_WEAPONS = 5;

constexpr int IT_SHELLS = 0x100, IT_NAILS = 0x200, IT_ROCKETS = 0x400, IT_CELLS = 0x800;
constexpr int IT_ARMOR1 = 0x2000, IT_ARMOR2 = 0x4000, IT_ARMOR3 = 0x8000;
constexpr int IT_KEY1 = 0x20000, IT_KEY2 = 0x40000;
constexpr int IT_INVISIBILITY = 0x80000, IT_INVULNERABILITY = 0x100000, IT_QUAD = 0x400000;
constexpr int PELTH_ARMOR1 = 0x800000, PELTH_ARMOR2 = 0x1000000, PELTH_ARMOR3 = 0x2000000;
// The order matters to Sbar_FirstAmmoIcon: entries 0 to 3 index sb.ammo and entries 4 to 6 index
// sb.pelth_ammo. Some masks clash with the IT_ ones, for example 0x100 is IT_SHELLS above but
// entry 1 here.
constexpr int PELTH_AMMO[7] = {0x80, 0x100, 0x200, 0x400, 0x4000000, 0x8000000, 0x10000000};
// Active weapon values from here up belong to the five pelth_weapons pictures, each value double
// the one before: 4096, 8192, 16384 and so on.
constexpr int PELTH_WEAPON_BASE = 4096;

// Static storage starts zeroed, so a picture that Sbar_Startup did not load stays null. The
// drawing entry points that depend on these pictures test `started` first.
struct sbar_state_t {
    bool started;
    bool showscores;
    // The first index is the digit set (0 for "num_", 1 for "anum_"), the second is the digit
    // itself, with 10 for the minus sign.
    glpic_t *nums[2][11];
    glpic_t *colon, *slash;
    glpic_t *weapons[NUM_WEAPON_ROWS][NUM_WEAPONS];
    glpic_t *ammo[4];
    glpic_t *armor[3];
    glpic_t *items[6];
    glpic_t *sigils[4];
    // The first index is the health level from lowest to highest, the second is 1 while the pain
    // face shows.
    glpic_t *faces[5][2];
    glpic_t *face_invis, *face_invuln, *face_invis_invuln, *face_quad;
    glpic_t *sbar, *ibar, *scorebar;
    glpic_t *disc;
    glpic_t *calvorin_weapons[NUM_WEAPON_ROWS][NUM_CALVORIN_WEAPONS];
    glpic_t *calvorin_items[2];
    glpic_t *pelth_invbar[2];
    glpic_t *pelth_weapons[5];
    glpic_t *pelth_items[2];
    glpic_t *pelth_teambord;
    glpic_t *pelth_ammo[3];
    // Scratch space that each ranking drawer refills through Sbar_OrderFrags, so its contents hold
    // only until the next such call.
    int fragsort[CL_MAX_SCOREBOARD];
    int scoreboardlines;
};
sbar_state_t sb;

const char *const weapon_names[NUM_WEAPONS] = {"shotgun", "sshotgun", "nailgun", "snailgun",
                                               "rlaunch", "srlaunch", "lightng"};
const char *const calvorin_weapon_names[NUM_CALVORIN_WEAPONS] = {"laser", "mjolnir", "gren_prox", "prox_gren",
                                                                 "prox"};

// With gametype 1 the bar sits at the left edge, which leaves room on its right for
// Sbar_DrawSideScores. Otherwise the 320-wide bar is centred: a width of 640 gives an offset of
// 160.
int Sbar_XOffset(void) { return cl.gametype == 1 ? 0 : ((int)vid.conwidth - 320) / 2; }

// The local player's scoreboard slot, or -1 when the view entity is no player.
int Sbar_LocalSlot(void) {
    if (cl.viewentity < 1 || cl.viewentity > cl.maxclients || !cl.scores) return -1;
    return cl.viewentity - 1;
}

void Sbar_PicAtEx(int x, int y, const glpic_t *pic, float alpha) {
    if (!pic) return;
    Draw_PicWithAlpha(x + Sbar_XOffset(), y + (int)vid.conheight - SBAR_HEIGHT, pic, alpha);
}

// The default alpha of 0 means an opaque bar, as does 1: only values between blend it,
// or the bar would vanish on a fresh configuration.
void Sbar_PicAt(int x, int y, const glpic_t *pic) {
    const float alpha = sbar_alpha.value;
    Sbar_PicAtEx(x, y, pic, alpha > 0 && alpha < 1 ? alpha : 1.0f);
}

// Characters get 4 extra pixels to the right that Sbar_PicAt and Sbar_TextAt do not add, so the
// same x does not line up between them.
void Sbar_CharAt(int x, int y, int glyph) {
    Draw_Glyph(x + 4 + Sbar_XOffset(), y + (int)vid.conheight - SBAR_HEIGHT, glyph);
}

void Sbar_TextAt(int x, int y, const char *text) {
    Draw_Text(x + Sbar_XOffset(), y + (int)vid.conheight - SBAR_HEIGHT, text, 0);
}

// The argument is already a multiple of 16, the start of a palette row. Adding 8 picks an entry in
// the middle of that row, so 0x40 becomes 72.
int Sbar_ColourOffset(int colour) { return colour + 8; }

// The two commands form a press and release pair: the flag stays set until "-showscores" runs, and
// Sbar_Render reads it on each call.
void Sbar_ShowScores_f(void) { sb.showscores = true; }
void Sbar_HideScores_f(void) { sb.showscores = false; }

// The text of a number and where its digits start when only the last `digits` show.
const char *Sbar_NumberText(int number, int digits, int *pad) {
    // The result points into this static buffer, so it must be used before the next call
    // overwrites it.
    static char text[16];
    int length = Sbar_IntToText(number, text);
    const char *start = text;
    // Extra leading characters are dropped and missing ones are reported as padding. With 3
    // digits, 1234 shows as "234" with pad 0, while 7 shows as "7" with pad 2.
    if (length > digits) start += length - digits;
    *pad = length < digits ? digits - length : 0;
    return start;
}

// Accepts just '-' and '0' to '9'. Any other character would index outside the digit pictures.
int Sbar_DigitIndex(char c) { return c == '-' ? 10 : c - '0'; }

// The caller's buffer must hold 16 bytes. Short numbers are padded on the left with spaces to
// three characters; longer ones are not shortened here, and the callers draw the first three
// characters.
void Sbar_FramesText(int number, char *text) { snprintf(text, 16, "%3i", number); }

// The four scoreboard fills of a player's colours.
void Sbar_Colours(int slot, int *top, int *bottom) {
    // The high four bits are the top colour and the low four the bottom one. For 0x4d the top is
    // 0x40 + 8 = 72 and the bottom is 0xd0 + 8 = 216. The slot must be valid and cl.scores set, as
    // neither is checked here.
    const int colors = cl.scores[slot].colors;
    *top = Sbar_ColourOffset(colors & 0xf0);
    *bottom = Sbar_ColourOffset((colors & 15) << 4);
}

}  // namespace

// Collects the digits from last to first and then copies them out reversed. The caller's buffer
// needs 12 bytes for the longest result, "-2147483648" with its terminator. The returned length
// leaves the terminator out.
int Sbar_IntToText(int32_t number, char *text) {
    char digits[12];
    int count = 0;
    // Work in the negative range so the most negative number has its digits too.
    int32_t n = number < 0 ? number : -number;
    // Testing at the end of the loop gives 0 its one digit. As n is never positive, n % 10 lies
    // between -9 and 0, so subtracting it from '0' gives the right character: -42 yields '2', then
    // '4'.
    do {
        digits[count++] = (char)('0' - n % 10);
        n /= 10;
    } while (n);
    int length = 0;
    if (number < 0) text[length++] = '-';
    while (count) text[length++] = digits[--count];
    text[length] = 0;
    return length;
}

// Right-aligns the number in a field of `digits` cells, each 24 pixels wide, so 7 in a three-digit
// field is drawn at x + 48. The colour is the first index of sb.nums and must be 0 or 1.
void Sbar_NumberAt(int x, int y, int number, int digits, int colour) {
    int pad;
    const char *text = Sbar_NumberText(number, digits, &pad);
    x += 24 * pad;
    for (; *text; text++, x += 24) Sbar_PicAt(x, y, sb.nums[colour][Sbar_DigitIndex(*text)]);
}

// Has the same layout as Sbar_NumberAt but takes absolute screen coordinates and ignores the bar's
// transparency. It bypasses Sbar_PicAtEx, so it needs its own null test.
void Sbar_BigNumberAt(int x, int y, int number, int digits, int colour) {
    int pad;
    const char *text = Sbar_NumberText(number, digits, &pad);
    x += 24 * pad;
    for (; *text; text++, x += 24) {
        const glpic_t *pic = sb.nums[colour][Sbar_DigitIndex(*text)];
        if (pic) Draw_PicQuad(x, y, pic);
    }
}

// Fills `order` with the slots whose name is not empty, highest frags first, and returns how many
// there are. The array needs room for CL_MAX_SCOREBOARD entries. The strict comparison keeps ties
// in slot order: frags of 5, 9 and 9 in slots 0 to 2 give 1, 2, 0.
int Sbar_OrderFrags(int *order) {
    int count = 0;
    if (!cl.scores) return 0;
    for (int i = 0; i < cl.maxclients && i < CL_MAX_SCOREBOARD; i++)
        if (cl.scores[i].name[0]) order[count++] = i;
    for (int i = 0; i < count; i++)
        for (int j = 0; j < count - 1 - i; j++)
            if (cl.scores[order[j]].frags < cl.scores[order[j + 1]].frags) {
                const int swap = order[j];
                order[j] = order[j + 1];
                order[j + 1] = swap;
            }
    return count;
}

// Repeated calls do nothing, so the pictures are loaded and the two commands added just once. The
// game flags must be settled before the first call, since they decide which extra pictures are
// loaded.
void Sbar_Startup(void) {
    if (sb.started) return;
    sb.started = true;
    char name[40];
    for (int i = 0; i < 10; i++) {
        snprintf(name, sizeof(name), "num_%i", i);
        sb.nums[0][i] = Draw_LoadWadPic(name);
        snprintf(name, sizeof(name), "anum_%i", i);
        sb.nums[1][i] = Draw_LoadWadPic(name);
    }
    sb.nums[0][10] = Draw_LoadWadPic("num_minus");
    sb.nums[1][10] = Draw_LoadWadPic("anum_minus");
    sb.colon = Draw_LoadWadPic("num_colon");
    sb.slash = Draw_LoadWadPic("num_slash");
    for (int i = 0; i < NUM_WEAPONS; i++) {
        snprintf(name, sizeof(name), "inv_%s", weapon_names[i]);
        sb.weapons[0][i] = Draw_LoadWadPic(name);
        snprintf(name, sizeof(name), "inv2_%s", weapon_names[i]);
        sb.weapons[1][i] = Draw_LoadWadPic(name);
        // The files "inva1" to "inva5" go to rows 2 to 6, after the unselected and selected rows.
        for (int row = 1; row <= 5; row++) {
            snprintf(name, sizeof(name), "inva%i_%s", row, weapon_names[i]);
            sb.weapons[row + 1][i] = Draw_LoadWadPic(name);
        }
    }
    const char *const ammo[4] = {"sb_shells", "sb_nails", "sb_rocket", "sb_cells"};
    for (int i = 0; i < 4; i++) sb.ammo[i] = Draw_LoadWadPic(ammo[i]);
    for (int i = 0; i < 3; i++) {
        snprintf(name, sizeof(name), "sb_armor%i", i + 1);
        sb.armor[i] = Draw_LoadWadPic(name);
    }
    // This order follows item bits 17 to 22, which is how Sbar_DrawItemsRow pairs a bit with its
    // picture. Sbar_Render also relies on the two keys coming first.
    const char *const items[6] = {"sb_key1", "sb_key2", "sb_invis", "sb_invuln", "sb_suit", "sb_quad"};
    for (int i = 0; i < 6; i++) sb.items[i] = Draw_LoadWadPic(items[i]);
    for (int i = 0; i < 4; i++) {
        snprintf(name, sizeof(name), "sb_sigil%i", i + 1);
        sb.sigils[i] = Draw_LoadWadPic(name);
    }
    // faces[0] is the lowest health level, "face5"
    for (int i = 0; i < 5; i++) {
        snprintf(name, sizeof(name), "face%i", 5 - i);
        sb.faces[i][0] = Draw_LoadWadPic(name);
        snprintf(name, sizeof(name), "face_p%i", 5 - i);
        sb.faces[i][1] = Draw_LoadWadPic(name);
    }
    sb.face_invis = Draw_LoadWadPic("face_invis");
    sb.face_invuln = Draw_LoadWadPic("face_invul2");
    sb.face_invis_invuln = Draw_LoadWadPic("face_inv2");
    sb.face_quad = Draw_LoadWadPic("face_quad");
    sb.sbar = Draw_LoadWadPic("sbar");
    sb.ibar = Draw_LoadWadPic("ibar");
    sb.scorebar = Draw_LoadWadPic("scorebar");
    sb.disc = Draw_LoadWadPic("disc");
    Cmd_AddCommand("+showscores", Sbar_ShowScores_f);
    Cmd_AddCommand("-showscores", Sbar_HideScores_f);
    if (game_calvorin) {
        for (int i = 0; i < NUM_CALVORIN_WEAPONS; i++) {
            snprintf(name, sizeof(name), "inv_%s", calvorin_weapon_names[i]);
            sb.calvorin_weapons[0][i] = Draw_LoadWadPic(name);
            snprintf(name, sizeof(name), "inv2_%s", calvorin_weapon_names[i]);
            sb.calvorin_weapons[1][i] = Draw_LoadWadPic(name);
            for (int row = 1; row <= 5; row++) {
                snprintf(name, sizeof(name), "inva%i_%s", row, calvorin_weapon_names[i]);
                sb.calvorin_weapons[row + 1][i] = Draw_LoadWadPic(name);
            }
        }
        sb.calvorin_items[0] = Draw_LoadWadPic("sb_wsuit");
        sb.calvorin_items[1] = Draw_LoadWadPic("sb_eshld");
    }
    if (game_pelth) {
        sb.pelth_invbar[0] = Draw_LoadWadPic("r_invbar1");
        sb.pelth_invbar[1] = Draw_LoadWadPic("r_invbar2");
        const char *const weapons[5] = {"r_lava", "r_superlava", "r_gren", "r_multirock", "r_plasma"};
        for (int i = 0; i < 5; i++) sb.pelth_weapons[i] = Draw_LoadWadPic(weapons[i]);
        sb.pelth_items[0] = Draw_LoadWadPic("r_shield1");
        sb.pelth_items[1] = Draw_LoadWadPic("r_agrav1");
        sb.pelth_teambord = Draw_LoadWadPic("r_teambord");
        sb.pelth_ammo[0] = Draw_LoadWadPic("r_ammolava");
        sb.pelth_ammo[1] = Draw_LoadWadPic("r_ammomulti");
        sb.pelth_ammo[2] = Draw_LoadWadPic("r_ammoplasma");
    }
}

namespace {

// The picture row of a weapon bit: a flash frame shortly after the pick-up, else
// selected or not.
int Sbar_WeaponRow(int bit, int weapon_value) {
    // Flash frames advance ten times a second for one second, running twice through the five
    // pictures. At 0.35 seconds after the pick-up, flash is 3 and the row is 3 % 5 + 2 = 5. A
    // pick-up time ahead of the clock counts as a finished flash.
    const float since = (float)(cl.time - cl.item_gettime[bit]);
    const int flash = since < 0 ? 10 : (int)(since * 10);
    if (flash >= 10) return cl.stats[STAT_ACTIVEWEAPON] == weapon_value ? 1 : 0;
    return flash % 5 + 2;
}

// The background must go down first, then the base weapons, because the add-on weapons reuse some
// of the same cells and are drawn over them.
void Sbar_DrawItemsRow(void) {
    // The second background goes with the ordinary weapons, the first with an active weapon value
    // of PELTH_WEAPON_BASE or more.
    if (game_pelth)
        Sbar_PicAt(0, -24, sb.pelth_invbar[cl.stats[STAT_ACTIVEWEAPON] < PELTH_WEAPON_BASE ? 1 : 0]);
    else
        Sbar_PicAt(0, -24, sb.ibar);
    // Bit i of the item flags is weapon i, in the order of weapon_names. The alpha variable is
    // passed on as it is, without the opaque fallback of Sbar_PicAt.
    for (int i = 0; i < NUM_WEAPONS; i++)
        if (cl.items & (1 << i))
            Sbar_PicAtEx(24 * i, -16, sb.weapons[Sbar_WeaponRow(i, 1 << i)][i], sbar_weaponsalpha.value);
    if (game_calvorin) {
        // The first two bits have cells of their own at x = 176 and 200. Bits 4 and 16 share the
        // cell at x = 96, which is also that of base weapon 4, so the picture there depends on
        // which of the two are held.
        const int bits[4] = {23, 7, 4, 16};
        bool flashed = false;
        for (int i = 0; i < 4; i++) {
            if (!(cl.items & (1 << bits[i]))) continue;
            const int row = Sbar_WeaponRow(bits[i], 1 << bits[i]);
            const float alpha = sbar_weaponsalpha.value;
            if (i < 2) {
                Sbar_PicAtEx(176 + 24 * i, -16, sb.calvorin_weapons[row][i], alpha);
            } else if (i == 2) {
                // With both bits held, a selected or flashing bit 4 shows picture 2. The flag then
                // stops the pass for bit 16 from drawing picture 3 over it.
                if ((cl.items & 0x10000) && row != 0) {
                    Sbar_PicAtEx(96, -16, sb.calvorin_weapons[row][2], alpha);
                    flashed = true;
                }
            } else if (cl.items & 0x10) {
                if (!flashed) Sbar_PicAtEx(96, -16, sb.calvorin_weapons[row != 0 ? row : 0][3], alpha);
            } else {
                // With bit 16 held and bit 4 missing, picture 4 takes the shared cell.
                Sbar_PicAtEx(96, -16, sb.calvorin_weapons[row][4], alpha);
            }
        }
    }
    // The picture goes by the active weapon value and not by an item bit, so at most one is drawn.
    // A value of 16384 is 4096 << 2, which puts picture 2 at x = 96, over the base icon there.
    if (game_pelth && cl.stats[STAT_ACTIVEWEAPON] >= PELTH_WEAPON_BASE)
        for (int i = 0; i < 5; i++)
            if (cl.stats[STAT_ACTIVEWEAPON] == (PELTH_WEAPON_BASE << i))
                Sbar_PicAt((i + 2) * 24, -16, sb.pelth_weapons[i]);
    // The four ammo stats must be consecutive from STAT_SHELLS. Glyph 18 is the zero of the digits
    // used here, so '7' becomes glyph 25; padding spaces are skipped because they would map to an
    // unrelated glyph.
    for (int i = 0; i < 4; i++) {
        char text[16];
        Sbar_FramesText(cl.stats[STAT_SHELLS + i], text);
        for (int k = 0; k < 3 && text[k]; k++)
            if (text[k] != ' ') Sbar_CharAt(48 * i + 6 + 8 * k, -24, 18 + text[k] - '0');
    }
    for (int i = 0; i < 6; i++) {
        // Here the two keys are left out of the row, since Sbar_Render draws them on the bar
        // itself.
        if (game_calvorin && i < 2) continue;
        if (cl.items & (1 << (17 + i))) Sbar_PicAt(192 + 16 * i, -16, sb.items[i]);
    }
    // The three cases share the 32 pixels from x = 288 to the bar's right end, either as two cells
    // of 16 or four of 8. Their item bits overlap, so exactly one case may run.
    if (game_calvorin) {
        for (int i = 0; i < 2; i++)
            if (cl.items & (1 << (24 + i))) Sbar_PicAt(288 + 16 * i, -16, sb.calvorin_items[i]);
    } else if (game_pelth) {
        for (int i = 0; i < 2; i++)
            if (cl.items & (1 << (29 + i))) Sbar_PicAt(288 + 16 * i, -16, sb.pelth_items[i]);
    } else {
        for (int i = 0; i < 4; i++)
            if (cl.items & (1 << (28 + i))) Sbar_PicAt(288 + 8 * i, -16, sb.sigils[i]);
    }
}

// With `bar` set the position is relative to the bar, otherwise it is absolute. Both use the
// ordinary character glyphs and draw at most three characters.
void Sbar_DrawFragDigits(int x, int y, int frags, bool bar) {
    char text[16];
    Sbar_FramesText(frags, text);
    for (int k = 0; k < 3 && text[k]; k++) {
        if (bar)
            Sbar_CharAt(x + 8 * k, y, text[k]);
        else
            Draw_Glyph(x + 8 * k, y, text[k]);
    }
}

// Shows up to four leaders. Here x counts 8-pixel columns, so the first colour box starts at 8 *
// 23 + 10 = 194 and each next one is 32 pixels further. The fills take screen coordinates and need
// the offset added by hand, which the digits get from Sbar_CharAt.
void Sbar_DrawTopFrags(void) {
    const int count = Sbar_OrderFrags(sb.fragsort);
    const int local = Sbar_LocalSlot();
    const int offset = Sbar_XOffset();
    const int y = (int)vid.conheight - 47;
    int x = 23;
    for (int i = 0; i < count && i < 4; i++, x += 4) {
        const int slot = sb.fragsort[i];
        int top, bottom;
        Sbar_Colours(slot, &top, &bottom);
        Draw_FillPaletteRect(offset + 8 * x + 10, y, 28, 4, top);
        Draw_FillPaletteRect(offset + 8 * x + 10, y + 4, 28, 3, bottom);
        Sbar_DrawFragDigits(8 * x + 8, -24, cl.scores[slot].frags, true);
        // Brackets the local player's box. A local slot of -1 matches nothing, as the sorted slots
        // start at 0.
        if (slot == local) {
            Sbar_CharAt(8 * x + 2, -24, 16);
            Sbar_CharAt(8 * x + 28, -24, 17);
        }
    }
}

void Sbar_DrawPortrait(void) {
    const int local = Sbar_LocalSlot();
    // For teamplay values between 3 and 7, both excluded, the team colours and frags replace the
    // face. The slot test comes before Sbar_Colours, which indexes the scoreboard unchecked.
    if (game_pelth && cl.maxclients != 1 && teamplay.value > 3 && teamplay.value < 7 && local >= 0) {
        int top, bottom;
        Sbar_Colours(local, &top, &bottom);
        Sbar_PicAt(112, 0, sb.pelth_teambord);
        const int x = 113 + Sbar_XOffset();
        Draw_FillPaletteRect(x, (int)vid.conheight - 21, 22, 9, top);
        Draw_FillPaletteRect(x, (int)vid.conheight - 12, 22, 9, bottom);
        char text[16];
        Sbar_FramesText(cl.scores[local].frags, text);
        for (int k = 0; k < 3 && text[k]; k++) {
            // A top of 8 means colour row 0, and the digits switch to the glyphs from 18 on. A
            // space must be skipped in that set, because 18 + ' ' - '0' would pick glyph 2.
            if (top == 8) {
                if (text[k] != ' ') Sbar_CharAt(109 + 7 * k, 3, 18 + text[k] - '0');
            } else {
                Sbar_CharAt(109 + 7 * k, 3, text[k]);
            }
        }
        return;
    }
    const int items = cl.items;
    const glpic_t *face;
    // The combined test has to come first, or the single tests below would catch a player holding
    // both powers. IT_QUAD then wins over either one alone.
    if ((items & (IT_INVISIBILITY | IT_INVULNERABILITY)) == (IT_INVISIBILITY | IT_INVULNERABILITY))
        face = sb.face_invis_invuln;
    else if (items & IT_QUAD)
        face = sb.face_quad;
    else if (items & IT_INVISIBILITY)
        face = sb.face_invis;
    else if (items & IT_INVULNERABILITY)
        face = sb.face_invuln;
    else {
        const int health = cl.stats[STAT_HEALTH];
        // Each level spans 20 points: health 75 gives level 3, and 100 or more stays at 4. The
        // clamp below covers negative health, where -40 / 20 would index -2.
        int level = health >= 100 ? 4 : health / 20;
        if (level < 0) level = 0;
        // V_ReadDamageMessage sets faceanimtime 0.2 seconds ahead, so the pain face shows for that
        // long after a hit.
        face = sb.faces[level][cl.faceanimtime >= cl.time ? 1 : 0];
    }
    Sbar_PicAt(112, 0, face);
}

void Sbar_DrawLevelStats(void) {
    char text[64];
    snprintf(text, sizeof(text), "Monsters:%3i /%3i", cl.stats[STAT_MONSTERS], cl.stats[STAT_TOTALMONSTERS]);
    Sbar_TextAt(8, 4, text);
    snprintf(text, sizeof(text), "Secrets :%3i /%3i", cl.stats[STAT_SECRETS], cl.stats[STAT_TOTALSECRETS]);
    Sbar_TextAt(8, 12, text);
    // Splits the level time into minutes and seconds, then prints the two seconds digits
    // separately to keep a leading zero: 125 seconds shows as 2:05.
    const int minutes = (int)(cl.time * 0.0166666666);
    const int seconds = (int)(cl.time - minutes * 60);
    snprintf(text, sizeof(text), "Time :%3i:%i%i", minutes, seconds / 10, seconds % 10);
    Sbar_TextAt(184, 4, text);
    // Centres the name on x = 232. Characters are 8 pixels wide, so half the width is 4 per
    // character, and a 10-letter name starts at 192.
    const int length = (int)strlen(cl.levelname);
    Sbar_TextAt(232 - 4 * length, 12, cl.levelname);
}

void Sbar_DrawRanking(void) {
    scr_copy_everything = 1;
    const glpic_t *pic = Draw_CachePic("gfx/ranking.lmp");
    // The title's x is worked out within a 320-wide page, while the rows below use absolute screen
    // positions.
    Menu_DrawPicture((320 - pic->width) / 2, 8, pic);
    const int count = Sbar_OrderFrags(sb.fragsort);
    const int local = Sbar_LocalSlot();
    const int x = ((int)vid.conwidth - 320) / 2 + 80;
    int y = 40;
    for (int i = 0; i < count; i++, y += 10) {
        const int slot = sb.fragsort[i];
        int top, bottom;
        Sbar_Colours(slot, &top, &bottom);
        Draw_FillPaletteRect(x, y, 40, 4, top);
        Draw_FillPaletteRect(x, y + 4, 40, 4, bottom);
        Sbar_DrawFragDigits(x + 8, y, cl.scores[slot].frags, false);
        if (slot == local) Draw_Glyph(x - 8, y, 12);
        Draw_Text(x + 64, y, cl.scores[slot].name, 0);
    }
}

// Draws over the score bar that Sbar_Render has just put down. The ranking is added for gametype 1
// alone.
void Sbar_DrawScorePanel(void) {
    Sbar_DrawLevelStats();
    if (cl.gametype == 1) Sbar_DrawRanking();
}

// Lists players to the right of the bar, which is possible because gametype 1 puts the 320-wide
// bar at the left edge. It needs a width of at least 512 and room for at least three 8-pixel
// lines.
void Sbar_DrawSideScores(void) {
    if (vid.conwidth < 512 || !scr_sbar_lines) return;
    scr_copy_everything = 1;
    int y = (int)vid.conheight - scr_sbar_lines;
    const int lines = scr_sbar_lines / 8;
    if (lines < 3) return;
    const int count = Sbar_OrderFrags(sb.fragsort);
    const int local = Sbar_LocalSlot();
    int place = 0;
    for (int i = 0; i < count; i++)
        if (sb.fragsort[i] == local) place = i;
    // Starts the list half a page above the local player: place 9 with 6 lines starts at 6. The
    // clamp to 0 must come last, because a short list makes the first clamp negative: 4 players on
    // 6 lines give -2.
    int first = local >= 0 ? place - lines / 2 : 0;
    if (first > count - lines) first = count - lines;
    if (first < 0) first = 0;
    const int x = 324;
    for (int i = first; i < count && y < (int)vid.conheight - 8; i++, y += 8) {
        const int slot = sb.fragsort[i];
        int top, bottom;
        Sbar_Colours(slot, &top, &bottom);
        Draw_FillPaletteRect(x, y + 1, 40, 3, top);
        Draw_FillPaletteRect(x, y + 4, 40, 4, bottom);
        Sbar_DrawFragDigits(x + 8, y, cl.scores[slot].frags, false);
        if (slot == local) {
            Draw_Glyph(x, y, 16);
            Draw_Glyph(x + 32, y, 17);
        }
        Draw_Text(x + 48, y, cl.scores[slot].name, 0);
    }
}

// Stores the picture of the first ammo bit found and returns 1. On 0 the caller's pointer is left
// unset and must not be used.
int Sbar_FirstAmmoIcon(const glpic_t **icon) {
    const int bits[4] = {IT_SHELLS, IT_NAILS, IT_ROCKETS, IT_CELLS};
    if (game_pelth) {
        for (int i = 0; i < 7; i++)
            if (cl.items & PELTH_AMMO[i]) {
                *icon = i < 4 ? sb.ammo[i] : sb.pelth_ammo[i - 4];
                return 1;
            }
        return 0;
    }
    for (int i = 0; i < 4; i++)
        if (cl.items & bits[i]) {
            *icon = sb.ammo[i];
            return 1;
        }
    return 0;
}

}  // namespace

void Sbar_Render(void) {
    if (!sb.started) return;
    // A console as tall as the screen covers the bar, so drawing is skipped.
    if ((float)vid.conheight == scr_con_current) return;
    scr_copy_everything = 1;
    // More than 24 lines means there is room for the inventory row above the bar.
    if (scr_sbar_lines > 24) {
        Sbar_DrawItemsRow();
        if (cl.maxclients != 1) Sbar_DrawTopFrags();
    }
    const int health = cl.stats[STAT_HEALTH];
    // A dead player gets the score panel without holding the key. This branch comes before the
    // scr_sbar_lines test, so the panel shows even when the bar is hidden.
    if (sb.showscores || health <= 0) {
        Sbar_PicAt(0, 0, sb.scorebar);
        Sbar_DrawScorePanel();
    } else if (scr_sbar_lines) {
        Sbar_PicAt(0, 0, sb.sbar);
        if (game_calvorin) {
            if (cl.items & IT_KEY1) Sbar_PicAt(209, 3, sb.items[0]);
            if (cl.items & IT_KEY2) Sbar_PicAt(209, 12, sb.items[1]);
        }
        // While this bit is set, a fixed 666 and the disc picture stand in for the armour value
        // and icon.
        if (cl.items & IT_INVULNERABILITY) {
            Sbar_NumberAt(24, 0, 666, 3, 1);
            Sbar_PicAt(0, 0, sb.disc);
        } else {
            const int armor = cl.stats[STAT_ARMOR];
            Sbar_NumberAt(24, 0, armor, 3, armor <= 25 ? 1 : 0);
            // Listed from the third armour down, so index i pairs with picture 2 - i. The loop
            // stops at the first bit held and draws one icon.
            const int bits[3] = {game_pelth ? PELTH_ARMOR3 : IT_ARMOR3, game_pelth ? PELTH_ARMOR2 : IT_ARMOR2,
                                 game_pelth ? PELTH_ARMOR1 : IT_ARMOR1};
            for (int i = 0; i < 3; i++)
                if (cl.items & bits[i]) {
                    Sbar_PicAt(0, 0, sb.armor[2 - i]);
                    break;
                }
        }
        Sbar_DrawPortrait();
        Sbar_NumberAt(136, 0, health, 3, health <= 25 ? 1 : 0);
        const glpic_t *icon;
        // The icon pointer is assigned only when the call returns nonzero, hence the test before
        // drawing.
        if (Sbar_FirstAmmoIcon(&icon)) Sbar_PicAt(224, 0, icon);
        const int ammo = cl.stats[STAT_AMMO];
        Sbar_NumberAt(248, 0, ammo, 3, ammo <= 10 ? 1 : 0);
    }
    if (vid.conwidth > 320 && cl.gametype == 1) Sbar_DrawSideScores();
}

void Sbar_DrawIntermission(void) {
    if (!sb.started) return;
    scr_copy_everything = 1;
    if (cl.gametype == 1) {
        Sbar_DrawRanking();
        return;
    }
    // The layout below is 320 wide and measured from the screen centre, so cx - 160 is its left
    // edge.
    const int cx = (int)vid.conwidth / 2, cy = (int)vid.conheight / 2;
    Draw_PicQuad(cx - 94, cy - 96, Draw_CachePic("gfx/complete.lmp"));
    Draw_PicQuad(cx - 160, cy - 64, Draw_CachePic("gfx/inter.lmp"));
    // A negative time counts as 0, which also keeps the digit indexes below from going negative. A
    // time of 125 draws 2, the colon, then 0 and 5.
    const int t = cl.completed_time < 0 ? 0 : cl.completed_time;
    Sbar_BigNumberAt(cx, cy - 56, t / 60, 3, 0);
    Draw_PicQuad(cx + 74, cy - 56, sb.colon);
    Draw_PicQuad(cx + 86, cy - 56, sb.nums[0][(t % 60) / 10]);
    Draw_PicQuad(cx + 106, cy - 56, sb.nums[0][(t % 60) % 10]);
    Sbar_BigNumberAt(cx, cy - 16, cl.stats[STAT_SECRETS], 3, 0);
    Draw_PicQuad(cx + 72, cy - 16, sb.slash);
    Sbar_BigNumberAt(cx + 80, cy - 16, cl.stats[STAT_TOTALSECRETS], 3, 0);
    Sbar_BigNumberAt(cx, cy + 24, cl.stats[STAT_MONSTERS], 3, 0);
    Draw_PicQuad(cx + 72, cy + 24, sb.slash);
    Sbar_BigNumberAt(cx + 80, cy + 24, cl.stats[STAT_TOTALMONSTERS], 3, 0);
}

// Uses just the cached picture and none of the bar's own, so unlike Sbar_DrawIntermission it has
// no need of Sbar_Startup.
void Sbar_DrawFinale(void) {
    scr_copy_everything = 1;
    const glpic_t *pic = Draw_CachePic("gfx/finale.lmp");
    Draw_PicQuad(((int)vid.conwidth - pic->width) / 2, 16, pic);
}
