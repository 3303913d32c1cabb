/*
 * Measures rendered test audio: where impulses arrive, how loud a frequency or band comes through,
 * how level, phase and frequency are modulated, and whether a signal clicks or holds values that
 * are not finite or are subnormal. The helpers in the unnamed namespace supply windowing,
 * zero-padded spectra, line removal and peak interpolation to the public functions below. The
 * modulation estimates share one path: the mono signal becomes an analytic signal, its distorted
 * ends are trimmed, phase also loses its straight-line part, and Summarise reads the extremes, the
 * mean and, through DominantFrequency, the rate. Results depend on the arguments alone, and short
 * or empty input mostly gives zeros or an empty result.
 */
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>

#include "TestSupport/LargestStep.h"

namespace Quorvane::Testing {

namespace {

constexpr double kPi = 3.141592653589793238463;
constexpr double kTwoPi = 2.0 * kPi;
// Below this a magnitude reads as this (about -400 dB), so dB stays finite.
constexpr double kTinyMagnitude = 1e-20;

// A magnitude of 1 reads 0 dB and 0.5 about -6 dB. The magnitude is the first argument of
// std::max, so a NaN passes through to the result and is not hidden by the floor.
double ToDb(double magnitude) { return 20.0 * std::log10(std::max(magnitude, kTinyMagnitude)); }

// Doubles from 1 until n is reached: 0 and 1 give 1, 1024 stays 1024, and 1025 gives 2048.
std::size_t NextPowerOfTwo(std::size_t n)
{
    std::size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// |FFT| of a real series zero-padded to `size` (a power of two), bins
// 0..size/2.
std::vector<double> RealFftMagnitude(const std::vector<double>& series, std::size_t size)
{
    // FFTW's own allocator aligns the buffers for its SIMD code, so they must go back through
    // fftwf_free. A real input needs just size / 2 + 1 complex outputs, because the remaining bins
    // would be their conjugates.
    float* in = fftwf_alloc_real(size);
    fftwf_complex* out = fftwf_alloc_complex(size / 2 + 1);
    // FFTW_ESTIMATE picks a plan without timing trial runs, which suits a plan executed once.
    // FFTW's planner is not thread-safe, so callers on several threads need a lock around plan
    // creation and destruction.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(size), in, out, FFTW_ESTIMATE);
    // Samples past size would be dropped, so callers pass a size no smaller than the series. The
    // transform is not scaled: a unit impulse gives magnitude 1, or 0 dB, in every bin.
    for (std::size_t i = 0; i < size; ++i)
        in[i] = i < series.size() ? static_cast<float>(series[i]) : 0.0f;
    fftwf_execute(plan);
    std::vector<double> magnitude(size / 2 + 1);
    for (std::size_t k = 0; k < magnitude.size(); ++k)
        magnitude[k] = std::hypot(static_cast<double>(out[k][0]), static_cast<double>(out[k][1]));
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
    return magnitude;
}

std::vector<double> ToDouble(const std::vector<float>& mono) { return std::vector<double>(mono.begin(), mono.end()); }

// Symmetric Hann window, falling to zero at both ends: for length 5 the weights are 0, 0.5, 1,
// 0.5, 0. Lengths below 2 get weight 1, since length - 1 would be zero for a single sample.
double HannWeight(std::size_t n, std::size_t length)
{
    if (length < 2)
        return 1.0;
    return 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(n) / static_cast<double>(length - 1));
}

// Offset of a peak between its neighbours (parabola through three values),
// within -0.5..0.5.
double ParabolicOffset(double left, double centre, double right)
{
    // The second difference, negative at a true peak and zero when the three values lie on a line.
    // For 1, 3, 2 it is -3, and the offset is 0.5 * (1 - 2) / -3, about 0.17 towards the larger
    // right neighbour.
    const double denominator = left - 2.0 * centre + right;
    if (denominator == 0.0)
        return 0.0;
    return std::clamp(0.5 * (left - right) / denominator, -0.5, 0.5);
}

// Drops trim values from each end, and gives an empty series when nothing would be left. The
// analytic signal is distorted near its ends, because the DFT treats the input as periodic, and
// those frames would otherwise set the minimum and maximum.
std::vector<double> Trimmed(const std::vector<double>& series, std::size_t trim)
{
    if (series.size() <= 2 * trim)
        return {};
    return std::vector<double>(series.begin() + static_cast<std::ptrdiff_t>(trim),
                               series.end() - static_cast<std::ptrdiff_t>(trim));
}

// The series minus its least-squares straight line.
std::vector<double> Detrended(const std::vector<double>& series)
{
    // Closed-form line fit over x = 0, 1, 2 and so on. For 1, 3, 5 the sums are sx 3, sy 9, sxx 5
    // and sxy 13, giving slope 2, intercept 1 and a residual of zeros. A single point would make
    // the slope's denominator zero, hence the early return.
    const std::size_t n = series.size();
    if (n < 2)
        return series;
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i);
        sx += x;
        sy += series[i];
        sxx += x * x;
        sxy += x * series[i];
    }
    const double count = static_cast<double>(n);
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    const double intercept = (sy - slope * sx) / count;
    std::vector<double> residual(n);
    for (std::size_t i = 0; i < n; ++i)
        residual[i] = series[i] - (intercept + slope * static_cast<double>(i));
    return residual;
}

