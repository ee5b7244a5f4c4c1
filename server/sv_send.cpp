// Entity visibility and updates to clients: the merged PVS around each player's eye,
// the fast updates and player data of every frame, the reliable sends and keepalives.
#include "server/sv_send.h"

#include "client/client.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "net/net.h"
#include "render/model.h"
#include "server/progs.h"
#include "server/protocol.h"
#include "server/sv_user.h"

// Runs the server's per-frame output to clients. SV_SendAllClientMessages first spreads frag
// changes and the shared reliable datagram over the clients' reliable messages, then sends each
// spawned client a datagram of player data and visible entities, then any reliable message the
// socket will take, and last resets the one-frame effects. Visibility goes through one shared
// buffer, sv_pvs with its length in sv_pvs_bytes, so a merged row lasts only until the next
// player's is built. The level's signon data travels over the same reliable messages in pieces,
// each successful send queuing the next.
int sv_pvs_bytes;
static byte sv_pvs[SV_PVS_BYTES];

// ---- the merged PVS ----

void SV_MergeLeafPVS(const vec3_t point, nodebase_t *node) {
    // Contents of 0 mark an inner node, so the loop descends until it reaches a leaf. A point 9
    // units in front of a plane follows the front child alone; at 5 units both children are
    // visited.
    while (node->contents == 0) {
        node_t *n = static_cast<node_t *>(node);
        const plane_t *plane = n->plane;
        // Types 0 to 2 are planes square to an axis, where the dot product reduces to that one
        // coordinate.
        float d = plane->type < 3 ? point[plane->type] - plane->dist
                                  : Vec_Dot(point, plane->normal) - plane->dist;
        if (d > 8) {
            node = n->children[0];
        } else if (d < -8) {
            node = n->children[1];
        } else {
            // the eye is near the plane: both sides may be seen
            SV_MergeLeafPVS(point, n->children[0]);
            // The back side continues in this loop, so recursion deepens only at planes the point
            // is close to.
            node = n->children[1];
        }
    }
    // A solid leaf adds nothing. If the walk reaches only solid leaves the row stays all zero, and
    // no entity passes the PVS test.
    if (node->contents == CONTENTS_SOLID) return;
    model_t *world = server.world_model;
    const byte *row = Mod_VisForLeaf(static_cast<leaf_t *>(node), world);
    // One bit per leaf, rounded up: 9 leaves need 2 bytes. The two limits keep the read inside the
    // source row and the write inside the part of sv_pvs that was cleared for this merge.
    int row_bytes = (world->numleafs + 7) >> 3;
    if (row_bytes > MOD_VISROW_BYTES) row_bytes = MOD_VISROW_BYTES;
    if (row_bytes > sv_pvs_bytes) row_bytes = sv_pvs_bytes;
    // OR, not copy, because several leaves may be merged into the same row.
    for (int i = 0; i < row_bytes; i++) sv_pvs[i] |= row[i];
}

byte *SV_BuildMergedPVS(const vec3_t point) {
    model_t *world = server.world_model;
    int leafs = world ? world->numleafs : 0;
    if (leafs < 0) leafs = 0;
    if (leafs > MAX_MAP_LEAFS_VIS) leafs = MAX_MAP_LEAFS_VIS;
    // Rounds up with slack: 100 leaves need 13 bytes and get 16, and 32768 leaves give 4099, still
    // inside sv_pvs. Without a world the length is 3 zero bytes, so nothing is visible.
    sv_pvs_bytes = (leafs + 31) >> 3;
    Mem_Fill(sv_pvs, 0, (size_t)sv_pvs_bytes);
    if (world && world->nodes && world->numnodes > 0) SV_MergeLeafPVS(point, world->nodes);
    return sv_pvs;
}

// ---- entity updates ----

bool SV_IsLocalClient(const client_t *client) {
    // A null client or one without a socket counts as not local, so the result of SV_ClientOfEdict
    // can be passed in unchecked.
    return !sys_dedicated && client && client->socket && client->socket->driver == 0;
}

