// The menus' shared state and helpers: the open page, the 320-wide drawing space and
// the page routines of the game and settings pages.
#pragma once

#include "core/common.h"

struct glpic_t;

enum menustate_t {
    menu_none, menu_main, menu_singleplayer, menu_load, menu_save, menu_multiplayer, menu_setup, menu_net,
    menu_options, menu_controls, menu_keys, menu_sound, menu_video, menu_misc, menu_class, menu_help, menu_quit,
    menu_serialconfig, menu_modemconfig, menu_lanconfig, menu_gameoptions, menu_search, menu_slist,
    MENU_PAGE_COUNT
};

struct menu_shared_t {
    bool entersound;      // the next frame plays the enter sound
    bool skip_backdrop;   // the next frame draws no backdrop (the quit box over a page)
    int saved_demonum;    // the demo loop's place when the main page opened
    int help_page;        // 0-5
    byte translation[256];
};

extern menustate_t menu_state;
extern menu_shared_t menu;

void Menu_Open(menustate_t page);   // the menu gets the keys, the page, the enter sound
void Menu_Close(void);
void Menu_DrawPage(menustate_t page);

void Menu_DrawGlyph(int x, int y, int glyph);
void Menu_DrawTextHigh(int x, int y, const char *text);
void Menu_DrawTextPlain(int x, int y, const char *text);
void Menu_DrawPictureTranslated(int x, int y, const glpic_t *pic);
void Menu_DrawTitle(const char *path);   // centred at y 4
void Menu_DrawPlaque(void);
void Menu_DrawSpinningDot(int cursor);
int Menu_CursorGlyph(void);       // 12 or 13, four times a second
int Menu_TextCursorGlyph(void);   // 10 or 11
void Menu_BuildPlayerTranslation(int top, int bottom);
void Menu_DrawFrameBox(int x, int y, int width, int lines);
void Menu_DrawSliderBar(int x, int y, float position);
void Menu_DrawOnOffColored(int x, int y, int on);
// Whether a typed character may go into a name or address that a quoted command carries.
bool Menu_IsQuotableChar(int key, int last);

void Menu_OpenHelp_f(void);

// The game pages.
void Menu_InitGamePages(void);
void Menu_DrawMain(void);
void Menu_KeyMain(int key);
void Menu_OpenSinglePlayer_f(void);
void Menu_DrawSinglePlayer(void);
void Menu_KeySinglePlayer(int key);
void Menu_OpenLoad_f(void);
void Menu_OpenSave_f(void);
void Menu_ReadSaveSlots(void);
void Menu_DrawLoad(void);
void Menu_KeyLoad(int key);
void Menu_DrawSave(void);
void Menu_KeySave(int key);
void Menu_OpenMultiPlayer_f(void);
void Menu_DrawMultiPlayer(void);
void Menu_KeyMultiPlayer(int key);
void Menu_OpenSetup_f(void);
void Menu_DrawSetup(void);
void Menu_KeySetup(int key);
void Menu_DrawNetwork(void);
void Menu_KeyNetwork(int key);
void Menu_DrawLanConfig(void);
void Menu_KeyLanConfig(int key);
void Menu_DrawGameOptions(void);
void Menu_KeyGameOptions(int key);
void Menu_DrawSearch(void);
void Menu_DrawServerList(void);
void Menu_KeyServerList(int key);

// The settings pages.
void Menu_OpenOptions_f(void);
void Menu_DrawOptions(void);
void Menu_KeyOptions(int key);
void Menu_OpenControls_f(void);
void Menu_DrawControls(void);
void Menu_KeyControls(int key);
void Menu_OpenBindings_f(void);
void Menu_DrawBindings(void);
void Menu_KeyBindings(int key);
void Menu_OpenSound_f(void);
void Menu_DrawSound(void);
void Menu_KeySound(int key);
void Menu_OpenVideo_f(void);
void Menu_DrawVideo(void);
void Menu_KeyVideo(int key);
void Menu_OpenMisc_f(void);
void Menu_DrawMisc(void);
void Menu_KeyMisc(int key);
void Menu_OpenClassSelect_f(void);
void Menu_DrawClassSelect(void);
void Menu_KeyClassSelect(int key);
void Menu_DrawQuit(void);
void Menu_KeyQuit(int key);
// The first two keys (in key order, -1 when missing) whose binding begins with the
// command's text, and the removal of every such binding.
void Menu_LookupKeysForCommand(const char *command, int *twokeys);
void Menu_UnbindAllFor(const char *command);
