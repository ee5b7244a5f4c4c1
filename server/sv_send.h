// Entity visibility and updates to clients: the merged PVS, the fast entity updates
// and player data of each client's datagram, the reliable sends and the keepalives.
#pragma once

#include "core/common.h"
#include "core/sizebuf.h"
#include "server/server.h"

struct nodebase_t;

// The merged PVS buffer: a 4096-byte row covers 32768 leaves; the rounding of the
// merge to whole words may pass the row by three bytes.
constexpr int SV_PVS_BYTES = 4096 + 4;
constexpr double SV_LOADING_NOP_SECONDS = 5.0;   // keepalive interval while signing on
constexpr float SV_MAX_SCALE = 4.0f;
constexpr float SV_MAX_GLOW_SIZE = 1024.0f;
constexpr int SV_ENTITY_UPDATE_MAX = 64;         // bytes the largest fast update takes
// Bytes one client's commands (chat, name, colours, pause) may add to the other players'
// messages in one frame; past it they are refused, so one client's text never overflows
// another's reliable message or the shared reliable datagram.
constexpr int SV_CLIENT_BROADCAST_BUDGET = 256;
// Chat is not written into a reliable message left with less room than this, which the
// game's own messages keep.
constexpr int SV_RECEIVER_RESERVE = 1024;
// A remote connection that has not finished its signon in this time is dropped, so that
// silent half-open connections cannot hold the slots.
constexpr double SV_SIGNON_SECONDS = 30.0;


void SV_MergeLeafPVS(const vec3_t point, nodebase_t *node);
byte *SV_BuildMergedPVS(const vec3_t point);
extern int sv_pvs_bytes;   // bytes of the last merged PVS

void SV_WriteEntityUpdates(edict_t *player, sizebuf_t *msg);
void SV_WritePlayerData(edict_t *player, sizebuf_t *msg);
int SV_SendUnreliableToClient(client_t *client);
void SV_BroadcastReliable(void);
void SV_SendLoadingNop(client_t *client);
void SV_SendAllClientMessages(void);
void SV_ResetEntityFrameEffects(void);

// Charges the bytes a command of `sender` adds for the other players this frame (into the
// shared reliable datagram when `shared`); false when that passes the sender's bound or the
// datagram's room, and the sender is told once a frame. The server's own console (no
// sender) is bounded by the datagram's room alone.
bool SV_TakeBroadcastRoom(client_t *sender, int bytes, bool shared);
// Whether chat of this many bytes still fits the receiver's reliable message.
bool SV_HasRoomForChat(const client_t *receiver, int bytes);
// Drops remote connections whose signon has taken longer than SV_SIGNON_SECONDS.
void SV_DropStalledSignons(void);

// The client of this program on a listen server or in single player (loopback socket);
// the single-player shortcuts apply to it alone.
bool SV_IsLocalClient(const client_t *client);

// The signon buffer goes to a client in pieces cut at command boundaries when it does not
// fit the room left in the slot's reliable message. SV_QueueSignon starts it (from
// "prespawn"); SV_ContinueSignon adds the next piece after each send, and svc_signonnum 2
// after the last one. `signon_pending` holds SIGNON_PIECES_LEFT, then SIGNON_LAST_QUEUED
// until that last piece has been sent, then 0.
constexpr int SIGNON_PIECES_LEFT = 1;
constexpr int SIGNON_LAST_QUEUED = 2;
void SV_QueueSignon(client_t *client);
void SV_ContinueSignon(client_t *client);
// A new server info (a level change) ends a signon on its way: what is still queued of the
// old level's goes, so it is neither mixed with the new level's nor left in its way.
void SV_AbandonSignon(client_t *client);
// Bytes of the signon command at data (at most length bytes left), or 0 when it is not one
// the cut can step over.
int SV_SignonCommandSize(const byte *data, int length);