// The series minus the straight line of its best fit by a line plus one
// sine at its dominant rate (so that a modulation of a fractional number of
// cycles does not tilt the line).
std::vector<double> DetrendedAroundModulation(const std::vector<double>& series, double seriesRate, double fromHz,
                                              double toHz)
{
    const std::size_t n = series.size();
    std::vector<double> plain = Detrended(series);
    if (n < 8)
        return plain;
    // The rate is sought in the plainly detrended series, where the slope no longer swamps the low
    // bins. The joint fit below then uses the original series, so that the line is estimated
    // afresh beside the sine.
    const double rate = DominantFrequency(plain, seriesRate, fromHz, toHz);
    if (rate <= 0.0)
        return plain;
    // Normal equations of y = a + b x + c sin(wt) + d cos(wt), x in [-1, 1].
    double m[4][5] = {};
    // Scaling x to -1..1 keeps the matrix entries of similar size, which raw frame numbers and
    // their squares would not. The early return for n below 8 also keeps half above zero.
    const double half = 0.5 * static_cast<double>(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = (static_cast<double>(i) - half) / half;
        const double angle = kTwoPi * rate * static_cast<double>(i) / seriesRate;
        const double basis[4] = {1.0, x, std::sin(angle), std::cos(angle)};
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c)
                m[r][c] += basis[r] * basis[c];
            // Column 4 is the right-hand side, carried through the same row operations as the
            // matrix.
            m[r][4] += basis[r] * series[i];
        }
    }
    // Gauss-Jordan elimination: each column is cleared in the rows above as well as below, so no
    // back substitution is needed and unknown r is m[r][4] / m[r][r]. Swapping in the largest
    // remaining entry limits rounding error; a zero pivot means the fit has no unique answer, and
    // the plain line is used instead.
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r) {
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col]))
                pivot = r;
        }
        if (m[pivot][col] == 0.0)
            return plain;
        for (int c = 0; c < 5; ++c)
            std::swap(m[col][c], m[pivot][c]);
        for (int r = 0; r < 4; ++r) {
            if (r == col)
                continue;
            const double factor = m[r][col] / m[col][col];
            for (int c = col; c < 5; ++c)
                m[r][c] -= factor * m[col][c];
        }
    }
    // Just the line's two terms are taken out of the series. The sine and cosine terms served to
    // keep the modulation from bending a and b, and the modulation itself must stay in the
    // residual for the caller to measure.
    const double a = m[0][4] / m[0][0];
    const double b = m[1][4] / m[1][1];
    std::vector<double> residual(n);
    for (std::size_t i = 0; i < n; ++i)
        residual[i] = series[i] - (a + b * (static_cast<double>(i) - half) / half);
    return residual;
}

// Fills the extremes, mean and rate but leaves depth to the caller, since level, phase and
// frequency modulation each define it differently. An empty series, such as one trimmed away,
// gives a default Modulation.
Modulation Summarise(const std::vector<double>& series, double seriesRate, double fromHz, double toHz)
{
    Modulation modulation;
    if (series.empty())
        return modulation;
    const auto [lo, hi] = std::minmax_element(series.begin(), series.end());
    modulation.minimum = *lo;
    modulation.maximum = *hi;
    double sum = 0.0;
    for (double v : series)
        sum += v;
    modulation.mean = sum / static_cast<double>(series.size());
    modulation.rateHz = DominantFrequency(series, seriesRate, fromHz, toHz);
    return modulation;
}

} // namespace

// ----- Impulses. -----

ImpulseArrival FindImpulseArrival(const std::vector<float>& mono, float threshold, std::size_t fromFrame)
{
    // Takes the first frame strictly above the threshold and the one after it as a single impulse
    // split by linear interpolation. A unit impulse delayed by 100.25 frames arrives as 0.75 at
    // frame 100 and 0.25 at 101, so fraction is 0.25 and position 100.25. Two levels that cancel
    // would divide by zero and give fraction 0.
    ImpulseArrival arrival;
    for (std::size_t f = fromFrame; f < mono.size(); ++f) {
        if (std::fabs(mono[f]) > threshold) {
            arrival.found = true;
            arrival.frame = f;
            arrival.level = mono[f];
            arrival.nextLevel = f + 1 < mono.size() ? mono[f + 1] : 0.0f;
            arrival.sum = arrival.level + arrival.nextLevel;
            const double total = static_cast<double>(arrival.level) + static_cast<double>(arrival.nextLevel);
            arrival.fraction = total != 0.0 ? static_cast<double>(arrival.nextLevel) / total : 0.0;
            arrival.position = static_cast<double>(f) + arrival.fraction;
            break;
        }
    }
    return arrival;
}

ImpulseArrival FindImpulseArrival(const StereoSignal& signal, int channel, float threshold, std::size_t fromFrame)
{
    return FindImpulseArrival(ExtractChannel(signal, channel), threshold, fromFrame);
}

