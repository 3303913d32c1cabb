#pragma once

#include "Engine/Preferences/TestTone.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"

namespace Quorvane {

// The instrument's test tone: "Enable", "Frequency" (whole Hz, 10 to 24000),
// "Level" (tenths of a dB, -850 meaning silence) and "Channel Select"
// ("Stereo", "Left", "Right"). Every change is direct (never undoable); the
// generator is not stored. Each change is published to the generator's
// tone, which the main output adds to its block on the audio side.
//
// Threads: control side, under the object-tree lock.
class TestSignalGenerator : public ServerObject {
public:
    enum Channel : int { kStereo = 0, kLeft = 1, kRight = 2 };

    struct Settings {
        bool enable = false;
        int frequencyHz = 1000;
        // dB; -85 or less is silence.
        float levelDb = 0.0f;
        int channelSelect = kStereo;
    };

    TestSignalGenerator();
    ~TestSignalGenerator() override;

    // Switches the tone off, sets frequency, level and channel (each clipped
    // to its range), then sets "Enable" as given.
    void Apply(const Settings& settings);
    Settings GetSettings() const;

    // What the audio side renders (the main output holds it).
    TestTone& GetTone() { return mTone; }

    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

private:
    void PublishTone();

    TestTone mTone;
    BoolParameter mEnable;
    IntParameter mFrequency;
    IntParameter mLevel;
    IntParameter mChannelSelect;
};

} // namespace Quorvane
