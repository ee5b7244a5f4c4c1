// Textured particle pool, motion and the effect spawners.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#include "particles/particles.h"

#include <cmath>

#include "core/sizebuf.h"

// Provides the particle entry points that other subsystems link against; the spawners, pool
// set-up, motion and drawing accept their calls and have no effect. Two functions do real work:
// Part_ReadParticleMessage consumes a particle message from the network stream, and
// R_VectorAbsDiffSum measures the distance between two points. They share no state with each other
// or with the texture and model globals defined here.
void Part_GenericEffect(const vec3_t, const vec3_t, int, int) {}
void Part_DustPuff(const vec3_t) {}
void Part_ReadParticleMessage(void) {
    // the payload is read even while the spawners are not built, so the message stays in step
    for (int i = 0; i < 3; i++) Msg_GetCoord();    // origin
    for (int i = 0; i < 3; i++) Msg_GetChar();     // direction * 16
    // These two bytes end the payload. Each read moves the shared read position, so the number,
    // kind and order of the reads must match what the sender wrote.
    Msg_GetByte();
    Msg_GetByte();
}
void Part_LightningZing(const vec3_t, const vec3_t) {}
void Part_EntitySphereShell(entity_t *) {}
void Part_FlameGlow(entity_t *, int) {}
void Part_FlameOnEntity(entity_t *) {}
void Part_BigFlame(entity_t *) {}
void Part_PurpleTrail(const vec3_t, const vec3_t, entity_t *) {}
void Part_TorchFlame(entity_t *, int) {}
void Part_SteamColumn(const vec3_t) {}
void Part_SmokeFountain(const vec3_t) {}
void Part_ImpactPuff(const vec3_t, const vec3_t) {}
void Part_LongFlame(entity_t *) {}
void Part_BubbleBurst(entity_t *) {}
void Part_SnowInBox(const vec3_t, const vec3_t, int) {}
void Part_SnowInBox2(const vec3_t, const vec3_t, int) {}
void Part_SandInBox(const vec3_t, const vec3_t, int) {}
void Part_SteamInBox(const vec3_t, const vec3_t, int) {}
void Part_SmokeInBox(const vec3_t, const vec3_t, int) {}
void Part_EntitySmokeShell(entity_t *) {}
void Part_FlameSmoke(entity_t *) {}
void Part_DarkSmokeTrail(const vec3_t, const vec3_t, entity_t *, int) {}
void Part_SmallFlame(entity_t *) {}
void Part_RingTrail(const vec3_t, const vec3_t, entity_t *) {}
void Part_RandomFireFlame(entity_t *) {}
void Part_SmokePuffLarge(entity_t *) {}
void Part_SmokePuffMedium(entity_t *) {}
void Part_SmokePuffSmall(entity_t *) {}
void Part_FireBurst(entity_t *, int) {}
void Part_BlueFlame(entity_t *) {}
void Part_ColourDotTrail(const vec3_t, const vec3_t, entity_t *, int) {}
void Part_MissileTrail(entity_t *) {}
void Part_SmokeTrail(const vec3_t, const vec3_t, entity_t *) {}
void Part_BloodTrail(const vec3_t, const vec3_t, entity_t *) {}
void Part_SideSprayTrail(const vec3_t, const vec3_t, entity_t *, int) {}

// Adds the distances along the three axes and drops the fraction: (1.5, 0, 0) against (0, 2.25, 0)
// sums to 3.75 and returns 3.
int R_VectorAbsDiffSum(const vec3_t a, const vec3_t b) {
    // Widening to double before subtracting keeps large coordinates from overflowing or losing
    // precision as floats.
    double sum = std::fabs((double)a[0] - b[0]) + std::fabs((double)a[1] - b[1]) + std::fabs((double)a[2] - b[2]);
    // Converting a double beyond the int range is undefined, so large sums are capped. A NaN fails
    // the comparison and also yields the cap.
    return sum < 2147483647.0 ? (int)sum : 2147483647;
}
void Part_Init(void) {}
void Part_Clear(void) {}
void Part_PointFile_f(void) {}
void FxPart_Init(void) {}
void FxPart_Clear(void) {}
void Part_RunPhysics(void) {}
void Part_DrawAll(int) {}
void FxPart_DrawFrame(void) {}
void Part_WaterBubble(const vec3_t) {}
// Globals start at zero, which readers take as no texture loaded.
unsigned int part_detail_texture, part_geodetail_texture;
unsigned int part_flare_texture;
model_t *part_grass_model;

void Part_RainDrop(const vec3_t) {}
void Part_SnowFlake(const vec3_t) {}
void Part_LightShaftSpread(const vec3_t, int) {}
void Part_LightShaft(const vec3_t) {}
void Part_ParticleLineTimed(const vec3_t, const vec3_t, int, int, int, int, int, int) {}
void Part_ImplodeGlow(const vec3_t) {}
void Part_FocusHaze(const vec3_t) {}
void Part_SurfaceMist(const vec3_t) {}
void Part_SurfaceFog(const vec3_t, int, int, int, int) {}
void Part_LavaMist(const vec3_t) {}
void Part_LavaBurst(const vec3_t, int) {}