// Client slots follow the world's edict 0, so edict 1 is slot 0. The world itself gives slot -1
// and, like an edict past the last slot, returns null.
static client_t *SV_ClientOfEdict(const edict_t *ent) {
    client_t *clients = server_static.clients;
    if (!clients || !server.edicts) return nullptr;
    int slot = (int)(ent - server.edicts) - 1;
    if (slot < 0 || slot >= server_static.maxclients) return nullptr;
    return &clients[slot];
}

// Tests one bit per leaf the entity touches: leaf 13 is bit 5 of byte 1. Leaves outside the merged
// row are skipped, and an entity with no leaves is not visible.
static bool SV_EntityInPVS(const edict_t *ent, const byte *pvs) {
    int count = ent->leaf_count;
    if (count > MAX_ENT_LEAFS) count = MAX_ENT_LEAFS;
    for (int i = 0; i < count; i++) {
        int leaf = ent->leaf_nums[i];
        if (leaf < 0 || (leaf >> 3) >= sv_pvs_bytes) continue;
        if (pvs[leaf >> 3] & (1 << (leaf & 7))) return true;
    }
    return false;
}

// Bytes the update with these completed bits takes on the wire.
static int SV_EntityUpdateSize(uint32_t bits) {
    // Must agree with what Proto_WriteEntityUpdate writes, since the caller's room check rests on
    // it. For example, UPD_MOREBITS with a frame and one origin coordinate on a short entity
    // number is 1 + 1 + 1 + 1 + 2 = 6 bytes.
    int size = 1;
    if (bits & UPD_MOREBITS) size++;
    if (bits & UPD_EXTEND1) size++;
    if (bits & UPD_EXTEND2) size++;
    size += (bits & UPD_LONGENTITY) ? 2 : 1;
    const uint32_t byte_fields = UPD_MODEL | UPD_FRAME | UPD_COLORMAP | UPD_SKIN | UPD_EFFECTS |
                                 UPD_ANGLE_PITCH | UPD_ANGLE_YAW | UPD_ANGLE_ROLL | UPD_EFFECTS2 |
                                 UPD_EFFECT_NUMBER | UPD_FRAME_HIGH;
    const uint32_t coord_fields = UPD_ORIGIN_X | UPD_ORIGIN_Y | UPD_ORIGIN_Z;
    const uint32_t float_fields = UPD_ALPHA | UPD_SCALE | UPD_GLOW_ALL;
    size += __builtin_popcount(bits & byte_fields);
    size += 2 * __builtin_popcount(bits & coord_fields);
    size += 4 * __builtin_popcount(bits & float_fields);
    return size;
}

// An offset of 0 means the progs do not have the field, and only then is the fallback used; a
// field that exists and holds 0 returns 0.
static float SV_OptFloat(const edict_t *ent, int32_t offset, float fallback) {
    return offset ? ED_OptField(ent, offset)->f : fallback;
}

