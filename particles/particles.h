// The particle systems' spawners that other subsystems call.
#pragma once

#include "core/common.h"

// The generic particle effect: count particles of a colour from an origin along a direction.
void Part_GenericEffect(const vec3_t origin, const vec3_t direction, int colour, int count);
// Eight drifting dust puffs around an origin (impacts and hard landings, rain in solid).
void Part_DustPuff(const vec3_t origin);

struct entity_t;

// The server's particle message (svc_particle), read from the received message.
void Part_ReadParticleMessage(void);

// Spawners the client's relink calls for entity effects and model trails.
void Part_LightningZing(const vec3_t point, const vec3_t last);
void Part_EntitySphereShell(entity_t *ent);
void Part_FlameGlow(entity_t *ent, int flag);
void Part_FlameOnEntity(entity_t *ent);
void Part_BigFlame(entity_t *ent);
void Part_PurpleTrail(const vec3_t start, const vec3_t end, entity_t *ent);
void Part_TorchFlame(entity_t *ent, int flag);
void Part_SteamColumn(const vec3_t origin);
void Part_SmokeFountain(const vec3_t origin);
void Part_ImpactPuff(const vec3_t origin, const vec3_t direction);
void Part_LongFlame(entity_t *ent);
void Part_BubbleBurst(entity_t *ent);
void Part_SnowInBox(const vec3_t mins, const vec3_t maxs, int count);
void Part_SnowInBox2(const vec3_t mins, const vec3_t maxs, int count);
void Part_SandInBox(const vec3_t mins, const vec3_t maxs, int count);
void Part_SteamInBox(const vec3_t mins, const vec3_t maxs, int count);
void Part_SmokeInBox(const vec3_t mins, const vec3_t maxs, int count);
void Part_EntitySmokeShell(entity_t *ent);
void Part_FlameSmoke(entity_t *ent);
void Part_DarkSmokeTrail(const vec3_t start, const vec3_t end, entity_t *ent, int variant);
void Part_SmallFlame(entity_t *ent);
void Part_RingTrail(const vec3_t start, const vec3_t end, entity_t *ent);
void Part_RandomFireFlame(entity_t *ent);
void Part_SmokePuffLarge(entity_t *ent);
void Part_SmokePuffMedium(entity_t *ent);
void Part_SmokePuffSmall(entity_t *ent);
void Part_FireBurst(entity_t *ent, int flag);
void Part_BlueFlame(entity_t *ent);
void Part_ColourDotTrail(const vec3_t start, const vec3_t end, entity_t *ent, int colour);
void Part_MissileTrail(entity_t *ent);
void Part_SmokeTrail(const vec3_t start, const vec3_t end, entity_t *ent);
void Part_BloodTrail(const vec3_t start, const vec3_t end, entity_t *ent);
void Part_SideSprayTrail(const vec3_t start, const vec3_t end, entity_t *ent, int colour);
// |ax - bx| + |ay - by| + |az - bz|, truncated: how far an entity is from its trail point.
int R_VectorAbsDiffSum(const vec3_t a, const vec3_t b);
// The two pools: set up by the renderer's start-up, emptied at each new map.
void Part_Init(void);
void Part_Clear(void);
void Part_PointFile_f(void);   // "pointfile"
void FxPart_Init(void);
void FxPart_Clear(void);

// The textured particles' per-frame motion and their drawing, pass 0 those in open air,
// any other pass those in other contents; the collision particles' frame.
void Part_RunPhysics(void);
void Part_DrawAll(int pass);
void FxPart_DrawFrame(void);
// One bubble at an origin in water (nothing elsewhere).
void Part_WaterBubble(const vec3_t origin);
// The detail and caustic overlay textures, loaded by the particle start-up; 0 none.
extern unsigned int part_detail_texture, part_geodetail_texture;
// The flare texture of glows and coronas, loaded by the particle start-up; 0 none.
extern unsigned int part_flare_texture;
// The grass model placed on grass surfaces, loaded by the particle start-up; null none.
extern struct model_t *part_grass_model;
// The automatic effects of liquid and character surfaces.
void Part_RainDrop(const vec3_t origin);
void Part_SnowFlake(const vec3_t origin);
void Part_LightShaftSpread(const vec3_t origin, int kind);
void Part_LightShaft(const vec3_t origin);
void Part_ParticleLineTimed(const vec3_t origin, const vec3_t direction, int kind, int r, int g, int b, int scale,
                            int life);
void Part_ImplodeGlow(const vec3_t origin);
void Part_FocusHaze(const vec3_t origin);
void Part_SurfaceMist(const vec3_t origin);
void Part_SurfaceFog(const vec3_t origin, int r, int g, int b, int density);
void Part_LavaMist(const vec3_t origin);
void Part_LavaBurst(const vec3_t origin, int count);
