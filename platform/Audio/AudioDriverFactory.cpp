/*
 * Turns environment variables into sink settings and the settings into an open driver.
 * FromEnvironment prints nothing: it gathers complaints in problems, and OpenAudioDriver prints
 * them before it tries the chosen sink. A sink that fails to open is replaced by a null sink with
 * the same pacing and block limit, so the caller gets a driver either way.
 */
#include "platform/Audio/AudioDriverFactory.h"

#include "platform/Audio/AlsaAudioDriver.h"
#include "platform/Audio/NullAudioDriver.h"
#include "platform/Audio/WavFileAudioDriver.h"

#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace Quorvane::TovikPi {

namespace {

// The cast matters because tolower is undefined for negative values, which a plain char above 127
// can be.
std::string Lower(const char* text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Shared by the plain null choice and both fallbacks, so pacing and block limit carry over
// whichever way the null sink is reached.
std::unique_ptr<AudioDriver> OpenNullSink(const AudioDriverSettings& settings)
{
    NullAudioDriver::Options options;
    options.paced = settings.paced;
    options.blockLimit = settings.blockLimit;
    auto driver = std::make_unique<NullAudioDriver>(options);
    driver->Open();
    return driver;
}

} // namespace

// Reads the variables in an order that matters: the path may select the WAV sink, the explicit
// sink name may override that, and the real-time default follows from the sink that remains. A
// value that is not understood leaves the setting as it was and adds a line to problems.
AudioDriverSettings AudioDriverSettings::FromEnvironment(const std::function<const char*(const char*)>& lookup)
{
    // An empty variable counts as unset, so exporting one with no value keeps the default and
    // raises no complaint.
    auto get = [&](const char* name) -> const char* {
        const char* value = lookup ? lookup(name) : std::getenv(name);
        return value != nullptr && value[0] != '\0' ? value : nullptr;
    };
    AudioDriverSettings settings;
    // Only a first choice: with a path set and TOVIKSYNTH_AUDIO=null the sink ends up null, while
    // an unknown sink name leaves it at WAV.
    if (const char* path = get("TOVIKSYNTH_WAV_FILE")) {
        settings.wavPath = path;
        settings.sink = Sink::kWavFile;
    }
    if (const char* sink = get("TOVIKSYNTH_AUDIO")) {
        const std::string value = Lower(sink);
        if (value == "alsa")
            settings.sink = Sink::kAlsa;
        else if (value == "null")
            settings.sink = Sink::kNull;
        else if (value == "wav" || value == "file")
            settings.sink = Sink::kWavFile;
        else
            settings.problems.push_back(std::string("TOVIKSYNTH_AUDIO=\"") + sink + "\" is not alsa, null or wav");
    }
    // Checked after both variables are read, since either can select the WAV sink but only one
    // supplies the path.
    if (settings.sink == Sink::kWavFile && settings.wavPath.empty()) {
        settings.problems.push_back("TOVIKSYNTH_AUDIO=wav needs TOVIKSYNTH_WAV_FILE; using the null sink");
        settings.sink = Sink::kNull;
    }
    if (const char* device = get("TOVIKSYNTH_ALSA_DEVICE"))
        settings.alsaDevice = device;
    if (const char* format = get("TOVIKSYNTH_WAV_FORMAT")) {
        const std::string value = Lower(format);
        if (value == "float" || value == "f32")
            settings.wavFormat = WavSampleFormat::kFloat32;
        else if (value == "s16" || value == "pcm16")
            settings.wavFormat = WavSampleFormat::kPcm16;
        else
            settings.problems.push_back(std::string("TOVIKSYNTH_WAV_FORMAT=\"") + format + "\" is not float or s16");
    }
    if (const char* pacing = get("TOVIKSYNTH_AUDIO_PACING")) {
        const std::string value = Lower(pacing);
        if (value == "clock")
            settings.paced = true;
        else if (value == "unpaced")
            settings.paced = false;
        else
            settings.problems.push_back(std::string("TOVIKSYNTH_AUDIO_PACING=\"") + pacing + "\" is not clock or unpaced");
    }
    if (const char* blocks = get("TOVIKSYNTH_AUDIO_BLOCKS")) {
        std::uint64_t value = 0;
        const char* end = blocks + std::char_traits<char>::length(blocks);
        // The whole text must be digits within 64 bits. "500" is taken; "500x" stops before the
        // end, and "-1" or a number too large gives an error, so the limit stays 0.
        const auto [last, error] = std::from_chars(blocks, end, value);
        if (error == std::errc() && last == end)
            settings.blockLimit = value;
        else
            settings.problems.push_back(std::string("TOVIKSYNTH_AUDIO_BLOCKS=\"") + blocks + "\" is not a block count");
    }
    // Must follow the sink fallback above: a WAV request without a path has become null by now and
    // so defaults to no real-time scheduling.
    settings.realtime = settings.sink == Sink::kAlsa;
    if (const char* realtime = get("TOVIKSYNTH_REALTIME")) {
        const std::string value = Lower(realtime);
        if (value == "yes")
            settings.realtime = true;
        else if (value == "no")
            settings.realtime = false;
        else
            settings.problems.push_back(std::string("TOVIKSYNTH_REALTIME=\"") + realtime + "\" is not yes or no");
    }
    return settings;
}

std::unique_ptr<AudioDriver> OpenAudioDriver(const AudioDriverSettings& settings)
{
    for (const std::string& problem : settings.problems)
        std::fprintf(stderr, "ERROR: %s\n", problem.c_str());

    switch (settings.sink) {
    case AudioDriverSettings::Sink::kAlsa: {
        AlsaAudioDriver::Options options;
        options.device = settings.alsaDevice;
        // Failure is expected on a machine without a sound card, so it is told below as an
        // ordinary message and not as an error line.
        options.quietOpen = true;
        auto driver = std::make_unique<AlsaAudioDriver>(options);
        if (driver->Open())
            return driver;
        // One flag for the whole process: exchange returns the old value, so just the first
        // failing call prints, even if several threads get here together.
        static std::atomic<bool> told{false};
        if (!told.exchange(true)) {
            std::printf("No ALSA playback device could be opened (%s); playing into the null sink, %s\n",
                        driver->GetLastError().c_str(), settings.paced ? "paced by the clock" : "unpaced");
            std::fflush(stdout);
        }
        return OpenNullSink(settings);
    }
    case AudioDriverSettings::Sink::kWavFile: {
        WavFileAudioDriver::Options options;
        options.path = settings.wavPath;
        options.format = settings.wavFormat;
        // The WAV sink takes its pacing and block limit through the same fields that OpenNullSink
        // fills.
        options.pacing.paced = settings.paced;
        options.pacing.blockLimit = settings.blockLimit;
        auto driver = std::make_unique<WavFileAudioDriver>(options);
        if (driver->Open())
            return driver;
        std::fprintf(stderr, "ERROR: WAV file sink unavailable; playing into the null sink\n");
        return OpenNullSink(settings);
    }
    case AudioDriverSettings::Sink::kNull:
        break;
    }
    std::printf("Audio: null sink, %s\n", settings.paced ? "paced by the clock" : "unpaced");
    std::fflush(stdout);
    return OpenNullSink(settings);
}

} // namespace Quorvane::TovikPi