void SV_WriteEntityUpdates(edict_t *player, sizebuf_t *msg) {
    // The single-player shortcut writes the exact values into the local client's own
    // entity records; a remote client always gets them in the update, and so does a local
    // one that records a demo, or the demo would hold no movement.
    bool shortcut = deathmatch.value == 0 && coop.value == 0 && SV_IsLocalClient(SV_ClientOfEdict(player)) &&
                    !cl_conn.demorecording;

    vec3_t eye;
    Vec_Add(player->v->origin, player->v->view_offset, eye);
    const byte *pvs = SV_BuildMergedPVS(eye);
    entval_t player_value = PR_EdictToValue(player);
    const pr_optfields_t &opt = pr_optfields;
    float dismin = sv_dismin.value;

    for (int e = 1; e < server.num_edicts; e++) {
        edict_t *ent = EDICT_NUM(e);
        entvars_t *v = ent->v;

        // The player's own entity skips all these filters, so it is considered for an update even
        // without a model or when its leaves are not in the row.
        if (ent != player) {
            if (ent->free) continue;
            const char *model = PR_GetStringOrEmpty(v->model);
            // An entity whose model name starts with "pics/" is exempt from the PVS test, but not
            // from the other filters.
            bool picture = !Str_CompareN(model, "pics/", 5);
            if (!PR_FloatToInt(v->model_index) || !model[0]) continue;
            if (opt.nodrawtoclient && ED_OptField(ent, opt.nodrawtoclient)->i == player_value) continue;
            if (opt.drawonlytoclient) {
                // An owner of 0 means no restriction; any other value must be this player's.
                int32_t owner = ED_OptField(ent, opt.drawonlytoclient)->i;
                if (owner && owner != player_value) continue;
            }
            if (PR_FloatToInt(v->effect_number) == EFFECT_NUMBER_HIDDEN) continue;
            if (!picture && !SV_EntityInPVS(ent, pvs)) continue;
        }

        const entitystate_t &base = ent->baseline;
        entityupdate_t u{};
        uint32_t bits = 0;
        u.entity = e;
        Vec_Copy(v->origin, u.origin);
        Vec_Copy(v->angles, u.angles);
        u.model_index = PR_FloatToInt(v->model_index);
        u.frame = PR_FloatToInt(v->frame);
        u.colormap = PR_FloatToInt(v->colormap);
        u.skin = PR_FloatToInt(v->skin);
        u.effects = PR_FloatToInt(v->effects);
        u.effects2 = PR_FloatToInt(v->effects2);
        u.effect_number = PR_FloatToInt(v->effect_number);

        if (shortcut) {
            // Current and baseline values are both overwritten, because a field whose bit is not
            // set is taken from the baseline. The update itself then needs no origin, angle or low
            // frame bits.
            entity_t *ce = &cl_entities[e];
            Vec_Copy(v->origin, ce->origin);
            Vec_Copy(v->origin, ce->baseline.origin);
            Vec_Copy(v->angles, ce->angles);
            Vec_Copy(v->angles, ce->baseline.angles);
            // every frame, so a frame that returns to the baseline's arrives too
            ce->baseline.frame = u.frame;
        } else {
            // The comparison is with the fixed baseline, not the last value sent, so small moves
            // cannot add up unseen. With sv_dismin at 0.1, an offset of 0.05 is left out. The
            // shift needs the three origin bits to be consecutive.
            for (int i = 0; i < 3; i++) {
                float miss = v->origin[i] - base.origin[i];
                if (miss < -dismin || miss > dismin) bits |= UPD_ORIGIN_X << i;
            }
            if (v->angles[0] != base.angles[0]) bits |= UPD_ANGLE_PITCH;
            if (v->angles[1] != base.angles[1]) bits |= UPD_ANGLE_YAW;
            if (v->angles[2] != base.angles[2]) bits |= UPD_ANGLE_ROLL;
            if (u.frame != base.frame) bits |= UPD_FRAME;
        }

        if (PR_FloatToInt(v->movetype) == MOVETYPE_STEP || u.effect_number == EFFECT_NUMBER_NOLERP) bits |= UPD_NOLERP;
        // A colormap change travels as an ordinary field, the shortcut included: the
        // client's parser takes the colormap from the update.
        if (u.colormap != base.colormap) bits |= UPD_COLORMAP;
        if (u.skin != base.skin) bits |= UPD_SKIN;
        if (u.effects != base.effects) bits |= UPD_EFFECTS;
        // With old_progsdat set these two fields are not sent, though effect_number still hides
        // entities and sets UPD_NOLERP on the server side.
        if (old_progsdat.value == 0) {
            if (u.effects2 != base.effects2) bits |= UPD_EFFECTS2;
            if (u.effect_number != base.effect_number) bits |= UPD_EFFECT_NUMBER;
        }
        if (u.model_index != base.model_index) bits |= UPD_MODEL;

        u.alpha = SV_OptFloat(ent, opt.alpha, 1.0f);
        // A nonzero renderamt, on a 0 to 255 scale, takes precedence over alpha: 51 gives 0.2. An
        // amount of 0 leaves alpha as it was.
        if (opt.renderamt) {
            float amount = ED_OptField(ent, opt.renderamt)->f;
            if (amount != 0) u.alpha = amount / 255.0f;
        }
        u.scale = SV_OptFloat(ent, opt.scale, 1.0f);
        if (u.scale > SV_MAX_SCALE) u.scale = SV_MAX_SCALE;
        u.glow_size = SV_OptFloat(ent, opt.glow_size, 0.0f);
        if (u.glow_size > SV_MAX_GLOW_SIZE) u.glow_size = SV_MAX_GLOW_SIZE;
        u.glow_rgb[0] = SV_OptFloat(ent, opt.glow_red, 0.0f);
        u.glow_rgb[1] = SV_OptFloat(ent, opt.glow_green, 0.0f);
        u.glow_rgb[2] = SV_OptFloat(ent, opt.glow_blue, 0.0f);

        if (u.alpha < 1) bits |= UPD_ALPHA;
        // The defaults, scale 1 and glow size 0, pass these tests, so entities without the fields
        // still set the bits. Only a scale of 0 or less, or a negative glow size, leaves them out.
        if (u.scale > 0 && u.scale <= SV_MAX_SCALE) bits |= UPD_SCALE;
        if (u.glow_size >= 0) bits |= UPD_GLOW_ALL;
        // The second byte of the frame has its own bit: frame 300 is 44 in the low byte and 1 in
        // the high one. It is needed only when that high byte differs from the baseline's.
        if (((u.frame >> 8) & 255) != ((base.frame >> 8) & 255)) bits |= UPD_FRAME_HIGH;

        // The budget is the whole update, not a fixed margin: an update never runs past
        // the datagram.
        u.bits = bits;
        // The completed bits depend on the entity number and serve only for the size here; the
        // update keeps the plain set.
        int size = SV_EntityUpdateSize(Proto_CompleteUpdateBits(bits, e));
        // Entities go in edict order, so when room runs out the higher-numbered ones miss this
        // frame's datagram.
        if (msg->maxsize - msg->cursize < size) {
            Con_Message("packet overflow\n");
            break;
        }
        Proto_WriteEntityUpdate(msg, &u);
    }
}

