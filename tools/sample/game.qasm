; The sample game's logic, assembled into kv1/progs.dat when the build makes the sample:
; the world's precaches and light styles, the player, doors and lifts (one mover for both),
; the level exit, a zone that hurts, flickering lights, and one monster that walks toward
; the player.
crc 65093
file "game.qasm"

builtin setorigin #2 (entity, vector)
builtin setmodel #3 (entity, string)
builtin setsize #4 (entity, vector, vector)
builtin random #7
builtin sound #8 (entity, float, string, float, float)
builtin vlen #12 (vector)
builtin remove #15 (entity)
builtin find #18 (entity, field, string)
builtin precache_sound #19 (string)
builtin precache_model #20 (string)
builtin bprint #23 (string, string)
builtin dprint #25 (string)
builtin droptofloor #34
builtin lightstyle #35 (float, string)
builtin movetogoal #67 (float)
builtin changelevel #70 (string)

; entity 0, the world
global entity world

; fields of our own, filled from the map's keys
field string map            ; trigger_changelevel: the next level
field float style           ; light: its light style
field float light_lev       ; light: its brightness (the map's "light" key)
field float speed           ; movers: units per second
field float height          ; movers: how far they travel up
field float wait            ; movers: seconds at the top
field float state           ; movers: 0 rest, 1 rising, 2 top, 3 falling
field vector pos1           ; movers: where they rest
field vector pos2           ; movers: where they go
field entity enemy @ 75     ; the engine's monster movement reads this word
field float sounds          ; worldspawn: the CD track
field float dmg             ; trigger_hurt: the damage of one hurt
field float hurt_next       ; trigger_hurt: when it may hurt again
field float dead_time       ; player: when a dead player may come back

set start_frame_func StartFrame
set player_pre_think_func PlayerPreThink
set player_post_think_func PlayerPostThink
set client_kill_func ClientKill
set client_connect_func ClientConnect
set put_client_in_server_func PutClientInServer
set client_disconnect_func ClientDisconnect
set set_new_parms_func SetNewParms
set set_change_parms_func SetChangeParms

; ---- the world ----

function worldspawn()
    call precache_model "progs/player.mdl"
    call precache_model "progs/walker.mdl"
    call precache_model "progs/item.mdl"
    call precache_model "progs/v_gun.mdl"
    call precache_model "progs/s_glow.spr"
    call precache_sound "misc/mover.wav"
    call precache_sound "misc/stop.wav"
    call precache_sound "walker/step.wav"
    call lightstyle 0, "m"
end

; A light of the map: only its style matters to the game; the light itself is in the map.
function light()
    local float s
    load self.style, s
    ifnot s, gone
    call lightstyle s, "mmamammmmammamamaaamammma"
gone:
    call remove self
end

function info_player_start()
end

; An item on the floor that turns (its model's flags) and a glow in the air.
function item_sample()
    call setmodel self, "progs/item.mdl"
end

function glow_sample()
    call setmodel self, "progs/s_glow.spr"
end

; ---- the nine functions the server calls ----

function StartFrame()
end

; A dead player comes back at the start with a fresh player's parms when it presses
; attack, a second after it died at the earliest.
function PlayerPreThink()
    local float t
    load self.health, t
    gt t, 0, t
    if t, out
    load self.dead_time, t
    lt time, t, t
    if t, out
    load self.attack_button, t
    ifnot t, out
    call SetNewParms
    call PutClientInServer
out:
end

function PlayerPostThink()
end

function ClientConnect()
    local string n
    load self.net_name, n
    call bprint n, " joined the sample\n"
end

function ClientDisconnect()
    local string n
    load self.net_name, n
    call bprint n, " left the sample\n"
end

; Back at the start with a fresh player's parms.
function ClientKill()
    call SetNewParms
    call PutClientInServer
end

function SetNewParms()
    store 100, spawn_parm1
end

function SetChangeParms()
    local float h
    load self.health, h
    store h, spawn_parm1
end

; The health a player had when it left the last level comes with it (spawn_parm1).
function PutClientInServer()
    local entity spot
    local vector v
    local float h
    local float t
    call find world, classname, "info_player_start" -> spot
    store "player", self.classname
    store spawn_parm1, h
    gt h, 0, t
    if t, carried
    store 100, h
carried:
    store h, self.health
    store SOLID_SLIDEBOX, self.solid
    store MOVETYPE_WALK, self.movetype
    store DAMAGE_AIM, self.take_damage
    store FL_CLIENT, self.flags
    load spot.origin, v
    add_v v, '0 0 1', v
    call setorigin self, v
    load spot.angles, v
    store v, self.angles
    store 1, self.fix_angle
    call setmodel self, "progs/player.mdl"
    call setsize self, '-16 -16 -24', '16 16 32'
    store "progs/v_gun.mdl", self.weapon_model
    store '0 0 22', self.view_offset
    store 50, self.armor_value   ; the status bar's armour, shells and first weapon
    store 25, self.ammo_shells
    store 25, self.current_ammo
    store 257, self.items        ; the shotgun and its shells
    store 1, self.weapon
end

; ---- movers: doors and lifts rise by their height when the player touches them ----

function mover_setup()
    local string m
    local vector o
    local vector up
    local float f
    store MOVETYPE_PUSH, self.movetype
    store SOLID_BSP, self.solid   ; its brush model
    load self.model, m
    call setmodel self, m
    load self.origin, o
    call setorigin self, o
    store o, self.pos1
    load self.height, f
    mul_fv f, '0 0 1', up
    add_v o, up, up
    store up, self.pos2
    load self.speed, f
    if f, has_speed
    store 100, self.speed
has_speed:
    load self.wait, f
    if f, has_wait
    store 3, self.wait
has_wait:
    store 0, self.state
    store mover_touch, self.touch
end

function func_door()
    call mover_setup
end

function func_plat()
    call mover_setup
end

; Sets the velocity that takes self to dest at its speed, and `done` to think on arrival.
function mover_calc_move(vector dest, function done)
    local vector o
    local vector delta
    local float len
    local float travel
    local float t
    load self.origin, o
    sub_v dest, o, delta
    call vlen delta -> len
    load self.speed, t
    div len, t, travel
    lt travel, 0.05, t
    ifnot t, moving
    store 0.05, travel
    store '0 0 0', delta
    goto timed
moving:
    div 1, travel, t
    mul_vf delta, t, delta
timed:
    store delta, self.velocity
    load self.local_time, t
    add_f t, travel, t
    store t, self.next_think
    store done, self.think
end

function mover_touch()
    local string cn
    local float t
    local vector dest
    load other.classname, cn
    ne_s cn, "player", t
    if t, out
    load self.state, t
    if t, out                    ; only from rest
    store 1, self.state
    call sound self, 1, "misc/mover.wav", 1, 1
    load self.pos2, dest
    call mover_calc_move dest, mover_at_top
out:
end

function mover_stop(vector at)
    store '0 0 0', self.velocity
    call setorigin self, at
    call sound self, 1, "misc/stop.wav", 1, 1
end

function mover_at_top()
    local vector p
    local float t
    local float w
    load self.pos2, p
    call mover_stop p
    store 2, self.state
    load self.local_time, t
    load self.wait, w
    add_f t, w, t
    store t, self.next_think
    store mover_go_down, self.think
end

function mover_go_down()
    local vector p
    store 3, self.state
    call sound self, 1, "misc/mover.wav", 1, 1
    load self.pos1, p
    call mover_calc_move p, mover_at_bottom
end

function mover_at_bottom()
    local vector p
    load self.pos1, p
    call mover_stop p
    store 0, self.state
end

; ---- the level exit ----

; A brush that is touched, never drawn.
function trigger_setup()
    local string m
    store SOLID_TRIGGER, self.solid
    load self.model, m
    call setmodel self, m
    store MOVETYPE_NONE, self.movetype
    store 0, self.model_index
    store "", self.model
end

function trigger_changelevel()
    call trigger_setup
    store changelevel_touch, self.touch
end

function changelevel_touch()
    local string cn
    local float t
    load other.classname, cn
    ne_s cn, "player", t
    if t, out
    load self.map, cn
    call changelevel cn
out:
end

; ---- hurting: the one way damage is done, and a zone that hurts ----

; Takes the damage from the target's health; the engine shows a player the hit from
; damage_taken and damage_inflictor. Only players take damage in this game.
function T_Damage(entity targ, entity inflictor, float damage)
    local float t
    local float h
    load targ.take_damage, t
    ifnot t, out
    load targ.health, h
    sub_f h, damage, h
    store h, targ.health
    load targ.damage_taken, t
    add_f t, damage, t
    store t, targ.damage_taken
    store inflictor, targ.damage_inflictor
    gt h, 0, t
    if t, out
    call player_die targ
out:
end

; A player killed by the world: it lies on the floor, and loses a frag in deathmatch.
function player_die(entity targ)
    local float t
    local string n
    store DAMAGE_NO, targ.take_damage
    store '0 0 -8', targ.view_offset
    add_f time, 1, t
    store t, targ.dead_time
    load targ.net_name, n
    call bprint n, " was hurt to death\n"
    ifnot deathmatch, out
    load targ.frags, t
    sub_f t, 1, t
    store t, targ.frags
out:
end

; Hurts whatever takes damage inside it by its dmg (5 unless the map says), at most once
; a second.
function trigger_hurt()
    local float f
    call trigger_setup
    load self.dmg, f
    if f, has_dmg
    store 5, self.dmg
has_dmg:
    store hurt_touch, self.touch
end

function hurt_touch()
    local float t
    load other.take_damage, t
    ifnot t, out
    load self.hurt_next, t
    gt t, time, t
    if t, out
    add_f time, 1, t
    store t, self.hurt_next
    load self.dmg, t
    call T_Damage other, self, t
out:
end

; ---- the walker: a monster that walks toward the player ----

function monster_walker()
    local float f
    store SOLID_SLIDEBOX, self.solid
    store MOVETYPE_STEP, self.movetype
    call setmodel self, "progs/walker.mdl"
    call setsize self, '-16 -16 -24', '16 16 40'
    store 50, self.health
    store 20, self.yaw_speed
    load self.flags, f
    bitor f, FL_MONSTER, f
    store f, self.flags
    store walker_start, self.think
    add_f total_monsters, 1, total_monsters   ; the score panel's count
    add_f time, 0.2, f
    store f, self.next_think
end

function walker_start()
    local float t
    call droptofloor
    store walker_think, self.think
    add_f time, 0.1, t
    store t, self.next_think
end

function walker_think()
    local entity player
    local float t
    local float moving
    call find world, classname, "player" -> player
    eq_e player, world, t
    if t, idle
    load player.health, t
    le t, 0, t
    if t, idle
    store player, self.goal_entity
    store player, self.enemy
    call movetogoal 8
    load self.frame, t           ; four steps of walking
    add_f t, 1, t
    lt t, 4, moving
    if moving, stepped
    store 0, t
stepped:
    store t, self.frame
    if moving, idle              ; a footstep as each walking cycle begins again
    call sound self, 2, "walker/step.wav", 1, 1
idle:
    add_f time, 0.1, t
    store t, self.next_think
end
