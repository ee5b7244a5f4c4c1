// Math helpers.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "core/mathlib.h"
#include "render/model.h"

float math_deg_to_rad;
double math_angle_step;
double math_angle_scale;
vec3_t vec3_origin;

void Math_InitConstants(void) {}
void Math_AngleBasis(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up) {}
void Math_AngleBasisLeft(const vec3_t angles, double *forward, double *left, double *up) {}
float Math_Normalize(vec3_t v) { return 0; }
int BoxOnPlaneSide(const vec3_t mins, const vec3_t maxs, const plane_t *plane) { return 0; }
float Math_WrapAngle(float angle) { return 0; }
void Math_BuildBasis(const vec3_t forward, vec3_t right, vec3_t up) {}
void Math_RotateAroundAxis(vec3_t out, const vec3_t axis, const vec3_t point, float degrees) {}
void Math_ProjectOntoPlane(vec3_t out, const vec3_t point, const vec3_t normal) {}
void Math_AnyPerpendicular(vec3_t out, const vec3_t v) {}