// ---- player data ----

void SV_WritePlayerData(edict_t *player, sizebuf_t *msg) {
    entvars_t *v = player->v;

    // The damage counters are cleared once written, so a hit is reported in a single datagram.
    if (v->damage_taken != 0 || v->damage_saved != 0) {
        edict_t *other = PR_EdictFromValue(v->damage_inflictor);
        // The centre of the inflictor's box: with mins of -24 and maxs of 32 on the z axis, it
        // lies 4 units above the origin.
        vec3_t source;
        for (int i = 0; i < 3; i++)
            source[i] = other->v->origin[i] + 0.5f * (other->v->mins[i] + other->v->maxs[i]);
        Proto_WriteDamage(msg, PR_FloatToInt(v->damage_saved), PR_FloatToInt(v->damage_taken), source);
        v->damage_taken = 0;
        v->damage_saved = 0;
    }

    // Must come before ideal_pitch is copied into the player data below.
    SV_ComputeIdealPitch(player);

    // A one-shot request: the flag is cleared so the view is not forced again next frame.
    if (v->fix_angle != 0) {
        Proto_WriteSetAngle(msg, v->angles);
        v->fix_angle = 0;
    }

    playerdata_t d{};
    bool has_items2 = pr_optfields.items2 != 0;
    int32_t items2 = has_items2 ? PR_FloatToInt(ED_OptField(player, pr_optfields.items2)->f) : 0;
    int32_t server_flags = pr_global ? PR_FloatToInt(pr_global->server_flags) : 0;
    d.items = Proto_ItemsWord(PR_FloatToInt(v->items), has_items2, items2, server_flags);
    d.view_height = v->view_offset[2];
    d.ideal_pitch = v->ideal_pitch;
    Vec_Copy(v->punch_angle, d.punch_angle);
    Vec_Copy(v->velocity, d.velocity);
    d.on_ground = (PR_FloatToInt(v->flags) & FL_ONGROUND) != 0;
    d.in_water = v->water_level >= 2;
    d.weapon_frame = PR_FloatToInt(v->weapon_frame);
    d.armor = PR_FloatToInt(v->armor_value);
    d.weapon_model = SV_ModelIndex(PR_GetString(v->weapon_model));
    d.health = PR_FloatToInt(v->health);
    d.current_ammo = PR_FloatToInt(v->current_ammo);
    d.ammo[0] = PR_FloatToInt(v->ammo_shells);
    d.ammo[1] = PR_FloatToInt(v->ammo_nails);
    d.ammo[2] = PR_FloatToInt(v->ammo_rockets);
    d.ammo[3] = PR_FloatToInt(v->ammo_cells);
    d.weapon = PR_FloatToInt(v->weapon);
    Proto_WritePlayerData(msg, &d, game_standard);
}