std::vector<ImpulseArrival> FindImpulseArrivals(const std::vector<float>& mono, float threshold, std::size_t fromFrame)
{
    std::vector<ImpulseArrival> arrivals;
    std::size_t from = fromFrame;
    while (from < mono.size()) {
        ImpulseArrival arrival = FindImpulseArrival(mono, threshold, from);
        if (!arrival.found)
            break;
        // A next sample below the threshold belongs to no arrival.
        if (std::fabs(arrival.nextLevel) <= threshold) {
            arrival.nextLevel = 0.0f;
            arrival.sum = arrival.level;
            arrival.fraction = 0.0;
            arrival.position = static_cast<double>(arrival.frame);
            from = arrival.frame + 1;
        } else {
            // Both frames belong to this arrival, so the search resumes after the pair; otherwise
            // the second half would be reported as an impulse of its own. Levels above the
            // threshold at frames 10 and 11 give one arrival at 10, and the search goes on from
            // 12.
            from = arrival.frame + 2;
        }
        arrivals.push_back(arrival);
    }
    return arrivals;
}

// The strict comparison keeps the earliest of equal peaks. An empty signal also gives 0, so the
// caller must tell that apart from a peak at frame 0.
std::size_t FindPeakFrame(const std::vector<float>& mono)
{
    std::size_t peak = 0;
    for (std::size_t f = 1; f < mono.size(); ++f) {
        if (std::fabs(mono[f]) > std::fabs(mono[peak]))
            peak = f;
    }
    return peak;
}

// ----- Spectra. -----

double MagnitudeDbAt(const std::vector<float>& impulseResponse, double hz, double sampleRate)
{
    // One direct Fourier sum, so hz can be any frequency and need not fall on an FFT bin. There is
    // no window and no scaling: a unit impulse reads 0 dB everywhere, and an empty response reads
    // the floor of ToDb.
    const double w = kTwoPi * hz / sampleRate;
    std::complex<double> sum = 0.0;
    // Rotating phasor renewed every 1024 samples to keep its error small.
    for (std::size_t start = 0; start < impulseResponse.size(); start += 1024) {
        // The restart angle comes from the absolute sample number, so the phase runs on across the
        // blocks of 1024.
        std::complex<double> phasor = std::polar(1.0, -w * static_cast<double>(start));
        const std::complex<double> step = std::polar(1.0, -w);
        const std::size_t end = std::min(impulseResponse.size(), start + 1024);
        for (std::size_t n = start; n < end; ++n) {
            sum += static_cast<double>(impulseResponse[n]) * phasor;
            phasor *= step;
        }
    }
    return ToDb(std::abs(sum));
}

std::vector<double> MagnitudeResponseDb(const std::vector<float>& impulseResponse, const std::vector<double>& hz,
                                        double sampleRate)
{
    std::vector<double> response(hz.size());
    // A few points are cheaper and exact by direct sums. Above 16 points the values are
    // interpolated, so the same frequency can read slightly differently depending on how many are
    // asked for.
    if (hz.size() <= 16) {
        for (std::size_t i = 0; i < hz.size(); ++i)
            response[i] = MagnitudeDbAt(impulseResponse, hz[i], sampleRate);
        return response;
    }
    // Many points: one zero-padded FFT, read between bins.
    const std::size_t size = NextPowerOfTwo(std::max<std::size_t>(4 * impulseResponse.size(), 65536));
    // Padding to at least four times the response's length puts the bins close enough for straight
    // lines between them to follow the curve. A response of 20000 samples asks for 80000 and gets
    // 131072.
    const std::vector<double> magnitude = RealFftMagnitude(ToDouble(impulseResponse), size);
    for (std::size_t i = 0; i < hz.size(); ++i) {
        const double bin = std::clamp(hz[i] * static_cast<double>(size) / sampleRate, 0.0,
                                      static_cast<double>(size / 2));
        // k stops one short of the last bin so that k + 1 exists. With size 65536, a point at half
        // the sample rate has bin 32768, k 32767 and t 1, which reads the last bin exactly.
        // Frequencies outside the range are clamped to its ends.
        const std::size_t k = std::min(static_cast<std::size_t>(bin), size / 2 - 1);
        const double t = bin - static_cast<double>(k);
        response[i] = ToDb(magnitude[k] * (1.0 - t) + magnitude[k + 1] * t);
    }
    return response;
}

std::vector<double> FftMagnitudeDb(const std::vector<float>& impulseResponse, std::size_t fftSize)
{
    std::size_t size = fftSize == 0 ? NextPowerOfTwo(std::max<std::size_t>(impulseResponse.size(), 2)) : fftSize;
    // Rounds a requested size up to a power of two and never below the response's length, so no
    // sample is cut off. A request of 1000 for 300 samples uses 1024; a request of 1024 for 1500
    // samples uses 2048. Callers should work out bin spacing from the returned length, which is
    // size / 2 + 1.
    size = NextPowerOfTwo(std::max(size, impulseResponse.size()));
    std::vector<double> magnitude = RealFftMagnitude(ToDouble(impulseResponse), size);
    for (double& m : magnitude)
        m = ToDb(m);
    return magnitude;
}

