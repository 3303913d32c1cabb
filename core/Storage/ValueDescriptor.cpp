#include "Storage/ValueDescriptor.h"

#include <atomic>

namespace Quorvane {

namespace {

class StandInDummyDescriptor final : public ValueDescriptor {
public:
    ParameterValue GetMinimumValue() const override { return ParameterValue(0); }
    ParameterValue GetMaximumValue() const override { return ParameterValue(0); }
    void ClipValue(ParameterValue&) const override {}
    ParameterValue ApplyRelativeSteps(const ParameterValue& value, int steps, bool) const override
    {
        const int v = value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
        // Adds as unsigned so that overflow wraps instead of being undefined. A value of 3 with -5
        // steps gives -2, and a value that is not an int counts as 0.
        return ParameterValue(static_cast<std::int32_t>(static_cast<unsigned>(v) + static_cast<unsigned>(steps)));
    }
    bool AllowUndo() const override { return true; }
    bool IsValidValue(const ParameterValue&) const override { return true; }
    bool CanModulate() const override { return false; }
    ParameterValue ConvertTextToValue(const std::string&) const override { return ParameterValue(0); }
    std::string ConvertValueToText(const ParameterValue&) const override { return std::string(); }
    std::string GetUnitText() const override { return std::string(); }
    ParameterValue ConvertValueToStorage(const ParameterValue& value) const override { return value; }
    ParameterValue ConvertValueFromStorage(const ParameterValue& value) const override { return value; }
};

StandInDummyDescriptor& StandInDummy()
{
    static StandInDummyDescriptor standIn;
    return standIn;
}

// Constant-initialised, so it is null before any dynamic initialiser runs and an InstallDummy call
// during static initialisation cannot be overwritten later.
std::atomic<ValueDescriptor*> gInstalledDummy{nullptr};

} // namespace

float ValueDescriptor::GetModulatedControlPosition(Object*, SoundingVoiceVector*, int) const
{
    return 0.0f;
}

ValueDescriptor* ValueDescriptor::GetDummy()
{
    // Pairs with the release store in InstallDummy, so a thread that sees the pointer also sees
    // the descriptor as it was when installed.
    ValueDescriptor* installed = gInstalledDummy.load(std::memory_order_acquire);
    return installed ? installed : &StandInDummy();
}

void ValueDescriptor::InstallDummy(ValueDescriptor* dummy)
{
    gInstalledDummy.store(dummy, std::memory_order_release);
}

} // namespace Quorvane
