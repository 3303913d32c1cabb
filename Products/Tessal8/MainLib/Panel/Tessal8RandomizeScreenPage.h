#pragma once

#include <optional>

#include "Products/Common/MainLib/Panel/RandomizeScreenPage.h"

namespace Quorvane::Tessal8Panel {

// The tessaloom's randomize page: its scope list (the lane scopes only
// while the current layer plays a wave sequence), the wave sequence's
// "Speed" and the Random-held shortcuts of the wave-sequence buttons, the mod
// knobs, the filter knobs (with SHIFT: pitch) and the amp level.
class Tessal8RandomizeScreenPage : public CommonPanel::RandomizeScreenPage {
public:
    static constexpr int kFieldCount = 7;
    static constexpr int kSpeedField = 6;
    static constexpr int kScopeWaveSequence = 18;

    class Tessal8RandomizeScopeField : public CommonPanel::RandomizeScreenPage::RandomizeScopeField {
    public:
        explicit Tessal8RandomizeScopeField(Tessal8RandomizeScreenPage& page);
        void ValueChanged() override;
        void RebuildEntries() override;

    private:
        Tessal8RandomizeScreenPage& mPage;
        // Whether the entries hold the lane scopes (none made yet: empty).
        std::optional<bool> mListedLanes;
    };

    Tessal8RandomizeScreenPage(PanelBase* panel, PanelObjectScreen* screen);

    void UpdateForScope() override;
    float GetSpeed() override;
    void SelectScopeForButton(int input) override;
    void PendingScopeForControl(int input) override;

    // The current layer's first velocity layer plays a wave sequence.
    bool IsWaveSequenceLayer() const;
};

} // namespace Quorvane::Tessal8Panel
