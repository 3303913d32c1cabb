/*
 * Runs the generator on synthetic waves and inspects the blocks it returns, each holding 20
 * band-limited levels of one wave in half floats. The fixture joins the waves into one array,
 * passes them with a variant number, and records how much progress was reported and on which
 * threads. Most spectral checks turn a stored level back into harmonic amplitudes and compare
 * these with the level's limit and the variant's rule. Other tests cover worker threads, equal
 * output for different worker counts, cancelling, and a heap that runs out.
 */
#include "Bank/WaveTable/WaveTableGenerator.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fftw3.h>

#include "Bank/PCM/DynamicHeap.h"
#include "Bank/WaveTable/HalfFloat.h"
#include "Engine/Context/CpuInfo.h"
#include "SampleBankWriter/WaveDataWriter.h"
#include "System/Thread.h"
#include "tests/TestSupport/ProcessThreadNames.h"

namespace Quorvane {
namespace WaveTableGeneratorTests {

constexpr int kN = WaveTableGenerator::kWaveSamples;
constexpr int kLevels = WaveTableBlockList::kLevelCount;
// Every harmonic of the test wave has this amplitude; "removed" means below
// a tenth of it.
constexpr double kHarmonicAmplitude = 1e-3;
constexpr double kRemoved = kHarmonicAmplitude / 10;

// Harmonics 1 .. 1024 of equal amplitude with spread phases (so the peak
// stays small), no DC.
std::vector<float> FlatSpectrumWave()
{
    // The sum runs in double and is narrowed to float once at the end, so 1024 additions per
    // sample do not pile up float rounding.
    std::vector<double> wave(kN, 0.0);
    for (int h = 1; h <= kN / 2; ++h) {
        // Harmonic 1024 has two samples per cycle, where the cosine is just +cos(phase) and
        // -cos(phase) in turn. Any phase but 0 or pi would lower its amplitude, so it gets 0.
        const double phase = h == kN / 2 ? 0.0 : M_PI * h * h / 1024.0;
        for (int i = 0; i < kN; ++i)
            wave[i] += kHarmonicAmplitude * std::cos(2.0 * M_PI * h * i / kN + phase);
    }
    return std::vector<float>(wave.begin(), wave.end());
}

// Amplitudes of harmonics 0 .. 1024 of a stored level (its values 1 .. 2048).
std::vector<double> LevelSpectrum(const std::uint16_t* level)
{
    std::vector<float> samples(kN);
    // Reading starts at value 1 because value 0 is a guard copy of the last sample.
    for (int i = 0; i < kN; ++i)
        samples[i] = HalfFloat::ToFloat(level[1 + i]);
    std::vector<fftwf_complex> bins(kN / 2 + 1);
    // FFTW_ESTIMATE plans without touching the arrays; a measuring plan would overwrite the
    // samples filled in above.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(kN, samples.data(), bins.data(), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    std::vector<double> amplitude(kN / 2 + 1);
    for (int k = 0; k <= kN / 2; ++k) {
        // Bins 0 and 1024 have no mirror bin; the others share their amplitude with one and need
        // twice the factor. A harmonic of 0.001 gives a magnitude of 0.001 * 2048 / 2 = 1.024, and
        // 1.024 * 2 / 2048 is 0.001 again.
        const double scale = (k == 0 || k == kN / 2) ? 1.0 / kN : 2.0 / kN;
        amplitude[k] = scale * std::hypot(bins[k][0], bins[k][1]);
    }
    return amplitude;
}

// Owns the heap and the progress record. Generators and results are locals of the tests, so they
// are destroyed before the heap they take blocks from.
class WaveTableGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GT(mHeap.CreatePool(64 << 20), 0); }

