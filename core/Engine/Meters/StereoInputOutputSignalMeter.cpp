/*
 * Collects block peaks for four channels without locks and turns them into one reading per
 * interval. ProcessBlock folds each peak into its channel's PeakValue, and GetReading takes the
 * maximum out and starts the next interval. The flag mHasPeak tells the two sides whether the
 * interval has a peak yet.
 */
#include "Engine/Meters/StereoInputOutputSignalMeter.h"

namespace Quorvane {

StereoInputOutputSignalMeter::StereoInputOutputSignalMeter(ParameterDescriptor* levelDescriptor, int intervalMs)
    : ServerObject(kName)
    , mInputLeft("Input L", intervalMs)
    , mInputRight("Input R", intervalMs)
    , mOutputLeft("Output L", intervalMs)
    , mOutputRight("Output R", intervalMs)
{
    const ParameterValue zero(std::int32_t{0});
    AddParameter(&mInputLeft, "Input L", levelDescriptor, zero);
    AddParameter(&mInputRight, "Input R", levelDescriptor, zero);
    AddParameter(&mOutputLeft, "Output L", levelDescriptor, zero);
    AddParameter(&mOutputRight, "Output R", levelDescriptor, zero);
}

StereoInputOutputSignalMeter::~StereoInputOutputSignalMeter()
{
    for (PeakValue* channel : mChannels)
        channel->Stop(true);
}

void StereoInputOutputSignalMeter::Activate(bool postToSubrate)
{
    for (PeakValue* channel : mChannels)
        channel->Activate(postToSubrate);
}

void StereoInputOutputSignalMeter::Deactivate()
{
    for (PeakValue* channel : mChannels)
        channel->Deactivate();
}

bool StereoInputOutputSignalMeter::IsActive() const
{
    // The channels are switched together, so the first one answers for all four.
    return mInputLeft.IsActive();
}

void StereoInputOutputSignalMeter::ProcessBlock(const std::uint16_t tableAcks[kChannelCount],
                                                std::uint16_t eqAcks[kChannelCount], const int peaks[kChannelCount])
{
    // The index ties the arrays to mChannels, so the channel order must match in all three.
    for (int i = 0; i < kChannelCount; ++i) {
        eqAcks[i] = tableAcks[i];
        mChannels[i]->Fold(peaks[i]);
    }
}

void StereoInputOutputSignalMeter::PeakValue::Fold(int peak)
{
    if (!mHasPeak.load(std::memory_order_relaxed)) {
        // The first peak of an interval replaces whatever is left.
        bool expected = false;
        // Whoever sets the flag stores its peak unconditionally. Peaks 5, 9, 3 give 5, then 9,
        // then still 9.
        if (mHasPeak.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
            mPeak.store(peak, std::memory_order_release);
            return;
        }
    }
    int current = mPeak.load(std::memory_order_relaxed);
    // A failed exchange reloads current, so the loop ends once the stored peak is at least as
    // large.
    while (peak > current && !mPeak.compare_exchange_weak(current, peak, std::memory_order_acq_rel))
    {
    }
}

int StereoInputOutputSignalMeter::PeakValue::GetReading()
{
    const int minimum = GetMinimumReading();
    // Clearing the flag opens a new interval; without any peak the reading is the minimum.
    if (!mHasPeak.exchange(false, std::memory_order_acq_rel))
        return minimum;
    return mPeak.exchange(minimum, std::memory_order_acq_rel);
}

} // namespace Quorvane