// ---- sends ----

// Removes the client without the disconnect message and the game's disconnect function.
static void SV_DropClientAbruptly(client_t *client) {
    // SV_RemoveClient works on host_client, so the client is swapped in for the call and the
    // caller's value put back afterwards.
    client_t *saved = host_client;
    host_client = client;
    SV_RemoveClient(true);
    host_client = saved;
}

int SV_SendUnreliableToClient(client_t *client) {
    byte buf[MAX_DATAGRAM];
    sizebuf_t msg{};
    msg.data = buf;
    msg.maxsize = (int32_t)sizeof(buf);

    Proto_WriteTime(&msg, (float)server.time);
    SV_WritePlayerData(client->edict, &msg);
    SV_WriteEntityUpdates(client->edict, &msg);
    // The shared datagram goes in whole or not at all, and must leave at least one byte free: with
    // 10 bytes left, 9 are appended and 10 are not. Player and entity data come first, so they
    // have priority.
    if (msg.cursize + server.datagram.cursize < msg.maxsize)
        SZ_Append(&msg, server.datagram.data, server.datagram.cursize);

    // The client is already removed when this returns 0, so the caller must not go on with its
    // reliable message.
    if (NET_SendUnreliable(client->socket, &msg) == -1) {
        SV_DropClientAbruptly(client);
        return 0;
    }
    return 1;
}

void SV_BroadcastReliable(void) {
    client_t *clients = server_static.clients;
    if (!clients) return;
    // Only slots below maxclients have an edict.
    for (int i = 0; i < server_static.maxclients; i++) {
        client_t *c = &clients[i];
        // The test is for an edict, not for an active client, so a frag change in an inactive slot
        // is still announced. old_frags is updated only after every active client has been written
        // to, which makes each change go out once.
        if (!c->edict) continue;
        int frags = PR_FloatToInt(c->edict->v->frags);
        if (c->old_frags == frags) continue;
        for (int j = 0; j < server_static.maxclients; j++) {
            if (!clients[j].active) continue;
            Proto_WriteUpdateFrags(&clients[j].reliable_message, i, frags);
        }
        c->old_frags = frags;
    }
    for (int j = 0; j < server_static.maxclients; j++) {
        if (!clients[j].active) continue;
        SZ_Append(&clients[j].reliable_message, server.reliable_datagram.data, server.reliable_datagram.cursize);
    }
    // Emptied only after all active clients have their copy; otherwise the same messages would be
    // sent again next frame.
    SZ_Empty(&server.reliable_datagram);
}