    WaveTableGenerator::Result Generate(WaveTableGenerator& generator, const std::vector<std::vector<float>>& waves,
        int variant, std::atomic<bool>* cancel = nullptr)
    {
        std::vector<float> all;
        for (const auto& wave : waves)
            all.insert(all.end(), wave.begin(), wave.end());
        // The record starts afresh on each call, so after two runs in one test it describes the
        // second alone.
        mProgress = 0;
        mProgressThreads.clear();
        return generator.Generate(all.data(), static_cast<int>(waves.size()), variant,
            [this](std::int64_t bytes) {
                mProgress += bytes;
                // The set is locked and the byte count atomic so that a callback on a wrong thread
                // is recorded and can be reported, rather than racing with the others.
                std::lock_guard lock(mProgressMutex);
                mProgressThreads.insert(std::this_thread::get_id());
            },
            cancel);
    }

    DynamicHeap mHeap;
    std::atomic<std::int64_t> mProgress{0};
    std::mutex mProgressMutex;
    std::set<std::thread::id> mProgressThreads;
};

TEST_F(WaveTableGeneratorTest, LevelsHaveTheirGuardValuesAndLevelZeroIsTheWaveAsGiven)
{
    WaveTableGenerator generator(2, &mHeap);
    const std::vector<float> saw = QuorvaneTools::MakeHarmonicWave(300, 0.4f, 0.05f);
    const auto result = Generate(generator, {saw}, 0);
    ASSERT_EQ(result.outcome, WaveTableGenerator::Outcome::kDone);
    ASSERT_EQ(result.blocks.GetWaveCount(), 1);
    for (int level = 0; level < kLevels; ++level) {
        const std::uint16_t* values = result.blocks.GetLevel(0, level);
        // One guard value before the period repeats its last sample, and three after it repeat its
        // first three: values[2049] equals values[1]. A reader can thus step one value back or
        // three ahead of the period without wrapping its index.
        EXPECT_EQ(values[0], values[kN]) << level;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(values[kN + 1 + i], values[1 + i]) << level;
    }
    // Level 0 is compared for exact equality with the converted input, which a pass through both
    // transforms could not promise; level 1 below gets a tolerance.
    const std::uint16_t* levelZero = result.blocks.GetLevel(0, 0);
    for (int i = 0; i < kN; ++i)
        ASSERT_EQ(levelZero[1 + i], HalfFloat::FromFloat(saw[i])) << i;
    // A level that removes nothing gives the wave back through both
    // transforms: level 1 keeps 724 of the saw's 300 harmonics.
    const std::uint16_t* levelOne = result.blocks.GetLevel(0, 1);
    for (int i = 0; i < kN; ++i)
        ASSERT_NEAR(HalfFloat::ToFloat(levelOne[1 + i]), saw[i], 1e-3) << i;
    EXPECT_EQ(mProgress.load(), WaveTableGenerator::kWaveBytes);
}

// Which harmonics a variant's spectral step removes from every level, and
// the gain of its time-domain step on those it keeps (the tripling variants
// triple them: the flat wave's peak stays below 1/3, so nothing clips).
struct RemovalCase {
    int variant;
    const char* what;
    // Answers for the variant alone; the test itself adds the level's limit and the empty DC bin.
    std::function<bool(int)> removed;
    double gain = 1.0;
};

class WaveTableGeneratorRemovalTest : public WaveTableGeneratorTest,
                                      public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(WaveTableGeneratorRemovalTest, EveryLevelKeepsExactlyItsBandAndLosesWhatTheVariantRemoves)
{
    const RemovalCase& test = GetParam();
    WaveTableGenerator generator(1, &mHeap);
    const auto result = Generate(generator, {FlatSpectrumWave()}, test.variant);
    ASSERT_TRUE(result.blocks.IsComplete());
    const WaveTableLevelList& levels = generator.GetLevelList();
    for (int level = 0; level < kLevels; ++level) {
        const std::vector<double> amplitude = LevelSpectrum(result.blocks.GetLevel(0, level));
        // A harmonic must pass both the level's limit and the variant's rule. With variant 1 at
        // level 5, whose limit is 181, harmonic 181 stays, 180 goes because it is even, and 183
        // goes because it is past the limit.
        const int limit = levels.GetHighestHarmonic(level);
        for (int k = 0; k <= kN / 2; ++k) {
            // Bin 0 is expected empty for the plain variant too, since the flat wave has no DC to
            // begin with.
            if (k == 0 || k > limit || test.removed(k))
                ASSERT_LT(amplitude[k], kRemoved) << test.what << ", level " << level << ", harmonic " << k;
            else
                ASSERT_NEAR(amplitude[k], test.gain * kHarmonicAmplitude, 0.05 * kHarmonicAmplitude)
                    << test.what << ", level " << level << ", harmonic " << k;
        }
    }
}

