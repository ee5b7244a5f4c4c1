// Math helpers: angle bases, normalising, the box-against-plane test for every sign
// combination, angle wrapping and rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "core/mathlib.h"
#include "core/sys.h"
#include "render/model.h"
#include "tests/support/inproc.h"

namespace {

// Passes when each component lies within the tolerance, ends included. A tolerance of 0 asks for
// the exact value, so it also fails on a NaN.
void ExpectVec(const vec3_t v, float x, float y, float z, float tolerance = 1e-6f) {
    EXPECT_NEAR(v[0], x, tolerance);
    EXPECT_NEAR(v[1], y, tolerance);
    EXPECT_NEAR(v[2], z, tolerance);
}

TEST(Math, AngleBasis) {
    Math_InitConstants();
    // The middle angle turns about z: 90 there takes forward onto +y and right onto +x. The first
    // angle tilts, and a positive one looks down, so 90 there gives forward = -z further on.
    vec3_t angles = {0, 90, 0}, f, r, u;
    Math_AngleBasis(angles, f, r, u);
    ExpectVec(f, 0, 1, 0);
    ExpectVec(r, 1, 0, 0);
    ExpectVec(u, 0, 0, 1);

    double df[3], dl[3], du[3];
    Math_AngleBasisLeft(angles, df, dl, du);
    EXPECT_NEAR(dl[0], -1, 1e-12);
    EXPECT_NEAR(dl[1], 0, 1e-12);
    EXPECT_NEAR(df[1], 1, 1e-12);
    EXPECT_NEAR(du[2], 1, 1e-12);

    Vec_Set(angles, 90, 0, 0);
    Math_AngleBasis(angles, f, nullptr, nullptr);   // right and up may be left out
    ExpectVec(f, 0, 0, -1);

    // any angles: an orthonormal, right-handed basis; the double version agrees, with left = -right
    Vec_Set(angles, -33, 217, 71);
    // With no angle at zero, every term of the basis counts. Right against up is not measured
    // directly: it follows from the cross product below, since forward x right is perpendicular to
    // right.
    Math_AngleBasis(angles, f, r, u);
    EXPECT_NEAR(Vec_Dot(f, r), 0, 1e-6);
    EXPECT_NEAR(Vec_Dot(f, u), 0, 1e-6);
    EXPECT_NEAR(Vec_Length(r), 1, 1e-6);
    vec3_t fxr;
    Vec_Cross(f, r, fxr);   // forward x right = -up in this convention
    ExpectVec(fxr, -u[0], -u[1], -u[2], 1e-5f);
    Math_AngleBasisLeft(angles, df, dl, nullptr);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(df[i], f[i], 1e-6);
        EXPECT_NEAR(dl[i], -r[i], 1e-6);
    }
}

TEST(Math, Normalize) {
    vec3_t v = {3, 4, 0};
    EXPECT_EQ(Math_Normalize(v), 5);
    ExpectVec(v, 0.6f, 0.8f, 0);
    // A zero vector has no direction: the length returned is 0 and the vector stays as it was,
    // where dividing by the length would give NaN.
    vec3_t zero = {0, 0, 0};
    EXPECT_EQ(Math_Normalize(zero), 0);
    ExpectVec(zero, 0, 0, 0, 0);
}

TEST(Math, BoxOnPlaneSideAgreesWithTheCornersForEverySignCombination) {
    const vec3_t mins = {-1, -2, -3}, maxs = {4, 5, 6};
    for (int bits = 0; bits < 8; bits++) {
        for (float dist : {-20.0f, -5.0f, 0.0f, 3.0f, 20.0f}) {
            plane_t p{};
            // Bit i of bits makes component i negative, matching signbits below. For bits = 5 the
            // normal is (-0.5, 0.6, -0.7).
            for (int i = 0; i < 3; i++) p.normal[i] = ((bits >> i) & 1) ? -0.5f - i * 0.1f : 0.4f + i * 0.2f;
            p.dist = dist;
            p.signbits = (byte)bits;
            p.type = 3;
            float hi = -1e9f, lo = 1e9f;
            for (int corner = 0; corner < 8; corner++) {
                float d = 0;
                for (int i = 0; i < 3; i++) d += p.normal[i] * (((corner >> i) & 1) ? maxs[i] : mins[i]);
                hi = std::max(hi, d);
                lo = std::min(lo, d);
            }
            // Bit 1 means some corner is on or in front of the plane, bit 2 that some corner is
            // strictly behind. For bits = 0 the corners span -4 to 9.4, so dist -5 gives 1, dist 0
            // gives 3 and dist 20 gives 2.
            int want = (hi >= dist ? 1 : 0) | (lo < dist ? 2 : 0);
            EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &p), want) << bits << " " << dist;
        }
    }

    // touching the plane counts as in front
    plane_t p{};
    Vec_Set(p.normal, 1, 0, 0);
    const vec3_t lo_box = {-10, 0, 0}, at_plane = {0, 1, 1}, hi_box = {10, 1, 1};
    EXPECT_EQ(BoxOnPlaneSide(lo_box, at_plane, &p), 3);
    EXPECT_EQ(BoxOnPlaneSide(vec3_origin, hi_box, &p), 1);

    sys_fatal_hook = Test_ThrowOnFatal;
    // Three signs make the values 0 to 7, so 8 is the first bad one. The hook is global and is
    // cleared afterwards so that it does not outlast this test.
    p.signbits = 8;
    EXPECT_EQ(Test_FatalText([&] { BoxOnPlaneSide(lo_box, hi_box, &p); }), "BoxOnPlaneSide:  Bad signbits");
    sys_fatal_hook = nullptr;
}

