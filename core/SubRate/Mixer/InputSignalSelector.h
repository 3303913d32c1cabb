#pragma once

#include "SubRate/Mixer/MixerSignalSelector.h"

namespace Quorvane {

// Chooses an input signal (descriptor "Input Signal Selector"): the off
// entry, the mixer's audio inputs, the performance's buses, then the mixer's
// audio outputs. A bus route carries the bus flag 0 for modes 1 and 3 (a
// side chain reads the bus of the current block) and -1 for any other mode
// (the previous block's).
class InputSignalSelector : public MixerSignalSelector {
public:
    static constexpr int kInputGroup = 1;
    static constexpr int kBusGroup = 2;
    static constexpr int kOutputGroup = 3;

    // The mixer's audio inputs, counted when the group is built.
    class InputSourceGroup : public SourceGroup {
    public:
        InputSourceGroup(int groupNumber, const MixerSignalPorts* ports);
        MixerRouteCode GetRouteCode(const SignalPosition& position) const override;
        std::string GetEntryName(const SignalPosition& position) const override;
        void StoreIdentifier(Identifier& identifier, const SignalPosition& position) const override;
        bool MatchIdentifier(const Identifier& identifier, SignalPosition& position) const override;

    private:
        const int mGroupNumber;
        const MixerSignalPorts* const mPorts;
    };

    // The texts must outlive the selector.
    InputSignalSelector(const char* parameterName, MixerPerformance* performance, int mode, const char* offText);
    ~InputSignalSelector() override;

    BusSourceGroup* GetBusSourceGroup() override { return &mBusGroup; }
    int GetBusRouteFlag() const override;

private:
    InputSourceGroup mInputGroup;
    BusSourceGroup mBusGroup;
    OutputSourceGroup mOutputGroup;
};

} // namespace Quorvane
