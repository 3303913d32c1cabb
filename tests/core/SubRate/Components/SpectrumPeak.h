#pragma once

// The frequency of the strongest partial of a signal: the peak bin of a
// Hann-windowed real FFT (FFTW3 single precision), interpolated (Gaussian)
// and then refined by a golden-section search for the maximum of the
// windowed signal's spectrum within one bin. For a steady tone of a few
// thousand frames it is good to a few thousandths of a hertz.

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace Quorvane::Testing {

struct SpectrumPeakResult {
    double frequency = 0.0;  // Hz
    double magnitude = 0.0;  // of the peak bin
    double binWidth = 0.0;   // Hz
};

// `signal` at `sampleRate`; bins below `minimumHz` are not searched (to keep
// clear of DC).
inline SpectrumPeakResult MeasureSpectrumPeak(const std::vector<float>& signal, double sampleRate,
                                              double minimumHz = 20.0)
{
    SpectrumPeakResult result;
    const int n = static_cast<int>(signal.size());
    if (n < 16)
        return result;
    float* input = fftwf_alloc_real(static_cast<std::size_t>(n));
    fftwf_complex* output = fftwf_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, input, output, FFTW_ESTIMATE);
    for (int i = 0; i < n; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1));
        input[i] = static_cast<float>(signal[static_cast<std::size_t>(i)] * window);
    }
    fftwf_execute(plan);
    std::vector<double> magnitude(static_cast<std::size_t>(n / 2 + 1));
    for (std::size_t k = 0; k < magnitude.size(); ++k)
        magnitude[k] = std::hypot(output[k][0], output[k][1]);
    fftwf_destroy_plan(plan);
    fftwf_free(output);
    fftwf_free(input);

    result.binWidth = sampleRate / n;
    std::size_t best = 1;
    for (std::size_t k = std::max<std::size_t>(1, static_cast<std::size_t>(minimumHz / result.binWidth));
         k + 1 < magnitude.size(); ++k) {
        if (magnitude[k] > magnitude[best])
            best = k;
    }
    double offset = 0.0;
    if (best > 0 && best + 1 < magnitude.size() && magnitude[best - 1] > 0.0 && magnitude[best + 1] > 0.0) {
        const double a = std::log(magnitude[best - 1]);
        const double b = std::log(magnitude[best]);
        const double c = std::log(magnitude[best + 1]);
        const double denominator = a - 2.0 * b + c;
        if (denominator != 0.0)
            offset = 0.5 * (a - c) / denominator;
    }
    result.magnitude = magnitude[best];
    // Refined on the windowed signal's continuous spectrum: a golden-section
    // search for the maximum within one bin of the interpolated peak.
    std::vector<double> windowed(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        windowed[static_cast<std::size_t>(i)] =
            signal[static_cast<std::size_t>(i)] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1)));
    const auto power = [&](double hz) {
        const double w = 2.0 * std::numbers::pi * hz / sampleRate;
        // Rotating phasor, renormalised now and then.
        double re = 0.0, im = 0.0, c = 1.0, s = 0.0;
        const double cw = std::cos(w), sw = std::sin(w);
        for (int i = 0; i < n; ++i) {
            re += windowed[static_cast<std::size_t>(i)] * c;
            im -= windowed[static_cast<std::size_t>(i)] * s;
            const double nc = c * cw - s * sw;
            s = s * cw + c * sw;
            c = nc;
            if ((i & 1023) == 1023) {
                const double r = std::hypot(c, s);
                c /= r;
                s /= r;
            }
        }
        return re * re + im * im;
    };
    const double centre = (static_cast<double>(best) + offset) * result.binWidth;
    double lo = centre - result.binWidth, hi = centre + result.binWidth;
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    double x1 = hi - ratio * (hi - lo), x2 = lo + ratio * (hi - lo);
    double p1 = power(x1), p2 = power(x2);
    for (int i = 0; i < 40; ++i) {
        if (p1 < p2) {
            lo = x1;
            x1 = x2;
            p1 = p2;
            x2 = lo + ratio * (hi - lo);
            p2 = power(x2);
        } else {
            hi = x2;
            x2 = x1;
            p2 = p1;
            x1 = hi - ratio * (hi - lo);
            p1 = power(x1);
        }
    }
    result.frequency = 0.5 * (lo + hi);
    return result;
}

// Root mean square of a signal.
inline double Rms(const std::vector<float>& signal)
{
    double sum = 0.0;
    for (float x : signal)
        sum += static_cast<double>(x) * x;
    return signal.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(signal.size()));
}

} // namespace Quorvane::Testing