void SV_SendLoadingNop(client_t *client) {
    byte buf[4];
    sizebuf_t msg{};
    msg.data = buf;
    msg.maxsize = (int32_t)sizeof(buf);
    Msg_PutByte(&msg, svc_nop);
    if (NET_SendUnreliable(client->socket, &msg) == -1) SV_DropClientAbruptly(client);
    // Restarts the keepalive interval, so the next nop waits another SV_LOADING_NOP_SECONDS.
    client->last_message = host_wallclock;
}

void SV_SendAllClientMessages(void) {
    // Comes before the loop so that this frame's frags and shared messages can leave in the same
    // pass.
    SV_BroadcastReliable();

    client_t *clients = server_static.clients;
    for (int i = 0; clients && i < server_static.maxclients; i++) {
        client_t *c = &clients[i];
        if (!c->active) continue;
        host_client = c;

        // A spawned client gets a datagram every frame and then its reliable message. One still
        // signing on reaches the reliable part only while send_signon is set; otherwise it gets
        // just the keepalive, and its message waits.
        if (c->spawned) {
            if (!SV_SendUnreliableToClient(c)) continue;
        } else if (!c->send_signon) {
            if (host_wallclock - c->last_message > SV_LOADING_NOP_SECONDS) SV_SendLoadingNop(c);
            continue;
        }

        if (c->reliable_message.overflowed) {
            SV_DropClientAbruptly(c);
            // Cleared after the removal so the mark does not stay behind in the slot.
            c->reliable_message.overflowed = 0;
            continue;
        }

        // When the socket cannot take a reliable message yet, the data stays and keeps collecting
        // until a later frame.
        if (c->reliable_message.cursize && NET_CanSendReliable(c->socket)) {
            if (NET_SendMessage(c->socket, &c->reliable_message) == -1) {
                SV_DropClientAbruptly(c);
                continue;
            }
            // The order matters: the message is emptied first so the next signon piece has the
            // full room, and send_signon is cleared before SV_ContinueSignon, which sets it again
            // if it has more to send.
            SZ_Empty(&c->reliable_message);
            c->last_message = host_wallclock;
            c->send_signon = 0;
            SV_ContinueSignon(c);
        }
    }

    // Runs after the last client, because resetting earlier would hide a muzzle flash from the
    // clients served later.
    SV_ResetEntityFrameEffects();
}

// ---- what one client may send the others ----

bool SV_TakeBroadcastRoom(client_t *sender, int bytes, bool shared) {
    // Both limits are checked before anything is charged, so a refused command costs nothing. With
    // 200 of the 256 bytes used, 56 more fit and 57 are refused.
    bool fits = !shared || server.reliable_datagram.cursize + bytes <= server.reliable_datagram.maxsize;
    if (sender) fits = fits && sender->frame_broadcast + bytes <= SV_CLIENT_BROADCAST_BUDGET;
    if (fits) {
        if (sender) sender->frame_broadcast += bytes;
        return true;
    }
    // The print goes to host_client, so the sender is swapped in for it; frame_refused keeps it to
    // one notice.
    if (sender && !sender->frame_refused) {
        sender->frame_refused = 1;
        client_t *saved = host_client;
        host_client = sender;
        SV_PrintToClient("Too much at once: dropped.\n");
        host_client = saved;
    }
    return false;
}

bool SV_HasRoomForChat(const client_t *receiver, int bytes) {
    const sizebuf_t &m = receiver->reliable_message;
    // With 1200 bytes free, chat of 176 bytes is accepted and 177 is not.
    return m.maxsize - m.cursize - bytes >= SV_RECEIVER_RESERVE;
}

