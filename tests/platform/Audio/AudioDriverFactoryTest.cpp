/*
 * Checks how environment variables become audio driver settings, and which driver the factory
 * opens for given settings. The settings tests are a table of variables and expected results, fed
 * in through a lookup function so that the real environment plays no part. The factory tests check
 * the fallback: when the wanted sink cannot be opened, the caller still gets an open driver of
 * another kind.
 */
#include "platform/Audio/AudioDriverFactory.h"

#include "platform/Audio/NullAudioDriver.h"
#include "platform/Audio/WavFileAudioDriver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

namespace Quorvane::TovikPi {
namespace {

using Sink = AudioDriverSettings::Sink;

// One row of the table: the variables that are set, then every setting expected from them. A
// variable missing from the map counts as unset.
struct EnvironmentCase {
    const char* name;
    std::map<std::string, std::string> variables;
    Sink sink;
    bool paced;
    WavSampleFormat format;
    std::uint64_t blockLimit;
    std::size_t problems;
    // Real-time audio threads: the sound card's default, or as asked.
    bool realtime;
};

class AudioDriverSettingsTest : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(AudioDriverSettingsTest, ReadsTheEnvironment)
{
    const EnvironmentCase& c = GetParam();
    // Stands in for getenv: nullptr means unset, while an empty value is passed on as an empty
    // string. The returned pointers stay valid during the call because the map belongs to the test
    // parameter.
    const AudioDriverSettings settings = AudioDriverSettings::FromEnvironment([&](const char* name) -> const char* {
        const auto found = c.variables.find(name);
        return found == c.variables.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(settings.sink, c.sink);
    EXPECT_EQ(settings.paced, c.paced);
    EXPECT_EQ(settings.wavFormat, c.format);
    EXPECT_EQ(settings.blockLimit, c.blockLimit);
    // Only the number of problems is compared, not their wording. A bad value adds a problem and
    // leaves the default in place: "12x" blocks gives limit 0 and one problem, not a limit of 12.
    EXPECT_EQ(settings.problems.size(), c.problems);
    EXPECT_EQ(settings.realtime, c.realtime);
}

const auto kFloat = WavSampleFormat::kFloat32;

// A WAV path alone selects the WAV sink, but a sink named outright wins over it. Asking for wav
// without a path gives the null sink and one problem, while an unknown sink name gives ALSA and
// one problem. Realtime follows the sink unless it is set: true for ALSA, false for the others.
INSTANTIATE_TEST_SUITE_P(
    Environments, AudioDriverSettingsTest,
    ::testing::Values(
        EnvironmentCase{"nothing", {}, Sink::kAlsa, true, kFloat, 0, 0, true},
        EnvironmentCase{"null", {{"TOVIKSYNTH_AUDIO", "null"}}, Sink::kNull, true, kFloat, 0, 0, false},
        EnvironmentCase{"upperCase", {{"TOVIKSYNTH_AUDIO", "NULL"}}, Sink::kNull, true, kFloat, 0, 0, false},
        EnvironmentCase{"wavFileAlone", {{"TOVIKSYNTH_WAV_FILE", "/tmp/x.wav"}}, Sink::kWavFile, true, kFloat, 0, 0, false},
        EnvironmentCase{"explicitAlsaWins", {{"TOVIKSYNTH_WAV_FILE", "/tmp/x.wav"}, {"TOVIKSYNTH_AUDIO", "alsa"}}, Sink::kAlsa, true, kFloat, 0, 0, true},
        EnvironmentCase{"wavWithoutFile", {{"TOVIKSYNTH_AUDIO", "wav"}}, Sink::kNull, true, kFloat, 0, 1, false},
        EnvironmentCase{"unknownSink", {{"TOVIKSYNTH_AUDIO", "jack"}}, Sink::kAlsa, true, kFloat, 0, 1, true},
        EnvironmentCase{"emptyIsUnset", {{"TOVIKSYNTH_AUDIO", ""}}, Sink::kAlsa, true, kFloat, 0, 0, true},
        EnvironmentCase{"unpacedS16",
                        {{"TOVIKSYNTH_WAV_FILE", "a.wav"}, {"TOVIKSYNTH_AUDIO_PACING", "unpaced"}, {"TOVIKSYNTH_WAV_FORMAT", "s16"}},
                        Sink::kWavFile, false, WavSampleFormat::kPcm16, 0, 0, false},
        EnvironmentCase{"badPacing", {{"TOVIKSYNTH_AUDIO_PACING", "fast"}}, Sink::kAlsa, true, kFloat, 0, 1, true},
        EnvironmentCase{"blocks", {{"TOVIKSYNTH_AUDIO_BLOCKS", "750"}}, Sink::kAlsa, true, kFloat, 750, 0, true},
        EnvironmentCase{"badBlocks", {{"TOVIKSYNTH_AUDIO_BLOCKS", "12x"}}, Sink::kAlsa, true, kFloat, 0, 1, true},
        EnvironmentCase{"nullRealtime", {{"TOVIKSYNTH_AUDIO", "null"}, {"TOVIKSYNTH_REALTIME", "YES"}}, Sink::kNull, true, kFloat, 0, 0, true},
        EnvironmentCase{"alsaNotRealtime", {{"TOVIKSYNTH_REALTIME", "no"}}, Sink::kAlsa, true, kFloat, 0, 0, false},
        EnvironmentCase{"badRealtime", {{"TOVIKSYNTH_WAV_FILE", "a.wav"}, {"TOVIKSYNTH_REALTIME", "fifo"}}, Sink::kWavFile, true, kFloat, 0, 1, false},
        EnvironmentCase{"negativeBlocks", {{"TOVIKSYNTH_AUDIO_BLOCKS", "-1"}}, Sink::kAlsa, true, kFloat, 0, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AudioDriverFactoryTest, MissingAlsaDeviceFallsBackToAPacedNullSink)
{
    AudioDriverSettings settings;
    settings.alsaDevice = "hw:97,0";
    const auto driver = OpenAudioDriver(settings);
    ASSERT_NE(driver, nullptr);
    EXPECT_TRUE(driver->IsOpen());
    // The factory returns the common interface, so the cast is what tells which driver was opened.
    auto* null = dynamic_cast<NullAudioDriver*>(driver.get());
    ASSERT_NE(null, nullptr);
    EXPECT_TRUE(null->IsPaced());
}

TEST(AudioDriverFactoryTest, WavSinkRecordsAndUnwritableWavFallsBack)
{
    // The process id keeps test runs at the same time out of each other's folder.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("factory-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    AudioDriverSettings settings;
    settings.sink = Sink::kWavFile;
    settings.paced = false;
    settings.wavPath = (folder / "a.wav").string();
    {
        // The scope destroys the driver before the file is read back below.
        const auto driver = OpenAudioDriver(settings);
        ASSERT_NE(dynamic_cast<WavFileAudioDriver*>(driver.get()), nullptr);
    }
    EXPECT_TRUE(ReadWavFileInfo(settings.wavPath));
    // The parent folder was not created, so the file cannot be opened for writing.
    settings.wavPath = (folder / "missing" / "a.wav").string();
    const auto fallback = OpenAudioDriver(settings);
    EXPECT_EQ(dynamic_cast<WavFileAudioDriver*>(fallback.get()), nullptr);
    EXPECT_TRUE(fallback->IsOpen());
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace Quorvane::TovikPi