// The caps of variants 7 and 8 bite just where a level would keep more: with variant 7, level 11
// drops from 23 harmonics to 20, while level 12 keeps its own 16.
INSTANTIATE_TEST_SUITE_P(Variants, WaveTableGeneratorRemovalTest,
    ::testing::Values(RemovalCase{0, "plain", [](int) { return false; }},
        RemovalCase{1, "no DC and no even harmonics", [](int k) { return k % 2 == 0; }},
        RemovalCase{4, "tripled, no DC and no even harmonics", [](int k) { return k % 2 == 0; }, 3.0},
        RemovalCase{5, "tripled, no odd harmonics from 3", [](int k) { return k % 2 == 1 && k >= 3 && k <= 1023; }, 3.0},
        RemovalCase{6, "tripled, no multiples of 3", [](int k) { return k % 3 == 0; }, 3.0},
        RemovalCase{2, "no odd harmonics from 3", [](int k) { return k % 2 == 1 && k >= 3 && k <= 1023; }},
        RemovalCase{3, "no multiples of 3", [](int k) { return k % 3 == 0; }},
        RemovalCase{7, "at most harmonic 20", [](int k) { return k >= 21; }},
        RemovalCase{8, "at most harmonic 12", [](int k) { return k >= 13; }}));

TEST_F(WaveTableGeneratorTest, TheTripledVariantsScaleTheKeptHarmonics)
{
    // The flat wave's peak stays below 1/3, so tripling does not clip.
    WaveTableGenerator generator(1, &mHeap);
    const auto result = Generate(generator, {FlatSpectrumWave()}, 4);
    // Level 5 ends at harmonic 181, which is odd and so survives variant 4; 182 is both even and
    // past the limit. The kept amplitude is 3 * 0.001 = 0.003.
    const std::vector<double> amplitude = LevelSpectrum(result.blocks.GetLevel(0, 5));
    EXPECT_NEAR(amplitude[1], 3 * kHarmonicAmplitude, 0.05 * kHarmonicAmplitude);
    EXPECT_NEAR(amplitude[181], 3 * kHarmonicAmplitude, 0.05 * kHarmonicAmplitude);
    EXPECT_LT(amplitude[182], kRemoved);
}

TEST_F(WaveTableGeneratorTest, QuantisingVariantsKeepEightTimesTheHarmonicsOfTheNarrowerLevels)
{
    // Variant 11 (a 1/2048 grid) widens every level of 9 harmonics or more
    // eightfold: level 7 (91 harmonics) keeps 728; level 14 (8) keeps 8.
    WaveTableGenerator generator(1, &mHeap);
    const std::vector<float> saw = QuorvaneTools::MakeHarmonicWave(1024, 0.3f);
    const auto result = Generate(generator, {saw}, 11);
    const std::vector<double> seven = LevelSpectrum(result.blocks.GetLevel(0, 7));
    // The thresholds assume harmonic h near 0.3 / h. For 728 that is about 4.1e-4, a tenth of it
    // 4.1e-5, still four times the 1e-5 allowed for the removed harmonic 729.
    EXPECT_GT(seven[728], 0.1 * 0.3 / 728);
    EXPECT_LT(seven[729], 1e-5);
    const std::vector<double> fourteen = LevelSpectrum(result.blocks.GetLevel(0, 14));
    EXPECT_GT(fourteen[8], 0.5 * 0.3 / 8);
    EXPECT_LT(fourteen[9], 1e-5);
}

