// View effects and the view computation.
// Not built yet: the unit's entry points have empty bodies until its code lands here;
// only the roll from velocity, which the server's player movement uses, stands.
#include "client/client.h"

#include "core/cvar.h"
#include "core/mathlib.h"
#include "core/sizebuf.h"

float screen_blend[4];

cvar_t cl_rollspeed = {"cl_rollspeed", "200", 0, 0, 0, 0, nullptr};
cvar_t cl_rollangle = {"cl_rollangle", "2.0", 0, 0, 0, 0, nullptr};

void V_Startup(void) {
    Cvar_RegisterVariable(&cl_rollspeed);
    Cvar_RegisterVariable(&cl_rollangle);
}

float V_RollFromVelocity(const vec3_t angles, const vec3_t velocity) {
    vec3_t forward, right, up;
    Math_AngleBasis(angles, forward, right, up);
    float side = Vec_Dot(velocity, right);
    float sign = side < 0 ? -1.0f : 1.0f;
    side = std::fabs(side);
    float value = cl_rollangle.value;
    if (side < cl_rollspeed.value) side = side * value / cl_rollspeed.value;
    else side = value;
    return side * sign;
}

void V_ReadDamageMessage(void) {
    Msg_GetByte();   // armor
    Msg_GetByte();   // blood
    for (int i = 0; i < 3; i++) Msg_GetCoord();
}

void V_CancelPitchDrift(void) {}

void V_ContentsShift(int) {}
void V_MixShifts(void) {}
