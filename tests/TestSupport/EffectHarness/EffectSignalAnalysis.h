#pragma once

// Measurements of what an effect did to a known signal: where an impulse
// arrived (with its split between two neighbouring samples), magnitude
// responses (FFTW3), level envelopes and their period and depth, a sine's
// frequency and the modulation of its level or phase, RMS, peaks,
// finiteness and clicks.

#include <cstddef>
#include <functional>
#include <vector>

#include "TestSupport/EffectHarness/EffectTestSignals.h"

namespace Quorvane::Testing {

// ----- Impulses. -----

// Where an impulse arrived in one channel: the first sample whose magnitude
// exceeds the threshold (`frame`) and how the impulse is split between it
// and the next sample. A delay of d + f samples (0 <= f < 1) read with
// linear interpolation shows as frame d with `fraction` f
// (= next / (this + next)). `position` is frame + fraction.
struct ImpulseArrival {
    bool found = false;
    std::size_t frame = 0;
    double fraction = 0.0;
    double position = 0.0;
    float level = 0.0f;      // the sample at `frame`
    float nextLevel = 0.0f;  // the sample at `frame + 1`
    float sum = 0.0f;        // level + nextLevel
};
ImpulseArrival FindImpulseArrival(const std::vector<float>& mono, float threshold = 1e-6f, std::size_t fromFrame = 0);
ImpulseArrival FindImpulseArrival(const StereoSignal& signal, int channel, float threshold = 1e-6f,
                                  std::size_t fromFrame = 0);
// Every arrival from `fromFrame` on, for responses of several taps: each
// run of samples above the threshold is one arrival of one or two samples
// (a longer run counts as arrivals of two samples each, in order).
std::vector<ImpulseArrival> FindImpulseArrivals(const std::vector<float>& mono, float threshold = 1e-6f,
                                                std::size_t fromFrame = 0);
// The frame of the largest magnitude (the first of equals).
std::size_t FindPeakFrame(const std::vector<float>& mono);

// ----- Spectra (FFTW3, single precision). -----

// The frequency (searched on a 1 Hz grid in fromHz..toHz) where
// `magnitude` is smallest; the second: of a measured impulse response.
double FindMinimumHz(const std::function<double(double)>& magnitude, double fromHz, double toHz);
double FindMeasuredMinimumHz(const std::vector<float>& impulseResponse, double fromHz, double toHz);

// |H(hz)| in dB of an impulse response, evaluated exactly at `hz` (a direct
// sum, not a bin) -- or from the FFT when many frequencies are asked.
double MagnitudeDbAt(const std::vector<float>& impulseResponse, double hz, double sampleRate = kEffectSampleRate);
std::vector<double> MagnitudeResponseDb(const std::vector<float>& impulseResponse, const std::vector<double>& hz,
                                        double sampleRate = kEffectSampleRate);
// The FFT magnitude response (dB) of an impulse response, zero-padded to
// `fftSize` (power of two, >= length; 0 = next power of two): bin k is
// k x sampleRate / fftSize, bins 0..fftSize/2.
std::vector<double> FftMagnitudeDb(const std::vector<float>& impulseResponse, std::size_t fftSize = 0);
struct BandResponse {
    double minDb = 0.0;
    double maxDb = 0.0;
    double meanDb = 0.0;
};
// Min, max and mean of the response over `points` log-spaced frequencies in
// [fromHz, toHz].
BandResponse BandResponseDb(const std::vector<float>& impulseResponse, double fromHz, double toHz,
                            std::size_t points = 64, double sampleRate = kEffectSampleRate);
// The transfer magnitude (dB) at `hz` from a measured input/output pair (a
// sweep or noise through the effect): |FFT(out)| / |FFT(in)| averaged over
// the bins within +/- `bandHz` of hz (Hann window over the whole length).
double TransferMagnitudeDb(const std::vector<float>& input, const std::vector<float>& output, double hz,
                           double bandHz = 20.0, double sampleRate = kEffectSampleRate);
// Level of the spectral component nearest `hz` (Hann window, amplitude of a
// sine: a sine of amplitude A reads A).
double SineAmplitudeAt(const std::vector<float>& mono, double hz, double sampleRate = kEffectSampleRate);

// ----- Levels and envelopes. -----

double Rms(const std::vector<float>& mono);
double Rms(const StereoSignal& signal, int channel);
float Peak(const std::vector<float>& mono);
float Peak(const StereoSignal& signal);  // over both channels
double Mean(const std::vector<float>& mono);
// The largest |a - b| over the common length.
float MaxAbsDifference(const std::vector<float>& a, const std::vector<float>& b);
// RMS per window of `window` frames, one value per `hop` frames (0 = window).
std::vector<double> LevelEnvelope(const std::vector<float>& mono, std::size_t window, std::size_t hop = 0);
// An envelope's period (in envelope steps, fractional) from its
// autocorrelation; 0 when it has no clear period. `minLag`/`maxLag` bound
// the search (maxLag 0 = half the length).
double EstimatePeriod(const std::vector<double>& series, std::size_t minLag = 2, std::size_t maxLag = 0);
// The shift (in steps, minLag..maxLag) at which a level envelope matches
// itself best (smallest mean absolute difference): its period even where
// the level moves several times per period.
std::size_t FindRepeatLag(const std::vector<double>& level, std::size_t minLag, std::size_t maxLag);
struct EnvelopeMeasure {
    double minLevel = 0.0;
    double maxLevel = 0.0;
    // 1 - min / max (0 steady, 1 down to silence).
    double depth = 0.0;
    // In frames (envelope period x hop); 0 without a period.
    double periodFrames = 0.0;
    double rateHz = 0.0;
};
EnvelopeMeasure MeasureLevelEnvelope(const std::vector<float>& mono, std::size_t window, std::size_t hop,
                                     double sampleRate = kEffectSampleRate);
// The lag (in steps, fractional, -maxLag..maxLag) by which `b` follows `a`,
// from the peak of their cross-correlation (means removed).
double EstimateLag(const std::vector<double>& a, const std::vector<double>& b, std::size_t maxLag);

// ----- Sines and their modulation. -----

// A sine's frequency from its rising zero crossings (interpolated).
double EstimateSineFrequency(const std::vector<float>& mono, double sampleRate = kEffectSampleRate);
// The analytic signal (FFT Hilbert transform) of a mono signal: its
// instantaneous amplitude and unwrapped phase (radians), frame by frame.
struct AnalyticSignal {
    std::vector<double> amplitude;
    std::vector<double> phase;
};
AnalyticSignal ComputeAnalyticSignal(const std::vector<float>& mono);
// Instantaneous frequency in Hz (derivative of the unwrapped phase).
std::vector<double> InstantaneousFrequency(const std::vector<float>& mono, double sampleRate = kEffectSampleRate);
// The strongest periodicity of a series sampled at `seriesRate` Hz, between
// fromHz and toHz (mean removed, Hann window, interpolated peak); 0 when
// the series is flat.
double DominantFrequency(const std::vector<double>& series, double seriesRate, double fromHz, double toHz);
struct Modulation {
    double rateHz = 0.0;
    // Level: (max - min) / (max + min). Phase: peak phase deviation in
    // radians (half the peak-to-peak). Frequency: peak deviation in Hz.
    double depth = 0.0;
    double mean = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
};
// The modulation of a sine's level, of its phase (against the best straight
// line) and of its instantaneous frequency; the first and last `trimFrames`
// frames are left out (the Hilbert transform's edges). Rates are searched
// in fromHz..toHz.
Modulation EstimateLevelModulation(const std::vector<float>& mono, double fromHz = 0.05, double toHz = 40.0,
                                   std::size_t trimFrames = 2048, double sampleRate = kEffectSampleRate);
Modulation EstimatePhaseModulation(const std::vector<float>& mono, double fromHz = 0.05, double toHz = 40.0,
                                   std::size_t trimFrames = 2048, double sampleRate = kEffectSampleRate);
Modulation EstimateFrequencyModulation(const std::vector<float>& mono, double fromHz = 0.05, double toHz = 40.0,
                                       std::size_t trimFrames = 2048, double sampleRate = kEffectSampleRate);
// The phase (radians, the carrier removed by the best straight line) of a
// sine, frame by frame, with the first and last trimFrames left out.
std::vector<double> ResidualPhase(const std::vector<float>& mono, std::size_t trimFrames = 2048);

// ----- Safety. -----

bool AllFinite(const std::vector<float>& samples);
// The largest step between neighbouring frames of one channel (the other
// signature: both channels, the larger).
float LargestFrameStep(const StereoSignal& signal, int channel);
float LargestFrameStep(const StereoSignal& signal);
// A click measure: the largest step of `output` relative to the largest
// step of `reference` (the signal's own, e.g. the input or the louder of
// the two ends); > 1 means a step the signal itself never makes.
double ClickRatio(const StereoSignal& output, const StereoSignal& reference);
// Whether any float is subnormal (denormal), by its bits, whatever the
// calling thread's floating-point mode.
bool AnySubnormal(const std::vector<float>& samples);

} // namespace Quorvane::Testing