TEST_F(WaveTableGeneratorTest, TheLastLevelOfEveryVariantIsASineAtTheFundamental)
{
    WaveTableGenerator generator(3, &mHeap);
    const std::vector<float> saw = QuorvaneTools::MakeHarmonicWave(1024, 0.3f);
    for (int variant = 0; variant < WaveTableGenerator::kVariantCount; ++variant) {
        // Two waves are needed because variant 26 depends on a wave's place in the table: the
        // first keeps its full gain and the second, being the last, gets 0.
        const auto result = Generate(generator, {saw, saw}, variant);
        ASSERT_TRUE(result.blocks.IsComplete()) << variant;
        for (int wave = 0; wave < 2; ++wave) {
            const std::vector<double> amplitude = LevelSpectrum(result.blocks.GetLevel(wave, kLevels - 1));
            if (variant == 26 && wave == 1) {
                EXPECT_LT(amplitude[1], 1e-6) << "the fade ends in silence";
                continue;
            }
            EXPECT_GT(amplitude[1], 0.01) << variant;
            for (int k = 2; k <= kN / 2; ++k)
                ASSERT_LT(amplitude[k], 1e-4) << "variant " << variant << ", harmonic " << k;
        }
    }
}

TEST_F(WaveTableGeneratorTest, TheReversingVariantSwapsTheWavesAndTheFadingOneFadesToSilence)
{
    WaveTableGenerator generator(2, &mHeap);
    const std::vector<std::vector<float>> waves = {QuorvaneTools::MakeSineWave(1, 0.5f),
        QuorvaneTools::MakeSineWave(2, 0.5f), QuorvaneTools::MakeSineWave(3, 0.5f)};
    // Both results are held together, so the second job must leave the blocks of the first
    // untouched.
    const auto reversed = Generate(generator, waves, 27);
    const auto faded = Generate(generator, waves, 26);
    for (int wave = 0; wave < 3; ++wave) {
        const std::uint16_t* reversedLevel = reversed.blocks.GetLevel(wave, 0);
        const std::uint16_t* fadedLevel = faded.blocks.GetLevel(wave, 0);
        // Positions 0, 0.5 and 1 give gains of 1, 0.25 and 0, so the fade follows a squared curve
        // and the last wave is silent.
        const float position = wave / 2.0f;
        const float gain = (1 - position) * (1 - position);
        for (int i = 0; i < kN; ++i) {
            ASSERT_EQ(reversedLevel[1 + i], HalfFloat::FromFloat(waves[2 - wave][i])) << wave << " " << i;
            ASSERT_EQ(fadedLevel[1 + i], HalfFloat::FromFloat(waves[wave][i] * gain)) << wave << " " << i;
        }
    }
}

// Threads of this process named "WaveTableGenerator" (as far as the
// system keeps a thread's name).
int CountGeneratorThreads()
{
    // The system cuts long thread names (Linux keeps 15 characters), so the wanted name is cut the
    // same way before comparing.
    const std::string wanted = std::string(WaveTableGenerator::kThreadName).substr(0, Thread::kMaxNameLength);
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        // A thread that ends during the walk leaves its file unreadable; the name then stays empty
        // and is not counted.
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name == wanted ? 1 : 0;
    }
    return count;
}

