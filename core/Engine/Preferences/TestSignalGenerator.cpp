/*
 * Keeps a test tone's controls as four child parameters and hands their combined state to the tone
 * object that the audio side renders. A change reported for a child comes in through
 * HandleChildValueChanged, which leads to PublishTone; that reads all four back through
 * GetSettings, so the parameters stay the single source of the state. Apply goes the same way, one
 * parameter at a time.
 */
#include "Engine/Preferences/TestSignalGenerator.h"

#include <cmath>

#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/TestSignalDescriptors.h"

namespace Quorvane {

namespace {

template <class Descriptor>
ParameterDescriptor* Use(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

} // namespace

TestSignalGenerator::TestSignalGenerator() : ServerObject("Test Signal Generator")
{
    const TestSignalDescriptors& d = GetTestSignalDescriptors();
    AddParameter(&mEnable, "Enable", Use(GetSharedValueDescriptors().boolNonModulatable), Int(0));
    AddParameter(&mFrequency, "Frequency", Use(d.frequency), Int(1000));
    AddParameter(&mLevel, "Level", Use(d.level), Int(0));
    AddParameter(&mChannelSelect, "Channel Select", Use(d.channelSelect), Int(kStereo));
    // Gives the tone the initial values without waiting for a first change.
    PublishTone();
}

TestSignalGenerator::~TestSignalGenerator() = default;

void TestSignalGenerator::Apply(const Settings& settings)
{
    // Off comes first and the requested state last, so the steps between are published with the
    // tone disabled.
    mEnable.SetValue(Int(0), DIRECT);
    mFrequency.SetValue(Int(settings.frequencyHz), DIRECT);
    // Converts dB to whole tenths: -12.34 becomes -123, that is -12.3 dB. NaN and either infinity,
    // even the positive one, become silence.
    const double tenths = std::isfinite(settings.levelDb) ? std::nearbyint(settings.levelDb * 10.0)
                                                          : TestSignalDescriptors::kLevelMinusInfinity;
    // Limits the value while it is still a double, since casting one outside int's range is
    // undefined; +3 dB ends as 0.
    const int level = tenths < TestSignalDescriptors::kLevelMinusInfinity ? TestSignalDescriptors::kLevelMinusInfinity
                      : tenths > 0.0                                      ? 0
                                                                          : static_cast<int>(tenths);
    mLevel.SetValue(Int(level), DIRECT);
    mChannelSelect.SetValue(Int(settings.channelSelect), DIRECT);
    mEnable.SetValue(Int(settings.enable ? 1 : 0), DIRECT);
}

void TestSignalGenerator::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    ServerObject::HandleChildValueChanged(child, changeType);
    PublishTone();
}

void TestSignalGenerator::PublishTone()
{
    const Settings settings = GetSettings();
    // The lowest step stands for silence, so the tone gets its own silent level instead of -85 dB.
    const bool silent = mLevel.GetIntValue() <= TestSignalDescriptors::kLevelMinusInfinity;
    mTone.Publish(settings.enable, settings.frequencyHz, silent ? TestTone::kSilentLevelDb : settings.levelDb,
                  settings.channelSelect);
}

TestSignalGenerator::Settings TestSignalGenerator::GetSettings() const
{
    Settings settings;
    settings.enable = mEnable.IsOn();
    settings.frequencyHz = mFrequency.GetIntValue();
    settings.levelDb = static_cast<float>(mLevel.GetIntValue()) / 10.0f;
    settings.channelSelect = mChannelSelect.GetIntValue();
    return settings;
}

} // namespace Quorvane
