#pragma once

#include "Products/Common/MainLib/Panel/WriteScreenPage.h"

namespace Quorvane::Tessal8Panel {

// The tessaloom's write page: the common page with its main sub-page (type,
// source layer, name, slot) and the wave sequence and its lanes as write
// types, taken from the source layer's program. A layer without a wave
// sequence offers none of them: those types then bind nothing and there is
// nothing to write.
class Tessal8WriteScreenPage : public CommonPanel::WriteScreenPage {
public:
    static constexpr const char* kWaveSequencePath =
        "Program|Patches|0|Object|Voice|Oscillator|MultiSample Set|Velocity Layers|0|Object|Wave Sequence";
    static constexpr int kTypeMasterLane = 7;
    static constexpr int kTypeGateLane = 14;
    static constexpr int kTypeWaveSequence = 12;

    class Tessal8MainPage : public CommonPanel::WriteScreenPage::MainPage {
    public:
        Tessal8MainPage(PanelBase* panel, PanelObjectScreen* screen, Tessal8WriteScreenPage& owner);
    };

    Tessal8WriteScreenPage(PanelBase* panel, PanelObjectScreen* screen);

    Object* GetObjectForWriteType(Object* sourceLayer, int type) override;
    void HandleShortcutSwitch(int input) override;
};

} // namespace Quorvane::Tessal8Panel
