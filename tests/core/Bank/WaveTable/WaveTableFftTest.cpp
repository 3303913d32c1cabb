/*
 * Checks the real-input transform pair behind the wave tables: samples go into the object's own
 * buffer, Forward fills its spectrum, and Inverse writes samples back from a spectrum it is
 * handed. The tests cover the round trip, the scaling, and objects created and used on several
 * threads at once.
 */
#include "Bank/WaveTable/WaveTableFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace Quorvane {
namespace {

constexpr int kN = WaveTableFft::kSize;

std::vector<float> NoiseWave(unsigned seed)
{
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> wave(kN);
    for (float& sample : wave)
        sample = value(random);
    return wave;
}

TEST(WaveTableFftTest, ForwardThenInverseGivesTheWaveBackAndLeavesTheSpectrumAlone)
{
    WaveTableFft fft;
    const std::vector<float> wave = NoiseWave(1);
    std::copy(wave.begin(), wave.end(), fft.GetSamples());
    fft.Forward();
    const std::vector<WaveTableFft::Bin> spectrum(fft.GetSpectrum(), fft.GetSpectrum() + WaveTableFft::kBinCount);
    fft.Inverse(spectrum.data());
    for (int i = 0; i < kN; ++i)
        ASSERT_NEAR(fft.GetSamples()[i], wave[i], 1e-5f) << i;
    // The inverse ran on a copy: its input is unchanged.
    for (int k = 0; k < WaveTableFft::kBinCount; ++k)
        ASSERT_EQ(fft.GetSpectrum()[k], spectrum[k]) << k;
}

TEST(WaveTableFftTest, ASineLandsInItsBinUnscaled)
{
    WaveTableFft fft;
    for (int i = 0; i < kN; ++i)
        fft.GetSamples()[i] = static_cast<float>(std::cos(2.0 * M_PI * 5.0 * i / kN));
    fft.Forward();
    // A cosine of amplitude 1 splits evenly between bins 5 and kN - 5, so bin 5 holds kN / 2.
    // Forward therefore does not scale, and the round trip above shows that Inverse divides by kN.
    EXPECT_NEAR(std::abs(fft.GetSpectrum()[5]), kN / 2.0f, 0.01f);
    EXPECT_NEAR(std::abs(fft.GetSpectrum()[4]), 0.0f, 0.01f);
    EXPECT_NEAR(std::abs(fft.GetSpectrum()[0]), 0.0f, 0.01f);
}

TEST(WaveTableFftTest, TransformsMadeOnManyThreadsAtOnceAllWork)
{
    constexpr int kThreads = 8;
    std::vector<std::unique_ptr<WaveTableFft>> ffts(kThreads);
    // Starting at 1.0, far above the 1e-5 limit, makes a slot fail if its thread stored no result.
    std::vector<double> errors(kThreads, 1.0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index t is captured by value because the loop goes on changing it; each thread
        // writes just its own slots, so the vectors need no lock.
        threads.emplace_back([&, t] {
            ffts[t] = std::make_unique<WaveTableFft>();
            const std::vector<float> wave = NoiseWave(100 + t);
            double worst = 0.0;
            for (int round = 0; round < 20; ++round) {
                std::copy(wave.begin(), wave.end(), ffts[t]->GetSamples());
                ffts[t]->Forward();
                ffts[t]->Inverse(ffts[t]->GetSpectrum());
                for (int i = 0; i < kN; ++i)
                    worst = std::max(worst, std::abs(double(ffts[t]->GetSamples()[i]) - wave[i]));
            }
            errors[t] = worst;
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_LT(errors[t], 1e-5) << t;
    ffts.clear();  // destroyed here, under the planner mutex each
}

} // namespace
} // namespace Quorvane