void SV_DropStalledSignons(void) {
    client_t *clients = server_static.clients;
    double now = NET_UpdateTime();
    for (int i = 0; clients && i < server_static.maxclients; i++) {
        client_t *c = &clients[i];
        // Free slots, spawned clients and the local connection are exempt from the limit.
        if (!c->active || c->spawned || !c->socket || c->socket->driver == 0) continue;
        if (now - c->signon_start <= SV_SIGNON_SECONDS) continue;
        Sys_ConsoleOut("Client %s took too long to sign on\n", c->socket->address);
        client_t *saved = host_client;
        host_client = c;
        // Unlike SV_DropClientAbruptly this passes false, so the disconnect message and the game's
        // disconnect function are not skipped.
        SV_RemoveClient(false);
        host_client = saved;
    }
}

// ---- the per-frame effects ----

void SV_ResetEntityFrameEffects(void) {
    const pr_optfields_t &opt = pr_optfields;
    for (int e = 1; e < server.num_edicts; e++) {
        edict_t *ent = EDICT_NUM(e);
        entvars_t *v = ent->v;
        int effects = PR_FloatToInt(v->effects);
        // The flash lasts one frame: the bit is removed once the clients' updates have been
        // written.
        if (effects & EF_MUZZLEFLASH) v->effects = (float)(effects & ~EF_MUZZLEFLASH);

        if (PR_FloatToInt(v->effect_number) == EFFECT_NUMBER_FADE && opt.alpha) {
            float &alpha = ED_OptField(ent, opt.alpha)->f;
            // Alpha 0 means the fade has not begun and is set to 1. It then loses 0.01 a frame,
            // and the entity is released once it is down to about 0.02, after roughly a hundred
            // frames.
            if (alpha == 0) {
                alpha = 1;
            } else if (alpha > 0.02f) {
                alpha -= 0.01f;
            } else {
                ED_Release(ent);
                // The entity has been released, so the animation step below must not touch it.
                continue;
            }
        }

        // Plays frames downwards, one per call, and wraps to the top: with a top of 5 and a low
        // frame of 2 the sequence is 5, 4, 3, 2, 5. A top of 0 turns it off.
        if (opt.autoanimagic) {
            float top = ED_OptField(ent, opt.autoanimagic)->f;
            if (top != 0) {
                int low = opt.autoanimagic_lowframe ? PR_FloatToInt(ED_OptField(ent, opt.autoanimagic_lowframe)->f) : 0;
                if (low >= v->frame)
                    v->frame = top;
                else
                    v->frame -= 1;
            }
        }
    }
}

// ---- the signon in pieces ----

int SV_SignonCommandSize(const byte *data, int length) {
    if (length < 1) return 0;
    auto string_end = [&](int from) -> int {   // offset past the terminator, or 0
        for (int i = from; i < length; i++)
            if (!data[i]) return i + 1;
        return 0;
    };
    int size = 0;
    switch (data[0]) {
    case svc_nop: case svc_killedmonster: case svc_foundsecret: case svc_intermission: case svc_sellscreen:
        size = 1;
        break;
    // Fixed sizes include the command byte. A static entity is 1 + 4 single-byte fields + 3 pairs
    // of a 2-byte coordinate and a 1-byte angle = 14; a baseline adds a 2-byte entity number for
    // 16.
    case svc_spawnstatic: size = 14; break;
    case svc_spawnbaseline: size = 16; break;
    case svc_spawnstaticsound: size = 10; break;
    case svc_spawnstaticalpha: size = 15; break;
    case svc_updatestat: size = 6; break;
    case svc_cdtrack: size = 3; break;
    case svc_setpause: case svc_signonnum: size = 2; break;
    case svc_print: case svc_stufftext: case svc_centerprint: case svc_finale: case svc_cutscene:
        // The text starts after the command byte, so a print of "hi" takes 4 bytes with its
        // terminator. A light style has its number in between, so its text starts at 2.
        return string_end(1);
    case svc_lightstyle:
        return length >= 2 ? string_end(2) : 0;
    case svc_temp_entity: {
        if (length < 2) return 0;
        // The second byte selects the layout, and the leading 2 in each size covers the command
        // and that type byte. A point is three 2-byte coordinates, so 8 in all; a model beam ends
        // in a string, searched for from offset 17.
        switch (Proto_TempEntityLayout(data[1])) {
        case te_layout_t::point: size = 2 + 6; break;
        case te_layout_t::beam: size = 2 + 14; break;
        case te_layout_t::colour_explosion: size = 2 + 8; break;
        case te_layout_t::box_count: size = 2 + 14; break;
        case te_layout_t::three_points: size = 2 + 18; break;
        case te_layout_t::custom: size = 2 + 24; break;
        case te_layout_t::static_fx: size = 2 + 18; break;
        case te_layout_t::particle_line: size = 2 + 20; break;
        case te_layout_t::model_beam: return length >= 2 + 15 ? string_end(2 + 15) : 0;
        case te_layout_t::invalid: return 0;
        }
        break;
    }
    default:
        return 0;
    }
    // A command cut off by the end of the data gives 0, just like an unknown one.
    return size <= length ? size : 0;
}

