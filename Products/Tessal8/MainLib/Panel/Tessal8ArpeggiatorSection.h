#pragma once

#include <memory>

#include "Products/Common/MainLib/Panel/ArpeggiatorSection.h"
#include "Products/Common/MainLib/Panel/LedBlinker.h"
#include "Storage/ServerObjectListener.h"
#include "UI/Panel/PanelObjectToggleBinding.h"

namespace Quorvane::Tessal8Panel {

// The product's arpeggiator section: tap tempo (the common part) and
// "Arpeggiator On" (switch 32, LED 17) toggling the track arpeggiator's
// "Enable"; while the performance's "Hold" is on the LED blinks instead, 3
// periods lit and 1 dark at 270 ms while enabled, evenly at 541 ms while
// not. Shift + switch 32 toggles "Hold".
class Tessal8ArpeggiatorSection : public CommonPanel::ArpeggiatorSection {
public:
    static constexpr int kSwitchInput = 32;
    static constexpr int kLed = 17;
    static constexpr int kEnabledPeriodMs = 270;
    static constexpr int kDisabledPeriodMs = 541;

    class ArpeggiatorSwitchBinding : public PanelObjectToggleBinding {
    public:
        // Watches the performance's "Hold".
        class PerformanceHoldListener : public ServerObjectListener {
        public:
            explicit PerformanceHoldListener(ArpeggiatorSwitchBinding& binding) : mBinding(binding) {}
            void ObjectValueChanged(Object* object) override { mBinding.UpdateLed(); }

        private:
            ArpeggiatorSwitchBinding& mBinding;
        };

        ArpeggiatorSwitchBinding(PanelBase* panel, ServerObject* enable);
        ~ArpeggiatorSwitchBinding() override;

        // LED or blinking from "Enable" and "Hold".
        void UpdateLed();
        PerformanceHoldListener& GetHoldListener() { return mHoldListener; }
        CommonPanel::LedBlinker& GetBlinker() { return mBlinker; }

    protected:
        void ShowBoundValue() override { UpdateLed(); }

    private:
        PerformanceHoldListener mHoldListener{*this};
        CommonPanel::LedBlinker mBlinker;
        bool mBuilt = false;
    };

    using ArpeggiatorSection::ArpeggiatorSection;

    void Refresh() override;
    void ChildChanged(Object* parent, int index, Object* child) override { Refresh(); }
    // The switch binding of the last refresh; null when none was made.
    ArpeggiatorSwitchBinding* GetSwitchBinding() const { return mSwitchBinding; }

private:
    ArpeggiatorSwitchBinding* mSwitchBinding = nullptr;
};

} // namespace Quorvane::Tessal8Panel