BandResponse BandResponseDb(const std::vector<float>& impulseResponse, double fromHz, double toHz,
                            std::size_t points, double sampleRate)
{
    std::vector<double> hz(std::max<std::size_t>(points, 2));
    // Points are spaced by equal ratios, so each octave weighs the same in the mean: three points
    // from 100 to 10000 Hz are 100, 1000 and 10000. fromHz must be above zero for the ratio, and
    // the minimum of two points keeps the divisor from being zero.
    for (std::size_t i = 0; i < hz.size(); ++i)
        hz[i] = fromHz * std::pow(toHz / fromHz, static_cast<double>(i) / static_cast<double>(hz.size() - 1));
    const std::vector<double> response = MagnitudeResponseDb(impulseResponse, hz, sampleRate);
    BandResponse band;
    band.minDb = *std::min_element(response.begin(), response.end());
    band.maxDb = *std::max_element(response.begin(), response.end());
    double sum = 0.0;
    for (double r : response)
        sum += r;
    // This averages the dB values themselves, not the powers behind them, so a deep notch pulls
    // the mean down more than it would an energy average.
    band.meanDb = sum / static_cast<double>(response.size());
    return band;
}

double TransferMagnitudeDb(const std::vector<float>& input, const std::vector<float>& output, double hz,
                           double bandHz, double sampleRate)
{
    // Compares the energy of output and input in a band around hz. Both get the same window over
    // the same frames, so its gain cancels in the ratio, and phase plays no part because
    // magnitudes are summed.
    const std::size_t length = std::min(input.size(), output.size());
    const std::size_t size = NextPowerOfTwo(std::max<std::size_t>(length, 2));
    std::vector<double> x(length), y(length);
    for (std::size_t n = 0; n < length; ++n) {
        const double w = HannWeight(n, length);
        x[n] = w * static_cast<double>(input[n]);
        y[n] = w * static_cast<double>(output[n]);
    }
    const std::vector<double> mx = RealFftMagnitude(x, size);
    const std::vector<double> my = RealFftMagnitude(y, size);
    const double binHz = sampleRate / static_cast<double>(size);
    // Rounding outwards to whole bins means that even a bandHz of zero covers at least one bin
    // inside the spectrum. The limits are held to bins 0..size / 2.
    const auto first = static_cast<std::size_t>(std::max(0.0, std::floor((hz - bandHz) / binHz)));
    const auto last = std::min(size / 2, static_cast<std::size_t>(std::ceil((hz + bandHz) / binHz)));
    double ex = 0.0, ey = 0.0;
    for (std::size_t k = first; k <= last; ++k) {
        ex += mx[k] * mx[k];
        ey += my[k] * my[k];
    }
    // Without input energy in the band there is no ratio to form, so the result is the dB floor,
    // whatever the output holds.
    if (ex <= 0.0)
        return ToDb(0.0);
    return ToDb(std::sqrt(ey / ex));
}

double SineAmplitudeAt(const std::vector<float>& mono, double hz, double sampleRate)
{
    const double w = kTwoPi * hz / sampleRate;
    std::complex<double> sum = 0.0;
    double weights = 0.0;
    for (std::size_t n = 0; n < mono.size(); ++n) {
        const double weight = HannWeight(n, mono.size());
        sum += weight * static_cast<double>(mono[n]) * std::polar(1.0, -w * static_cast<double>(n));
        weights += weight;
    }
    // A real sine of amplitude A puts A / 2 at +hz and A / 2 at -hz, and the sum sees one of them,
    // hence the factor 2: for A = 0.5 the sum is 0.25 times the weights. This needs hz far enough
    // from 0 and from half the sample rate for the window to separate the two. The check covers
    // empty input and two samples, whose window weights are zero.
    return weights > 0.0 ? 2.0 * std::abs(sum) / weights : 0.0;
}

// ----- Levels and envelopes. -----

double Rms(const std::vector<float>& mono)
{
    if (mono.empty())
        return 0.0;
    double sum = 0.0;
    for (float s : mono)
        sum += static_cast<double>(s) * static_cast<double>(s);
    return std::sqrt(sum / static_cast<double>(mono.size()));
}

double Rms(const StereoSignal& signal, int channel) { return Rms(ExtractChannel(signal, channel)); }

// A NaN sample loses the comparison in std::max and leaves the peak as it was, so AllFinite has to
// be asked separately.
float Peak(const std::vector<float>& mono)
{
    float peak = 0.0f;
    for (float s : mono)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

double Mean(const std::vector<float>& mono)
{
    if (mono.empty())
        return 0.0;
    double sum = 0.0;
    for (float s : mono)
        sum += static_cast<double>(s);
    return sum / static_cast<double>(mono.size());
}

float MaxAbsDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    float largest = 0.0f;
    // Only the frames both signals have are compared; a difference in length does not show in the
    // result.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const float d = std::fabs(a[i] - b[i]);
        // Returned at once because std::max would drop the NaN, and the result could then pass for
        // a small difference.
        if (std::isnan(d))
            return d;
        largest = std::max(largest, d);
    }
    return largest;
}

std::vector<double> LevelEnvelope(const std::vector<float>& mono, std::size_t window, std::size_t hop)
{
    std::vector<double> envelope;
    if (window == 0)
        return envelope;
    if (hop == 0)
        hop = window;
    // Takes whole windows only, so a shorter remainder at the end gives no value. With 1000
    // frames, window 256 and hop 128, the starts run from 0 to 640 and give 6 values.
    for (std::size_t start = 0; start + window <= mono.size(); start += hop) {
        double sum = 0.0;
        for (std::size_t i = start; i < start + window; ++i)
            sum += static_cast<double>(mono[i]) * static_cast<double>(mono[i]);
        envelope.push_back(std::sqrt(sum / static_cast<double>(window)));
    }
    return envelope;
}

