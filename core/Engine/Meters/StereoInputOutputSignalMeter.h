#pragma once

#include <atomic>
#include <cstdint>

#include "Parameter/TimedMeterValue.h"
#include "Storage/ServerObject.h"

namespace Quorvane {

class ParameterDescriptor;

// The signal meters of a stereo input and output pair: the object "I/O
// Meters" with the read-only children "Input L", "Input R", "Output L" and
// "Output R". Each shows the largest peak measured during its update
// interval, in the units of the level descriptor it is given (the mixer's
// peak-level meter descriptor).
//
// Activation starts the children's timers; deactivation lets each show the
// descriptor's minimum at its next tick and stop. The audio side hands in
// every block's peaks with ProcessBlock (lock-free: atomic maxima).
class StereoInputOutputSignalMeter : public ServerObject {
public:
    static constexpr const char* kName = "I/O Meters";
    static constexpr int kChannelCount = 4;  // input L, input R, output L, output R
    static constexpr int kDefaultIntervalMs = 100;

    // Built with the calling thread's engine context. A null descriptor
    // means the dummy descriptor (range 0 .. 0).
    explicit StereoInputOutputSignalMeter(ParameterDescriptor* levelDescriptor, int intervalMs = kDefaultIntervalMs);
    ~StereoInputOutputSignalMeter() override;

    // Control side, or from the audio side with `postToSubrate` (the timers
    // are then started from the "Edit Transaction" thread).
    void Activate(bool postToSubrate);
    void Deactivate();
    bool IsActive() const;

    // Audio side, once per block: copies the four acknowledgement values of
    // this meter's entry of the mixer's meter table (`tableAcks`) into the
    // EQ block (`eqAcks`), and folds the four peaks (input L, input R,
    // output L, output R) into the meters.
    void ProcessBlock(const std::uint16_t tableAcks[kChannelCount], std::uint16_t eqAcks[kChannelCount],
                      const int peaks[kChannelCount]);

    TimedMeterValue& GetChannel(int index) { return *mChannels[index & 3]; }

private:
    // A meter value that shows the largest reading folded in since its
    // last tick.
    class PeakValue : public TimedMeterValue {
    public:
        PeakValue(const char* name, int intervalMs) : TimedMeterValue(name, intervalMs) {}
        ~PeakValue() override { Stop(true); }
        void Fold(int peak);
        int GetReading() override;

    private:
        std::atomic<int> mPeak{0};
        std::atomic<bool> mHasPeak{false};
    };

    PeakValue mInputLeft;
    PeakValue mInputRight;
    PeakValue mOutputLeft;
    PeakValue mOutputRight;
    PeakValue* const mChannels[kChannelCount] = {&mInputLeft, &mInputRight, &mOutputLeft, &mOutputRight};
};

} // namespace Quorvane
