// Math helpers: angle bases, normalising, the box-against-plane test, angle wrapping
// and rotation. Single precision where the game's numbers depend on it.
#include "core/mathlib.h"
#include "core/sys.h"
#include "render/model.h"

// Set here as well as in Math_InitConstants, so that nothing meets them unset.
float math_deg_to_rad = (float)(MATH_PI / 180.0);
double math_angle_step = 360.0 / 65536.0;
double math_angle_scale = 65536.0 / 360.0;
vec3_t vec3_origin;

void Math_InitConstants(void) {
    math_deg_to_rad = (float)(MATH_PI / 180.0);
    math_angle_step = 360.0 / 65536.0;
    math_angle_scale = 65536.0 / 360.0;
}

void Math_AngleBasis(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up) {
    float a = angles[1] * math_deg_to_rad;
    float sy = sinf(a), cy = cosf(a);
    a = angles[0] * math_deg_to_rad;
    float sp = sinf(a), cp = cosf(a);

    if (forward) {
        forward[0] = cp * cy;
        forward[1] = cp * sy;
        forward[2] = -sp;
    }
    if (!right && !up) return;
    a = angles[2] * math_deg_to_rad;
    float sr = sinf(a), cr = cosf(a);
    if (right) {
        right[0] = -sr * sp * cy + cr * sy;
        right[1] = -sr * sp * sy - cr * cy;
        right[2] = -sr * cp;
    }
    if (up) {
        up[0] = cr * sp * cy + sr * sy;
        up[1] = cr * sp * sy - sr * cy;
        up[2] = cr * cp;
    }
}

void Math_AngleBasisLeft(const vec3_t angles, double *forward, double *left, double *up) {
    constexpr double deg_to_rad = 0.017453292519943295;
    double a = angles[1] * deg_to_rad;
    double sy = sin(a), cy = cos(a);
    a = angles[0] * deg_to_rad;
    double sp = sin(a), cp = cos(a);

    if (forward) {
        forward[0] = cp * cy;
        forward[1] = cp * sy;
        forward[2] = -sp;
    }
    if (!left && !up) return;
    a = angles[2] * deg_to_rad;
    double sr = sin(a), cr = cos(a);
    if (left) {
        left[0] = sr * sp * cy - cr * sy;
        left[1] = sr * sp * sy + cr * cy;
        left[2] = sr * cp;
    }
    if (up) {
        up[0] = cr * sp * cy + sr * sy;
        up[1] = cr * sp * sy - sr * cy;
        up[2] = cr * cp;
    }
}

float Math_Normalize(vec3_t v) {
    float length = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (length == 0) return 0;
    length = sqrtf(length);
    float ilength = 1.0f / length;
    v[0] *= ilength;
    v[1] *= ilength;
    v[2] *= ilength;
    return length;
}

int BoxOnPlaneSide(const vec3_t mins, const vec3_t maxs, const plane_t *p) {
    if (p->signbits > 7) Sys_Fatal("BoxOnPlaneSide:  Bad signbits");
    // per axis, the corner that maximises the dot product, and the one that minimises it
    float dist1 = 0, dist2 = 0;
    for (int i = 0; i < 3; i++) {
        bool negative = (p->signbits >> i) & 1;
        const float hi = negative ? mins[i] : maxs[i];
        const float lo = negative ? maxs[i] : mins[i];
        dist1 += p->normal[i] * hi;
        dist2 += p->normal[i] * lo;
    }
    int sides = 0;
    if (dist1 >= p->dist) sides = 1;
    if (dist2 < p->dist) sides |= 2;
    return sides;
}

float Math_WrapAngle(float angle) {
    // 64-bit truncation keeps the low 16 bits of the 32-bit one for every sane angle and
    // stays defined for game-code values far outside it
    double units = angle * math_angle_scale;
    if (!(units > -9.2e18 && units < 9.2e18)) return 0;   // NaN, or so large that the low bits are 0
    return (float)(math_angle_step * (double)((int64_t)units & 65535));
}

void Math_BuildBasis(const vec3_t forward, vec3_t right, vec3_t up) {
    right[0] = forward[2];
    right[1] = -forward[0];
    right[2] = forward[1];
    float d = Vec_Dot(right, forward);
    Vec_MA(right, -d, forward, right);
    Math_Normalize(right);
    Vec_Cross(right, forward, up);
}

void Math_RotateAroundAxis(vec3_t out, const vec3_t axis, const vec3_t point, float degrees) {
    vec3_t right, up;
    Math_BuildBasis(axis, right, up);

    // m has the columns right, up, axis; out = m * z * transpose(m) * point
    float m[3][3], z[3][3] = {};
    for (int i = 0; i < 3; i++) {
        m[i][0] = right[i];
        m[i][1] = up[i];
        m[i][2] = axis[i];
    }
    float theta = degrees * math_deg_to_rad;
    float c = cosf(theta), s = sinf(theta);
    z[0][0] = c;
    z[0][1] = s;
    z[1][0] = -s;
    z[1][1] = c;
    z[2][2] = 1;

    float local[3], turned[3];
    for (int i = 0; i < 3; i++) local[i] = m[0][i] * point[0] + m[1][i] * point[1] + m[2][i] * point[2];
    for (int i = 0; i < 3; i++) turned[i] = z[i][0] * local[0] + z[i][1] * local[1] + z[i][2] * local[2];
    for (int i = 0; i < 3; i++) out[i] = m[i][0] * turned[0] + m[i][1] * turned[1] + m[i][2] * turned[2];
}

void Math_ProjectOntoPlane(vec3_t out, const vec3_t point, const vec3_t normal) {
    float nn = Vec_Dot(normal, normal);
    if (nn == 0) {   // no plane to project onto
        Vec_Copy(point, out);
        return;
    }
    float d = Vec_Dot(normal, point) / nn;
    for (int i = 0; i < 3; i++) out[i] = point[i] - d * normal[i];
}

void Math_AnyPerpendicular(vec3_t out, const vec3_t v) {
    for (int i = 0; i < 3; i++) {
        if (v[i] == 0) {
            Vec_Clear(out);
            out[i] = 1;
            return;
        }
    }
    int axis = 0;
    float smallest = fabsf(v[0]);
    for (int i = 1; i < 3; i++) {
        if (fabsf(v[i]) < smallest) {
            smallest = fabsf(v[i]);
            axis = i;
        }
    }
    vec3_t unit = {0, 0, 0};
    unit[axis] = 1;
    // subtract v's share of that axis: what is left is perpendicular to the unit vector v
    Vec_MA(unit, -v[axis], v, out);
    Math_Normalize(out);
}