double EstimatePeriod(const std::vector<double>& series, std::size_t minLag, std::size_t maxLag)
{
    const std::size_t n = series.size();
    if (n < 4)
        return 0.0;
    // Limiting the lag to half the series keeps at least about half of it overlapping with itself,
    // so no correlation rests on a handful of products. It also keeps maxLag + 1 below n.
    if (maxLag == 0 || maxLag > n / 2)
        maxLag = n / 2;
    double mean = 0.0;
    for (double v : series)
        mean += v;
    mean /= static_cast<double>(n);
    std::vector<double> centred(n);
    double energy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        centred[i] = series[i] - mean;
        energy += centred[i] * centred[i];
    }
    if (energy <= 0.0)
        return 0.0;
    // Normalised autocorrelation (unbiased: each lag by its own overlap).
    std::vector<double> r(maxLag + 2, 0.0);
    // One lag beyond maxLag is computed because the peak tests and the interpolation below read
    // r[lag + 1]. r[0] comes out as 1.
    for (std::size_t lag = 0; lag <= maxLag + 1 && lag < n; ++lag) {
        double sum = 0.0;
        for (std::size_t i = 0; i + lag < n; ++i)
            sum += centred[i] * centred[i + lag];
        r[lag] = sum / static_cast<double>(n - lag) / (energy / static_cast<double>(n));
    }
    // The first lag after the correlation has gone negative at which it has
    // a local maximum above 0.3 -- the fundamental period.
    std::size_t lag = std::max<std::size_t>(minLag, 1);
    // Walks off the lobe around lag 0, whose high values would otherwise be taken for a peak. For
    // a sine with a period of 20 the correlation reaches zero near lag 5, is negative until about
    // 15 and peaks at 20.
    while (lag <= maxLag && r[lag] > 0.0)
        ++lag;
    std::size_t best = 0;
    double bestValue = 0.3;
    for (; lag <= maxLag; ++lag) {
        if (r[lag] > bestValue && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            // The highest peak within the next half-period, in case of noise.
            best = lag;
            bestValue = r[lag];
            // The search goes on for a quarter of the lag found: after a first peak at 40 it tries
            // 41 to 50, and a higher peak at 43 replaces it. Stopping there keeps it from jumping
            // to a multiple of the period.
            for (std::size_t k = lag + 1; k <= std::min(maxLag, lag + lag / 4); ++k) {
                if (r[k] > bestValue && r[k] >= r[k - 1] && r[k] >= r[k + 1]) {
                    best = k;
                    bestValue = r[k];
                }
            }
            break;
        }
    }
    // Lags start at 1, so 0 can stand for no peak found; that is also the answer for a constant
    // series.
    if (best == 0)
        return 0.0;
    return static_cast<double>(best) + ParabolicOffset(r[best - 1], r[best], r[best + 1]);
}

EnvelopeMeasure MeasureLevelEnvelope(const std::vector<float>& mono, std::size_t window, std::size_t hop,
                                     double sampleRate)
{
    // LevelEnvelope makes the same substitution for itself, but the hop is needed here too, to
    // turn envelope steps into frames.
    if (hop == 0)
        hop = window;
    EnvelopeMeasure measure;
    const std::vector<double> envelope = LevelEnvelope(mono, window, hop);
    if (envelope.empty())
        return measure;
    const auto [lo, hi] = std::minmax_element(envelope.begin(), envelope.end());
    measure.minLevel = *lo;
    measure.maxLevel = *hi;
    // Depth is 1 - min / max, so levels from 0.2 to 0.8 give 0.75. EstimateLevelModulation uses
    // another definition and would give 0.6 for the same levels, so the two should not be compared
    // directly.
    measure.depth = measure.maxLevel > 0.0 ? 1.0 - measure.minLevel / measure.maxLevel : 0.0;
    const double period = EstimatePeriod(envelope);
    // The period is counted in envelope steps: 37.5 steps at a hop of 128 are 4800 frames, which
    // at 48000 frames per second is 10 Hz.
    measure.periodFrames = period * static_cast<double>(hop);
    measure.rateHz = measure.periodFrames > 0.0 ? sampleRate / measure.periodFrames : 0.0;
    return measure;
}

// Correlates a[i] with b[i + lag], so the result is positive when b comes later: if b repeats a
// five values on, the peak is at lag 5.
double EstimateLag(const std::vector<double>& a, const std::vector<double>& b, std::size_t maxLag)
{
    const std::size_t n = std::min(a.size(), b.size());
    if (n < 3)
        return 0.0;
    double ma = 0.0, mb = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= static_cast<double>(n);
    mb /= static_cast<double>(n);
    // At least two pairs overlap at the largest lag. Lags run from -span to span and are stored at
    // lag + span, and the return statement undoes that shift.
    const auto span = static_cast<std::ptrdiff_t>(std::min(maxLag, n - 2));
    std::vector<double> r(static_cast<std::size_t>(2 * span + 1), 0.0);
    for (std::ptrdiff_t lag = -span; lag <= span; ++lag) {
        double sum = 0.0;
        std::size_t count = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(i) + lag;
            if (j < 0 || j >= static_cast<std::ptrdiff_t>(n))
                continue;
            sum += (a[i] - ma) * (b[static_cast<std::size_t>(j)] - mb);
            ++count;
        }
        r[static_cast<std::size_t>(lag + span)] = count > 0 ? sum / static_cast<double>(count) : 0.0;
    }
    const auto best = static_cast<std::size_t>(std::max_element(r.begin(), r.end()) - r.begin());
    double offset = 0.0;
    // A peak at either end of the range lacks a neighbour and is returned without interpolation.
    // Such a result suggests that the true lag may lie outside maxLag.
    if (best > 0 && best + 1 < r.size())
        offset = ParabolicOffset(r[best - 1], r[best], r[best + 1]);
    return static_cast<double>(static_cast<std::ptrdiff_t>(best) - span) + offset;
}

