// Vector helpers shared by the server, client, renderer and particles: angle to axis
// conversion, normalising, the box-against-plane test, angle wrapping, rotation.
#pragma once

#include "core/common.h"
#include <cmath>

// Does vector arithmetic inline and declares the larger angle, plane and rotation routines built
// on it. A vec3_t parameter is a pointer, so results land in the caller's array. Angles are in
// degrees.
constexpr double MATH_PI = 3.14159265358979323846;

extern float math_deg_to_rad;      // float pi/180
extern double math_angle_step;     // 360/65536
extern double math_angle_scale;    // 65536/360
extern vec3_t vec3_origin;

struct plane_t;   // render/model.h

void Math_InitConstants(void);
// A null output is skipped. Zero angles give forward (1,0,0), right (0,-1,0), up (0,0,1).
void Math_AngleBasis(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up);
void Math_AngleBasisLeft(const vec3_t angles, double *forward, double *left, double *up);
// Returns the old length: (3,4,0) becomes (0.6,0.8,0) and gives 5. A zero vector stays as it is
// and gives 0.
float Math_Normalize(vec3_t v);
// Returns 1 for in front, 2 for behind, 3 for both. The plane's signbits must match its normal,
// since they pick the corners tested.
int BoxOnPlaneSide(const vec3_t mins, const vec3_t maxs, const plane_t *plane);
// Result lies from 0 up to below 360, in steps of 360/65536: -90 gives about 270. NaN gives 0.
float Math_WrapAngle(float angle);
void Math_BuildBasis(const vec3_t forward, vec3_t right, vec3_t up);
// The axis must have unit length. Turning (1,0,0) by 90 about (0,0,1) gives (0,1,0).
void Math_RotateAroundAxis(vec3_t out, const vec3_t axis, const vec3_t point, float degrees);
// The plane passes through the origin; the normal may have any length, as the code divides by its
// square.
void Math_ProjectOntoPlane(vec3_t out, const vec3_t point, const vec3_t normal);
void Math_AnyPerpendicular(vec3_t out, const vec3_t v);

inline float Vec_Dot(const vec3_t a, const vec3_t b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void Vec_Copy(const vec3_t a, vec3_t out) { out[0] = a[0]; out[1] = a[1]; out[2] = a[2]; }
inline void Vec_Clear(vec3_t a) { a[0] = a[1] = a[2] = 0; }
inline void Vec_Set(vec3_t a, float x, float y, float z) { a[0] = x; a[1] = y; a[2] = z; }
inline void Vec_Add(const vec3_t a, const vec3_t b, vec3_t out) { out[0] = a[0] + b[0]; out[1] = a[1] + b[1]; out[2] = a[2] + b[2]; }
inline void Vec_Subtract(const vec3_t a, const vec3_t b, vec3_t out) { out[0] = a[0] - b[0]; out[1] = a[1] - b[1]; out[2] = a[2] - b[2]; }
inline void Vec_Scale(const vec3_t a, float s, vec3_t out) { out[0] = a[0] * s; out[1] = a[1] * s; out[2] = a[2] * s; }
// out = a + scale * b
inline void Vec_MA(const vec3_t a, float scale, const vec3_t b, vec3_t out) {
    out[0] = a[0] + scale * b[0]; out[1] = a[1] + scale * b[1]; out[2] = a[2] + scale * b[2];
}
// out must not be a or b: out[0] is written before a[0] and b[0] are read.
inline void Vec_Cross(const vec3_t a, const vec3_t b, vec3_t out) {
    out[0] = a[1] * b[2] - a[2] * b[1]; out[1] = a[2] * b[0] - a[0] * b[2]; out[2] = a[0] * b[1] - a[1] * b[0];
}
inline float Vec_Length(const vec3_t a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
inline bool Vec_Equal(const vec3_t a, const vec3_t b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }
inline bool Vec_IsZero(const vec3_t a) { return !a[0] && !a[1] && !a[2]; }
inline void Vec_Negate(const vec3_t a, vec3_t out) { out[0] = -a[0]; out[1] = -a[1]; out[2] = -a[2]; }
