/*
 * Wraps a forward and an inverse transform around three arrays allocated once. Samples go in
 * through GetSamples, Forward fills the spectrum, and Inverse writes back over the same sample
 * array, so a caller must store or copy the samples before the next Inverse.
 */
#include "Bank/WaveTable/WaveTableFft.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Quorvane {

std::mutex& WaveTableFft::GetPlannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

WaveTableFft::WaveTableFft()
{
    mSamples = static_cast<float*>(fftwf_malloc(sizeof(float) * kSize));
    mSpectrum = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * kBinCount));
    mScratch = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * kBinCount));
    if (mSamples != nullptr && mSpectrum != nullptr && mScratch != nullptr) {
        std::lock_guard lock(GetPlannerMutex());
        // Estimated plans leave the arrays alone while planning.
        mForward = fftwf_plan_dft_r2c_1d(kSize, mSamples, mSpectrum, FFTW_ESTIMATE);
        mInverse = fftwf_plan_dft_c2r_1d(kSize, mScratch, mSamples, FFTW_ESTIMATE);
    }
    if (mForward == nullptr || mInverse == nullptr) {
        // The destructor does not run when a constructor throws. The planner lock above has ended
        // with its block, so Release can take the mutex again.
        Release();
        throw std::bad_alloc();
    }
    std::fill(mSamples, mSamples + kSize, 0.0f);
}

WaveTableFft::~WaveTableFft()
{
    Release();
}

void WaveTableFft::Release()
{
    {
        std::lock_guard lock(GetPlannerMutex());
        if (mForward != nullptr)
            fftwf_destroy_plan(mForward);
        if (mInverse != nullptr)
            fftwf_destroy_plan(mInverse);
        mForward = nullptr;
        mInverse = nullptr;
    }
    fftwf_free(mSamples);
    fftwf_free(mSpectrum);
    fftwf_free(mScratch);
    mSamples = nullptr;
    mSpectrum = nullptr;
    mScratch = nullptr;
}

void WaveTableFft::Forward()
{
    fftwf_execute(mForward);
}

void WaveTableFft::Inverse(const Bin* spectrum)
{
    std::memcpy(mScratch, spectrum, sizeof(fftwf_complex) * kBinCount);
    fftwf_execute(mInverse);
    // FFTW leaves its transforms unscaled: a sample of 0.5 comes back from the round trip as 1024
    // before this factor.
    constexpr float kScale = 1.0f / static_cast<float>(kSize);
    for (int i = 0; i < kSize; ++i)
        mSamples[i] *= kScale;
}

} // namespace Quorvane
