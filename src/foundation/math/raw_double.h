// The engine's elementary functions of doubles. They use nothing but IEEE addition, multiplication and division, so
// their results, and all geometry built on them, are the same bits on every platform. Never replace one by its <cmath>
// namesake: the two differ in the last places, and callers truncate.
//
// Nothing is reported. An argument outside the domain gives NaN, a pole or an overflow gives an infinity.
#pragma once

#include "foundation/math/numeric.h"

extern "C" {

extern const double tvk_RawDouble_const_NEGATIVE_INFINITY;
extern const double tvk_RawDouble_const_POSITIVE_INFINITY;
extern const double tvk_RawDouble_const_NAN;

double tvk_RawDouble_ceil(double x);
double tvk_RawDouble_floor(double x);
// Halves go away from zero.
double tvk_RawDouble_round(double x);
// The distance from |x| to the next larger double.
double tvk_RawDouble_ulp(double x);

double tvk_RawDouble_exp2(double x);
double tvk_RawDouble_exp(double x);
double tvk_RawDouble_log2(double x);
double tvk_RawDouble_log(double x);
// NaN for every negative base, even with a whole exponent.
double tvk_RawDouble_incomplete_pow(double base, double exponent);

// Not correctly rounded: the root of a square is often just below the whole number. Even powers of two are exact.
double tvk_RawDouble_sqrt(double x);
double tvk_RawDouble_cbrt(double x);
// The length of (x, y); the squares cannot overflow.
double tvk_RawDouble_hypot(double x, double y);

// Angles are in radians. The error is absolute, so the sine of a tiny angle has few correct digits.
double tvk_RawDouble_cos(double x);
double tvk_RawDouble_sin(double x);
double tvk_RawDouble_tan(double x);
double tvk_RawDouble_atan(double x);
double tvk_RawDouble_atan2(double y, double x);
double tvk_RawDouble_asin(double x);
double tvk_RawDouble_acos(double x);

double tvk_RawDouble_sinh(double x);
double tvk_RawDouble_cosh(double x);
double tvk_RawDouble_tanh(double x);
}