// ----- Sines and their modulation. -----

double EstimateSineFrequency(const std::vector<float>& mono, double sampleRate)
{
    double first = -1.0;
    double last = -1.0;
    std::size_t crossings = 0;
    for (std::size_t n = 1; n < mono.size(); ++n) {
        // Counting from below zero to zero or above catches a sample of exactly 0 once and makes b
        // - a positive. For -0.25 followed by 0.75 the crossing lies 0.25 of the way to the second
        // sample.
        if (mono[n - 1] < 0.0f && mono[n] >= 0.0f) {
            const double a = static_cast<double>(mono[n - 1]);
            const double b = static_cast<double>(mono[n]);
            const double t = static_cast<double>(n - 1) + (-a) / (b - a);
            if (crossings == 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    // Eleven crossings enclose ten periods. With the first at 10.5 and the last at 490.5, that is
    // 10 / 480 periods per frame, or 1000 Hz at 48000 frames per second. Noise around zero adds
    // crossings and raises the result.
    return static_cast<double>(crossings - 1) / (last - first) * sampleRate;
}

AnalyticSignal ComputeAnalyticSignal(const std::vector<float>& mono)
{
    AnalyticSignal analytic;
    const std::size_t n = mono.size();
    if (n == 0)
        return analytic;
    fftwf_complex* data = fftwf_alloc_complex(n);
    fftwf_plan forward = fftwf_plan_dft_1d(static_cast<int>(n), data, data, FFTW_FORWARD, FFTW_ESTIMATE);
    fftwf_plan backward = fftwf_plan_dft_1d(static_cast<int>(n), data, data, FFTW_BACKWARD, FFTW_ESTIMATE);
    for (std::size_t i = 0; i < n; ++i) {
        data[i][0] = mono[i];
        data[i][1] = 0.0f;
    }
    fftwf_execute(forward);
    // Keep DC (and Nyquist), double the positive frequencies, drop the
    // negative ones.
    const std::size_t half = n / 2;
    // For n = 8, bins 1 to 3 are doubled, 4 is kept and 5 to 7 are cleared; for n = 7, bins 1 to 3
    // are doubled and 4 to 6 cleared. The inverse transform then gives the input as its real part
    // and the input shifted by a quarter period as its imaginary part.
    for (std::size_t k = 1; k < n; ++k) {
        float gain = 0.0f;
        if (k < (n + 1) / 2)
            gain = 2.0f;
        else if (n % 2 == 0 && k == half)
            gain = 1.0f;
        data[k][0] *= gain;
        data[k][1] *= gain;
    }
    fftwf_execute(backward);
    analytic.amplitude.resize(n);
    analytic.phase.resize(n);
    // FFTW scales neither direction, so a forward and a backward transform together multiply the
    // data by n.
    const double scale = 1.0 / static_cast<double>(n);
    double previous = 0.0;
    double unwrap = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double re = static_cast<double>(data[i][0]) * scale;
        const double im = static_cast<double>(data[i][1]) * scale;
        analytic.amplitude[i] = std::hypot(re, im);
        const double angle = std::atan2(im, re);
        if (i > 0) {
            // Joins the wrapped angles into a continuous phase: going from 3.0 to -3.0 is a step
            // of -6.0, so a full turn is added and the phase reads about 3.28. The correction
            // accumulates over the later frames. It holds while the true phase moves by less than
            // half a turn per frame.
            double step = angle - previous;
            if (step > kPi)
                unwrap -= kTwoPi;
            else if (step < -kPi)
                unwrap += kTwoPi;
        }
        previous = angle;
        analytic.phase[i] = angle + unwrap;
    }
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(backward);
    fftwf_free(data);
    return analytic;
}

std::vector<double> InstantaneousFrequency(const std::vector<float>& mono, double sampleRate)
{
    const AnalyticSignal analytic = ComputeAnalyticSignal(mono);
    std::vector<double> frequency(analytic.phase.size(), 0.0);
    // Value i is the phase advance from frame i - 1 to i in Hz. Frame 0 has no predecessor and
    // takes the next value, because a zero there would show up as a false minimum.
    for (std::size_t i = 1; i < frequency.size(); ++i)
        frequency[i] = (analytic.phase[i] - analytic.phase[i - 1]) * sampleRate / kTwoPi;
    if (frequency.size() > 1)
        frequency[0] = frequency[1];
    return frequency;
}

double DominantFrequency(const std::vector<double>& series, double seriesRate, double fromHz, double toHz)
{
    const std::size_t n = series.size();
    if (n < 4)
        return 0.0;
    double mean = 0.0;
    for (double v : series)
        mean += v;
    mean /= static_cast<double>(n);
    std::vector<double> windowed(n);
    double energy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // Removing the mean keeps its energy out of the low bins, where slow modulation lies, and
        // the window reduces leakage from a fractional number of cycles.
        windowed[i] = (series[i] - mean) * HannWeight(i, n);
        energy += windowed[i] * windowed[i];
    }
    if (energy <= 0.0)
        return 0.0;
    // Padding to at least eight times the length spreads the peak over several bins, which the
    // parabola below relies on: 1000 values use 8192.
    const std::size_t size = NextPowerOfTwo(std::max<std::size_t>(8 * n, 4096));
    const std::vector<double> magnitude = RealFftMagnitude(windowed, size);
    const double binHz = seriesRate / static_cast<double>(size);
    // The limits leave out DC and the last bin, so that best has a neighbour on both sides. At
    // 48000 values per second and size 8192 the bins are about 5.86 Hz apart, and a range of 1 to
    // 20 Hz covers bins 1 to 3. A range that falls between two bins gives 0.
    const auto first = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(fromHz / binHz)));
    const auto last = std::min(size / 2 - 1, static_cast<std::size_t>(std::floor(toHz / binHz)));
    if (first > last)
        return 0.0;
    std::size_t best = first;
    for (std::size_t k = first; k <= last; ++k) {
        if (magnitude[k] > magnitude[best])
            best = k;
    }
    const double offset = ParabolicOffset(magnitude[best - 1], magnitude[best], magnitude[best + 1]);
    return (static_cast<double>(best) + offset) * binHz;
}