TEST_F(WaveTableGeneratorTest, EveryWorkerButTheCallerIsANamedThreadThatEndsWithTheGenerator)
{
    // Counted first because threads of an earlier generator may still be listed.
    const int before = CountGeneratorThreads();
    {
        WaveTableGenerator generator(4, &mHeap);
        EXPECT_EQ(generator.GetWorkerCount(), 4);
        // A thread names itself as it starts.
        for (int wait = 0; wait < 1000 && CountGeneratorThreads() < before + 3; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(CountGeneratorThreads(), before + 3);
    }
    // Joined threads can stay listed a moment after their join.
    EXPECT_TRUE(Testing::WaitForProcessThreadsNamed(
        std::string(WaveTableGenerator::kThreadName).substr(0, Thread::kMaxNameLength), before));
    // Without a count: one worker per core.
    WaveTableGenerator all(0, &mHeap);
    EXPECT_EQ(all.GetWorkerCount(), static_cast<int>(CpuInfo::GetInstance().GetCoreCount()));
}

TEST_F(WaveTableGeneratorTest, AnyNumberOfWorkersGivesTheSameBlocks)
{
    std::vector<std::vector<float>> waves;
    for (int i = 0; i < 7; ++i)
        waves.push_back(QuorvaneTools::MakeHarmonicWave(40 + 100 * i, 0.2f + 0.05f * i));
    WaveTableGenerator one(1, &mHeap);
    WaveTableGenerator three(3, &mHeap);
    EXPECT_EQ(three.GetWorkerCount(), 3);
    const auto a = Generate(one, waves, 20);
    const auto b = Generate(three, waves, 20);
    EXPECT_EQ(mProgress.load(), 7 * WaveTableGenerator::kWaveBytes);
    EXPECT_EQ(mProgressThreads, std::set<std::thread::id>{std::this_thread::get_id()})
        << "progress came on a worker thread";
    ASSERT_TRUE(a.blocks.IsComplete());
    ASSERT_TRUE(b.blocks.IsComplete());
    for (int wave = 0; wave < 7; ++wave)
        EXPECT_EQ(std::memcmp(a.blocks.GetBlock(wave), b.blocks.GetBlock(wave), WaveTableBlockList::kBlockBytes), 0)
            << wave;
}

TEST_F(WaveTableGeneratorTest, ACancelledJobCompletesItsProgressAndLeavesTheWavesEmpty)
{
    WaveTableGenerator generator(3, &mHeap);
    const std::vector<std::vector<float>> waves(5, QuorvaneTools::MakeSineWave(1));
    // Set before the job starts, so no wave may get a block. The progress must still reach the
    // full five waves, or a display fed by it would stop short.
    std::atomic<bool> cancel = true;
    const auto result = Generate(generator, waves, 0, &cancel);
    EXPECT_EQ(result.outcome, WaveTableGenerator::Outcome::kCancelled);
    EXPECT_EQ(mProgress.load(), 5 * WaveTableGenerator::kWaveBytes);
    for (int wave = 0; wave < 5; ++wave)
        EXPECT_EQ(result.blocks.GetBlock(wave), nullptr);
}

TEST_F(WaveTableGeneratorTest, AHeapThatRefusesABlockEndsTheJobWithoutWritingAndFreesWhatWasMade)
{
    DynamicHeap small;
    // Room for two blocks and a little over, so a job of five waves has to be refused part way.
    ASSERT_GT(small.CreatePool(2 * (WaveTableBlockList::kBlockBytes + 64) + 64), 0);
    // Measured rather than computed, so whatever the heap keeps for itself is already left out.
    const std::int64_t capacity = small.GetFreeBytes();
    {
        // The inner scope destroys the result and the generator before the free bytes are
        // compared, so blocks held by either would be back by then.
        WaveTableGenerator generator(2, &small);
        const std::vector<std::vector<float>> waves(5, QuorvaneTools::MakeSineWave(1));
        const auto result = Generate(generator, waves, 0);
        EXPECT_EQ(result.outcome, WaveTableGenerator::Outcome::kOutOfMemory);
        EXPECT_FALSE(result.blocks.IsComplete());
        EXPECT_EQ(mProgress.load(), 5 * WaveTableGenerator::kWaveBytes);
    }
    EXPECT_EQ(small.GetFreeBytes(), capacity);
}

} // namespace WaveTableGeneratorTests
} // namespace Quorvane
