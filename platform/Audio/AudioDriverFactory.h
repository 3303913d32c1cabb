#pragma once

#include "platform/Audio/AudioDriver.h"
#include "platform/Audio/WavFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Quorvane::TovikPi {

// Which sink the program plays into, as the environment chooses it:
//
//   TOVIKSYNTH_AUDIO         "alsa" (default), "null" or "wav"
//   TOVIKSYNTH_ALSA_DEVICE   ALSA PCM name (default "default")
//   TOVIKSYNTH_WAV_FILE      path of the WAV file; setting it alone selects "wav"
//   TOVIKSYNTH_WAV_FORMAT    "float" (32-bit float, default) or "s16" (16-bit PCM)
//   TOVIKSYNTH_AUDIO_PACING  "clock" (default) or "unpaced", for the null and WAV sinks
//   TOVIKSYNTH_AUDIO_BLOCKS  the null and WAV sinks end after this many blocks (0: never)
//   TOVIKSYNTH_REALTIME      "yes" or "no": the audio threads at real-time scheduling, each
//                            on a core of its own, their hand-overs spinning (see
//                            RealtimeScheduling); by default yes for ALSA, the instrument's
//                            sound card, and no for the null and WAV sinks, which the tests
//                            play into, many programs at once on one machine
//
// The sink is "alsa" when nothing is set; when no ALSA playback device can be
// opened the program says so once and plays into the null sink instead.
struct AudioDriverSettings {
    enum class Sink { kAlsa, kNull, kWavFile };

    Sink sink = Sink::kAlsa;
    std::string alsaDevice = "default";
    std::string wavPath;
    WavSampleFormat wavFormat = WavSampleFormat::kFloat32;
    bool paced = true;
    std::uint64_t blockLimit = 0;
    bool realtime = true;
    // One line per value that was not understood (the default was used).
    std::vector<std::string> problems;

    // `lookup` returns a variable's value or null; the process environment by
    // default.
    static AudioDriverSettings FromEnvironment(const std::function<const char*(const char*)>& lookup = {});
};

// Creates and opens the sink the settings ask for. Never returns null: when
// the ALSA device or the WAV file cannot be opened, it prints why and returns
// an open null sink (paced as asked). Problems of the settings are printed
// as "ERROR: " lines first.
std::unique_ptr<AudioDriver> OpenAudioDriver(const AudioDriverSettings& settings);

} // namespace Quorvane::TovikPi