Modulation EstimateLevelModulation(const std::vector<float>& mono, double fromHz, double toHz, std::size_t trimFrames,
                                   double sampleRate)
{
    const std::vector<double> amplitude = Trimmed(ComputeAnalyticSignal(mono).amplitude, trimFrames);
    Modulation modulation = Summarise(amplitude, sampleRate, fromHz, toHz);
    const double total = modulation.maximum + modulation.minimum;
    // Depth as for amplitude modulation: a level of 1 + 0.5 sin runs from 0.5 to 1.5 and gives 1 /
    // 2 = 0.5. The guard covers silence and a signal trimmed to nothing.
    modulation.depth = total > 0.0 ? (modulation.maximum - modulation.minimum) / total : 0.0;
    return modulation;
}

std::vector<double> ResidualPhase(const std::vector<float>& mono, std::size_t trimFrames)
{
    // A steady carrier's phase is a straight line, so what remains is the deviation in radians.
    // The sine fitted beside the line is sought between 0.05 and 40 Hz, and the signal is taken to
    // be at kEffectSampleRate.
    return DetrendedAroundModulation(Trimmed(ComputeAnalyticSignal(mono).phase, trimFrames), kEffectSampleRate, 0.05,
                                     40.0);
}

Modulation EstimatePhaseModulation(const std::vector<float>& mono, double fromHz, double toHz, std::size_t trimFrames,
                                   double sampleRate)
{
    const std::vector<double> residual = DetrendedAroundModulation(
        Trimmed(ComputeAnalyticSignal(mono).phase, trimFrames), sampleRate, fromHz, toHz);
    Modulation modulation = Summarise(residual, sampleRate, fromHz, toHz);
    // Half the peak-to-peak swing, in radians.
    modulation.depth = 0.5 * (modulation.maximum - modulation.minimum);
    return modulation;
}

Modulation EstimateFrequencyModulation(const std::vector<float>& mono, double fromHz, double toHz,
                                       std::size_t trimFrames, double sampleRate)
{
    // No line has to be removed here, because a steady carrier is a constant frequency and ends up
    // in the mean. A tone swinging between 435 and 445 Hz gives mean 440 and depth 5.
    Modulation modulation = Summarise(Trimmed(InstantaneousFrequency(mono, sampleRate), trimFrames), sampleRate,
                                      fromHz, toHz);
    modulation.depth = 0.5 * (modulation.maximum - modulation.minimum);
    return modulation;
}

// ----- Safety. -----

bool AllFinite(const std::vector<float>& samples)
{
    for (float s : samples) {
        if (!std::isfinite(s))
            return false;
    }
    return true;
}

float LargestFrameStep(const StereoSignal& signal, int channel)
{
    if (channel == kLeft)
        return LargestStep(signal.data(), FrameCount(signal));
    // The channels are interleaved, so the right one starts one sample in; the check keeps that
    // pointer within the data when the signal is empty.
    if (signal.size() < 2)
        return 0.0f;
    return LargestStep(signal.data() + 1, FrameCount(signal));
}

float LargestFrameStep(const StereoSignal& signal)
{
    return std::max(LargestFrameStep(signal, kLeft), LargestFrameStep(signal, kRight));
}

double ClickRatio(const StereoSignal& output, const StereoSignal& reference)
{
    const double own = static_cast<double>(LargestFrameStep(reference));
    const double step = static_cast<double>(LargestFrameStep(output));
    // With a reference that does not move there is no step to compare with: a moving output counts
    // as infinitely worse, a still one as 0. Otherwise 1 means equally large steps, and an output
    // step of 0.2 against 0.05 gives 4.
    if (own <= 0.0)
        return step > 0.0 ? HUGE_VAL : 0.0;
    return step / own;
}