TEST(Math, WrapAngleQuantisesTo16Bits) {
    struct {
        float in, out;
    } cases[] = {
        {-1, 359.000244140625f}, {360, 0}, {0, 0}, {90, 90}, {-90, 270},
        {720.5f, 0.5f}, {1e30f, 0}, {-1e30f, 0}, {NAN, 0}, {4e7f, std::fmod(4e7f, 360.0f)},
    };
    // One step is about 0.0055 degrees. -1 is -182 whole steps, which wraps to 65354 steps, or
    // 359.000244140625. 4e7 degrees is about 7.3e9 steps, more than 32 bits hold, and must still
    // wrap to 40.
    const float step = 360.0f / 65536;
    for (auto c : cases) {
        float got = Math_WrapAngle(c.in);
        EXPECT_NEAR(got, c.out, step) << c.in;
        // The tolerance alone would let through a value just below 0.
        EXPECT_TRUE(got >= 0 && got < 360) << c.in;
    }
    EXPECT_EQ(Math_WrapAngle(-1), 359.000244140625f);
}

TEST(Math, RotationFollowsTheRightHandRule) {
    Math_InitConstants();
    vec3_t out;
    const vec3_t z = {0, 0, 1}, x = {1, 0, 0};
    Math_RotateAroundAxis(out, z, x, 90);
    ExpectVec(out, 0, 1, 0);
    Math_RotateAroundAxis(out, x, z, 90);
    ExpectVec(out, 0, -1, 0);

    // about any unit axis: length and the share along the axis are kept
    vec3_t axis = {1, 2, 2};
    Math_Normalize(axis);
    const vec3_t point = {3, -1, 4};
    // Length and share along the axis stay the same for any angle, so turning back by -123 is
    // checked as well.
    Math_RotateAroundAxis(out, axis, point, 123);
    EXPECT_NEAR(Vec_Length(out), Vec_Length(point), 1e-5);
    EXPECT_NEAR(Vec_Dot(out, axis), Vec_Dot(point, axis), 1e-5);
    vec3_t back;
    Math_RotateAroundAxis(back, axis, out, -123);
    ExpectVec(back, point[0], point[1], point[2], 1e-5f);
}

TEST(Math, BasisAndPerpendiculars) {
    const vec3_t forwards[] = {{0, 0, 1}, {1, 0, 0}, {0.6f, 0.8f, 0}, {0.48f, 0.6f, 0.64f}};
    for (const auto &f : forwards) {
        vec3_t r, u;
        Math_BuildBasis(f, r, u);
        EXPECT_NEAR(Vec_Dot(r, f), 0, 1e-6);
        EXPECT_NEAR(Vec_Dot(u, f), 0, 1e-6);
        EXPECT_NEAR(Vec_Dot(u, r), 0, 1e-6);
        EXPECT_NEAR(Vec_Length(r), 1, 1e-6);
        EXPECT_NEAR(Vec_Length(u), 1, 1e-6);
    }

    vec3_t out;
    const vec3_t no_x = {0, 0.6f, 0.8f}, no_z = {0.6f, 0.8f, 0};
    Math_AnyPerpendicular(out, no_x);
    ExpectVec(out, 1, 0, 0, 0);
    Math_AnyPerpendicular(out, no_z);
    ExpectVec(out, 0, 0, 1, 0);
    // Taking v's share out of the x axis leaves an x of 1 - 0.48 * 0.48 = 0.7696, and scaling to
    // unit length makes it about 0.877. Starting from y or z would give a negative x.
    const vec3_t v = {0.48f, 0.6f, 0.64f};   // smallest share on x
    Math_AnyPerpendicular(out, v);
    EXPECT_NEAR(Vec_Dot(out, v), 0, 1e-6);
    EXPECT_NEAR(Vec_Length(out), 1, 1e-6);
    EXPECT_GT(out[0], 0.8f);

    // The point's dot with the normal is 6, and 6 / 4 = 1.5 normals, or (0, 0, 3), come off the
    // point. A zero normal would divide by zero, so there the point comes back unchanged.
    const vec3_t point = {1, 2, 3}, normal = {0, 0, 2};
    Math_ProjectOntoPlane(out, point, normal);   // the normal need not be unit length
    ExpectVec(out, 1, 2, 0);
    Math_ProjectOntoPlane(out, point, vec3_origin);
    ExpectVec(out, 1, 2, 3, 0);
}

}  // namespace
