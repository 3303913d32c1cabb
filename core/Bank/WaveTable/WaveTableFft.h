#pragma once

#include <complex>
#include <mutex>

#include <fftw3.h>

namespace Quorvane {

// One worker's 2048-point real transforms (FFTW3, single precision): a
// forward real-to-complex plan and an inverse complex-to-real plan over
// arrays of the worker's own, made once. The inverse is scaled by 1/2048, so
// Inverse(Forward(s)) gives s back (to rounding).
//
// Plans are made and destroyed under GetPlannerMutex(), the one mutex of the
// process around FFTW's planner (which is not thread-safe); the transforms
// themselves take no lock, so every worker runs its own at the same time.
// An object is used by one thread at a time.
class WaveTableFft {
public:
    static constexpr int kSize = 2048;
    static constexpr int kBinCount = kSize / 2 + 1;

    using Bin = std::complex<float>;

    // Throws std::bad_alloc when the arrays or the plans cannot be had.
    WaveTableFft();
    ~WaveTableFft();
    WaveTableFft(const WaveTableFft&) = delete;
    WaveTableFft& operator=(const WaveTableFft&) = delete;

    // The spectrum (bins 0 .. 1024) of the kSize samples of GetSamples().
    void Forward();
    // GetSamples() := the scaled inverse transform of `spectrum` (kBinCount
    // bins). `spectrum` is left unchanged: the transform runs on a scratch
    // copy, since the complex-to-real transform overwrites its input.
    void Inverse(const Bin* spectrum);

    // kSize samples: the input of Forward, the output of Inverse.
    float* GetSamples() { return mSamples; }
    // kBinCount bins: the output of Forward.
    Bin* GetSpectrum() { return reinterpret_cast<Bin*>(mSpectrum); }

    static std::mutex& GetPlannerMutex();

private:
    // Destroys the plans and frees the arrays (each when made).
    void Release();

    float* mSamples = nullptr;
    fftwf_complex* mSpectrum = nullptr;
    fftwf_complex* mScratch = nullptr;
    fftwf_plan mForward = nullptr;
    fftwf_plan mInverse = nullptr;
};

} // namespace Quorvane