void SV_QueueSignon(client_t *client) {
    client->signon_offset = 0;
    // Must be set before the call below, which returns at once when nothing is pending. The first
    // piece is thus queued right away.
    client->signon_pending = SIGNON_PIECES_LEFT;
    SV_ContinueSignon(client);
}

void SV_ContinueSignon(client_t *client) {
    if (!client->signon_pending) return;
    sizebuf_t *msg = &client->reliable_message;
    const byte *data = server.signon.data;
    int total = server.signon.cursize;
    int offset = client->signon_offset;
    // An offset outside the buffer is treated as the end, leaving only the signon number to send.
    if (offset < 0 || offset > total) offset = total;
    // Returns before send_signon is set, so the client goes back to keepalives until it spawns or
    // a new signon is queued.
    if (client->signon_pending == SIGNON_LAST_QUEUED) {   // and now sent
        client->signon_pending = 0;
        return;
    }
    int rest = total - offset;
    int room = msg->maxsize - msg->cursize;
    // Lets SV_SendAllClientMessages pass a client that has not spawned on to the overflow check
    // and the reliable send. Set before the cut because the early returns below depend on it too.
    client->send_signon = 1;

    // The 2 bytes are the signon number message, which must fit together with the rest: 100 bytes
    // left need a room of 102.
    if (rest + 2 <= room) {
        SZ_Append(msg, data + offset, rest);
        Proto_WriteSignonNum(msg, SIGNON_PRESPAWN);
        client->signon_offset = total;
        client->signon_pending = SIGNON_LAST_QUEUED;
        return;
    }

    // Whole commands only, so the client never receives half of one. With commands of 14, 16 and
    // 10 bytes and a room of 35, the piece is 30 bytes.
    int take = 0;
    while (offset + take < total) {
        int n = SV_SignonCommandSize(data + offset + take, total - offset - take);
        if (n <= 0 || take + n > room) break;
        take += n;
    }
    if (!take) {
        if (msg->cursize) return;   // the next piece goes once this message is sent
        // A command larger than a whole message, or one the cut cannot step over, with
        // more behind it than a message holds: the message overflows, which drops the
        // client at the end of the frame.
        msg->overflowed = 1;
        client->signon_pending = 0;
        client->signon_offset = total;
        return;
    }
    SZ_Append(msg, data + offset, take);
    // signon_pending stays at SIGNON_PIECES_LEFT, so the next successful send resumes from here.
    client->signon_offset = offset + take;
}

void SV_AbandonSignon(client_t *client) {
    // Without a signon on its way the message is left alone, since emptying it would lose other
    // reliable data. When there is one, everything queued goes, so this must run before anything
    // for the new level is written.
    if (!client->signon_pending) return;
    SZ_Empty(&client->reliable_message);
    client->signon_pending = 0;
}
