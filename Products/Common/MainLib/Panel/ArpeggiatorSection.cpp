/*
 * Turns taps on the tap tempo switch into a tempo and keeps the tempo LED and the arpeggiator page
 * bound to the current track. Refresh rebuilds the bindings from the section's server object.
 * TapTempo measures the distance between taps in audio blocks, keeps a running average in mAverage
 * with its count in mIntervalCount, and writes the result to the performance's "Tempo".
 */
#include "Products/Common/MainLib/Panel/ArpeggiatorSection.h"

#include <algorithm>
#include <cmath>

#include "Engine/Context/Context.h"
#include "Parameter/Descriptors/ParameterDescriptor.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/ModulatorPagesInterfaces.h"
#include "Storage/ServerObject.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectLedBinding.h"
#include "UI/Panel/RememberedPathLookup.h"

namespace Quorvane::CommonPanel {

ArpeggiatorSection::ArpeggiatorSection(FrontPanel* panel) : PanelSectionBase(panel), mFrontPanel(*panel) {}

void ArpeggiatorSection::AttachInputs()
{
    ListenToInput(kTapTempoInput);
}

void ArpeggiatorSection::Refresh()
{
    // Cleared before the early return, so a section without an arpeggiator keeps no LED binding
    // from the previous one.
    ClearBindings();
    ServerObject* arpeggiator = GetServerObject();
    if (arpeggiator == nullptr)
        return;
    // No meter gives a tempo LED: a path that finds nothing binds nothing.
    if (ServerObject* tempoLed = mFrontPanel.LookUp(kTempoLedPath))
        AddBinding(std::make_unique<PanelObjectLedBinding>(GetPanel(), tempoLed, kTapTempoLed, LedColour::On()));
    if (auto* page = mFrontPanel.FindPageAsIs<ArpeggiatorPageInterface>(kArpeggiatorPage)) {
        if (Object* object = FindObjectByPathRemembered(arpeggiator, "Object"))
            page->SetArpeggiator(object);
    }
}

void ArpeggiatorSection::HandleArpeggiatorSwitch(PanelObjectInput* input, bool pressed)
{
    if (pressed && input->GetIndex() == kTapTempoInput)
        TapTempo();
}

std::uint32_t ArpeggiatorSection::ReadBlockCounter() const
{
    if (mBlockCounter)
        return mBlockCounter();
    return GetPanel()->GetEngineContext().GetBlockCount();
}

void ArpeggiatorSection::ResetTaps()
{
    // mTapped and mLastTap stay as they are: the tap that ends a series is also the first tap of
    // the next one.
    mIntervalCount = 0;
    mAverage = 0.0f;
}

void ArpeggiatorSection::TapTempo()
{
    // With Enter held the switch opens a page instead, and the series of taps is left untouched.
    if (GetPanel()->IsEnterHeld()) {
        mFrontPanel.ShowPage(kPerformPage, 7, 2);
        return;
    }
    const std::uint32_t now = ReadBlockCounter();
    // Unsigned: a counter that wrapped still gives the distance.
    const std::uint32_t interval = now - mLastTap;
    // mTapped is asked too, so that a very first tap at block count 0, equal to the initial
    // mLastTap, still counts.
    if (mTapped && interval == 0)
        return;  // a second tap in the same audio period (a bounce) counts for nothing
    const bool earlier = mTapped;
    mTapped = true;
    mLastTap = now;
    // No average exists yet, so the first interval is measured against the fixed kResetBlocks.
    if (mIntervalCount == 0) {
        if (!earlier || interval > kResetBlocks) {
            ResetTaps();
            return;
        }
        mIntervalCount = 1;
        mAverage = static_cast<float>(interval);
    } else {
        // With an average of 375 blocks, an interval of 750 still counts and 751 starts a new
        // series.
        if (!earlier || interval > static_cast<std::uint32_t>(2.0f * mAverage)) {
            ResetTaps();
            return;
        }
        ++mIntervalCount;
        if (mIntervalCount <= 2) {
            // The second interval gives the plain mean: 370 and 380 make 375.
            mAverage = static_cast<float>((static_cast<double>(mAverage) * (mIntervalCount - 1) + interval) /
                                          mIntervalCount);
        } else {
            // From the third interval on, the newest weighs 2 / (count + 1), one half for the
            // third: average 375 and interval 385 give 380. The average is a double, so the
            // difference from the unsigned interval can be negative.
            const double average = mAverage;
            mAverage = static_cast<float>(average + (interval - average) * 2.0 / (mIntervalCount + 1));
        }
    }
    Object* performance = mFrontPanel.GetPerformanceObject();
    Object* tempo = performance != nullptr ? performance->FindChildByName("Tempo") : nullptr;
    if (tempo == nullptr || !(mAverage > 0.0f))
        return;
    // Hundredths of a BPM: an average of 375 blocks gives 45000 / 375 x 100 = 12000, which is
    // 120.00 BPM.
    ParameterValue value(static_cast<std::int32_t>(std::lround(kBlocksPerMinute / mAverage * 100.0)));
    if (const auto* descriptor = static_cast<const ParameterDescriptor*>(tempo->GetParameterDescriptor()))
        descriptor->ClipValue(value);
    GetPanel()->SetObjectValue(tempo, value, true, false);
}

} // namespace Quorvane::CommonPanel
