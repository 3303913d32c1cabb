#pragma once

// Double-precision functions usable in constant expressions, for the filter
// tables that are built at compile time. Accurate to a few units in the last
// place of a double over the arguments the tables use; not for audio-rate
// work.

namespace Quorvane::FilterConstexprMath {

inline constexpr double kPi = 3.14159265358979323846;

constexpr double Sine(double x)
{
    // Reduce to -pi .. pi, then to -pi/2 .. pi/2 with sin(pi - x) = sin(x).
    const double twoPi = 2.0 * kPi;
    const long long turns = static_cast<long long>(x / twoPi + (x >= 0 ? 0.5 : -0.5));
    x -= static_cast<double>(turns) * twoPi;
    if (x > kPi / 2)
        x = kPi - x;
    else if (x < -kPi / 2)
        x = -kPi - x;
    const double square = x * x;
    double term = x;
    double sum = x;
    for (int n = 1; n < 14; ++n) {
        term *= -square / static_cast<double>((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

constexpr double Cosine(double x) { return Sine(x + kPi / 2); }

constexpr double Tangent(double x) { return Sine(x) / Cosine(x); }

// 2^x.
constexpr double Exp2(double x)
{
    long long whole = static_cast<long long>(x);
    if (static_cast<double>(whole) > x)
        --whole;
    const double fraction = x - static_cast<double>(whole);
    // e^(fraction ln 2) by its series; fraction is in 0 .. 1.
    const double y = fraction * 0.69314718055994530942;
    double term = 1.0;
    double sum = 1.0;
    for (int n = 1; n < 24; ++n) {
        term *= y / static_cast<double>(n);
        sum += term;
    }
    double scale = 1.0;
    for (long long i = 0; i < whole; ++i)
        scale *= 2.0;
    for (long long i = 0; i > whole; --i)
        scale *= 0.5;
    return sum * scale;
}

constexpr double SquareRoot(double x)
{
    if (x <= 0.0)
        return 0.0;
    double guess = x > 1.0 ? x : 1.0;
    for (int i = 0; i < 200; ++i) {
        const double next = 0.5 * (guess + x / guess);
        if (next == guess)
            break;
        guess = next;
    }
    return guess;
}

} // namespace Quorvane::FilterConstexprMath
