// The values of the engine's entity fields that game code, server, client and renderer
// share: movetypes, solid kinds, flag, effect and spawn-flag bits, and the server states.
#pragma once

// Movetypes (the entity field `movetype`).
constexpr int MOVETYPE_NONE = 0;
constexpr int MOVETYPE_WALK = 3;
constexpr int MOVETYPE_STEP = 4;
constexpr int MOVETYPE_FLY = 5;
constexpr int MOVETYPE_TOSS = 6;
constexpr int MOVETYPE_PUSH = 7;
constexpr int MOVETYPE_NOCLIP = 8;
constexpr int MOVETYPE_FLYMISSILE = 9;
constexpr int MOVETYPE_BOUNCE = 10;
constexpr int MOVETYPE_BOUNCEMISSILE = 11;
constexpr int MOVETYPE_FOLLOW = 12;
constexpr int MOVETYPE_MAGNETIC = 13;
constexpr int MOVETYPE_MAGNETICFOLLOW = 14;
constexpr int MOVETYPE_RELATIVESTATIC = 15;
constexpr int MOVETYPE_MAGNETICWALK = 16;

// Solid kinds (the entity field `solid`).
constexpr int SOLID_NOT = 0;
constexpr int SOLID_TRIGGER = 1;
constexpr int SOLID_BBOX = 2;
constexpr int SOLID_SLIDEBOX = 3;
constexpr int SOLID_BSP = 4;

// Bits of the entity field `flags`.
constexpr int FL_FLY = 1;
constexpr int FL_SWIM = 2;
constexpr int FL_CLIENT = 8;
constexpr int FL_INWATER = 16;
constexpr int FL_MONSTER = 32;
constexpr int FL_GODMODE = 64;
constexpr int FL_NOTARGET = 128;
constexpr int FL_ITEM = 256;
constexpr int FL_ONGROUND = 512;
constexpr int FL_PARTIALGROUND = 1024;   // standing over an edge
constexpr int FL_WATERJUMP = 2048;

// Bits of the entity field `effects`.
constexpr int EF_SPHERESHELL = 1;
constexpr int EF_MUZZLEFLASH = 2;     // lasts one frame
constexpr int EF_BRIGHTLIGHT = 4;
constexpr int EF_DIMLIGHT = 8;
constexpr int EF_REUSABLE = 16;       // the slot is taken over first when the edicts run out
constexpr int EF_FLAMEGLOW = 0x20;
constexpr int EF_FLAMEONENTITY = 0x40;
constexpr int EF_BIGFLAME = 0x80;

// Bits of the entity field `effects2`.
constexpr int EF2_PURPLETRAIL = 1;
constexpr int EF2_TORCHFLAME = 2;
constexpr int EF2_STEAMCOLUMN = 4;
constexpr int EF2_LONGFLAME = 8;
constexpr int EF2_SMOKEFOUNTAIN = 0x10;
constexpr int EF2_IMPACTPUFF = 0x20;
constexpr int EF2_BUBBLEBURST = 0x40;
constexpr int EF2_BOB = 0x80;

// Values of the entity field `effect_number` with a meaning to the server's send.
constexpr int EFFECT_NUMBER_HIDDEN = 22;    // never sent
constexpr int EFFECT_NUMBER_FADE = 23;      // fades away and vanishes
constexpr int EFFECT_NUMBER_NOLERP = 31;    // never interpolated

// Bits of the entity field `spawn_flags` that keep an entity out of a level.
constexpr int SPAWNFLAG_NOT_EASY = 256;
constexpr int SPAWNFLAG_NOT_MEDIUM = 512;
constexpr int SPAWNFLAG_NOT_HARD = 1024;
constexpr int SPAWNFLAG_NOT_DEATHMATCH = 2048;

// Values of the entity field `take_damage`.
constexpr int DAMAGE_NO = 0;
constexpr int DAMAGE_YES = 1;
constexpr int DAMAGE_AIM = 2;   // autoaim picks it

// The server's state (`server.state`).
constexpr int SERVER_LOADING = 0;
constexpr int SERVER_ACTIVE = 1;
