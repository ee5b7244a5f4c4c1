// HUD pictures and the scripted overlay menu.
// Not built yet: the readers only take their fields from the message, so it stays in step.
#include "render/render.h"

#include "core/sizebuf.h"

static void SCR_ReadHudPicPlace(void) {
    Msg_GetString();   // picture
    Msg_GetShort();
    Msg_GetShort();
}

void SCR_ShowHudPic(int) {
    Msg_GetString();
    SCR_ReadHudPicPlace();
}

void SCR_ShowHudPicEx(int) {
    Msg_GetString();
    SCR_ReadHudPicPlace();
    Msg_GetByte();     // drawing kind
    Msg_GetShort();    // count
    Msg_GetShort();    // x step
    Msg_GetShort();    // y step
}

void SCR_HideHudPic(void) { Msg_GetString(); }

void SCR_MoveHudPic(void) {
    Msg_GetString();
    Msg_GetByte();
    Msg_GetShort();
    Msg_GetShort();
}

void SCR_ChangeHudPic(void) {
    Msg_GetString();
    Msg_GetString();
}

void ScriptMenu_Init(void) {}
void SCR_DrawHudPics(void) {}
void ScriptMenu_Draw(void) {}
void SCR_ClearHudPics(void) {}