bool AnySubnormal(const std::vector<float>& samples)
{
    // By the bits (exponent zero, fraction not): under the audio threads'
    // denormals-are-zero mode a subnormal compares equal to zero, so a
    // classification by comparisons would never see one.
    for (float s : samples) {
        // The masks leave out the sign bit, so negative subnormals are found and neither zero
        // counts. The smallest normal value, 0x00800000, has a nonzero exponent and is passed
        // over.
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(s);
        if ((bits & 0x7f800000u) == 0 && (bits & 0x007fffffu) != 0)
            return true;
    }
    return false;
}

std::size_t FindRepeatLag(const std::vector<double>& level, std::size_t minLag, std::size_t maxLag)
{
    std::size_t bestLag = minLag;
    double bestDifference = 1e300;
    for (std::size_t lag = minLag; lag <= maxLag && lag < level.size(); ++lag) {
        double difference = 0.0;
        for (std::size_t i = 0; i + lag < level.size(); ++i)
            difference += std::fabs(level[i] - level[i + lag]);
        // Dividing by the number of pairs keeps long lags, which sum fewer terms, from looking
        // better than they are. The strict comparison below gives ties to the shorter lag: 0, 1,
        // 0, 1, 0, 1 matches itself at lags 2 and 4, and 2 is returned.
        difference /= static_cast<double>(level.size() - lag);
        if (difference < bestDifference) {
            bestDifference = difference;
            bestLag = lag;
        }
    }
    return bestLag;
}

double FindMinimumHz(const std::function<double(double)>& magnitude, double fromHz, double toHz)
{
    // Steps by 1 Hz from fromHz, so a range of 100 to 102.5 tries 100, 101 and 102. Equal values
    // go to the lower frequency, and a range with toHz below fromHz gives fromHz.
    double best = fromHz;
    double bestValue = magnitude(fromHz);
    for (double hz = fromHz; hz <= toHz; hz += 1.0) {
        const double value = magnitude(hz);
        if (value < bestValue) {
            bestValue = value;
            best = hz;
        }
    }
    return best;
}

// The grid of FindMinimumHz (fromHz, fromHz + 1, ... up to toHz), read from
// one double-precision FFT instead of one direct sum per point: the response
// shifted down by fromHz and zero-padded to a whole number of seconds has a
// bin on every point. The three points around the smallest bin are then
// read by the direct sum, so the answer is the one the direct sums give
// (ties to the lower frequency).
double FindMeasuredMinimumHz(const std::vector<float>& impulseResponse, double fromHz, double toHz)
{
    const auto rate = static_cast<std::size_t>(kEffectSampleRate);
    // Rounds the response up to whole seconds so that none of it is cut. At a rate of 48000, a
    // response of 60000 samples gives 2 bins per Hz and size 96000, and grid point i lies on bin 2
    // * i.
    const std::size_t binsPerHz = std::max<std::size_t>(1, (impulseResponse.size() + rate - 1) / rate);
    const std::size_t size = binsPerHz * rate;
    const auto points = static_cast<std::size_t>(std::floor(toHz - fromHz)) + 1;
    // The grid has to fit into one transform, since point i is read at bin i * binsPerHz. A wider
    // or reversed range goes to the direct search.
    if (toHz < fromHz || points * binsPerHz > size)
        return FindMinimumHz([&](double hz) { return MagnitudeDbAt(impulseResponse, hz); }, fromHz, toHz);

    fftw_complex* data = fftw_alloc_complex(size);
    fftw_plan plan = fftw_plan_dft_1d(static_cast<int>(size), data, data, FFTW_FORWARD, FFTW_ESTIMATE);
    for (std::size_t n = 0; n < size; ++n) {
        if (n < impulseResponse.size()) {
            // Turning the samples by this angle moves fromHz to bin 0. With fromHz at 100, point 3
            // reads 103 Hz, and a fractional fromHz works as well.
            const double angle = -kTwoPi * fromHz * static_cast<double>(n) / kEffectSampleRate;
            data[n][0] = static_cast<double>(impulseResponse[n]) * std::cos(angle);
            data[n][1] = static_cast<double>(impulseResponse[n]) * std::sin(angle);
        } else {
            data[n][0] = 0.0;
            data[n][1] = 0.0;
        }
    }
    fftw_execute(plan);
    std::size_t best = 0;
    double bestValue = 0.0;
    for (std::size_t i = 0; i < points; ++i) {
        const double* bin = data[i * binsPerHz];
        const double value = ToDb(std::hypot(bin[0], bin[1]));
        if (i == 0 || value < bestValue) {
            bestValue = value;
            best = i;
        }
    }
    fftw_destroy_plan(plan);
    fftw_free(data);

    // At the ends of the grid a neighbour is missing, so the recheck is cut to the points that
    // exist: a best of 0 rechecks points 0 and 1. The neighbours are included because FFT rounding
    // can swap two nearly equal points.
    const std::size_t first = best > 0 ? best - 1 : 0;
    const std::size_t last = std::min(points - 1, best + 1);
    return FindMinimumHz([&](double hz) { return MagnitudeDbAt(impulseResponse, hz); },
                         fromHz + static_cast<double>(first), fromHz + static_cast<double>(last));
}

} // namespace Quorvane::Testing
