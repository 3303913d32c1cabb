#pragma once

#include <string>

#include "Products/Common/MainLib/Panel/ModulatorPagesInterfaces.h"
#include "UI/Panel/AdsrGraphic.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"
#include "UI/Panel/PanelScreenPageGroupWithTitleBar.h"

namespace Quorvane {
class PanelScreenPageManager;
}

namespace Quorvane::CommonPanel {

class FrontPanel;

// The envelope page (page 12): one envelope generator of the selected
// layer, which the envelope section chooses, on three sub-pages: 0 attack,
// decay, sustain and release, 1 the three curves, 2 the trigger ("Trigger
// Src" opens the modulation source page). Below the fields of the first two
// it draws the envelope's shape.
//
// Pressing the page's button again while it is shown returns to the first
// sub-page, unless another envelope was selected since (the sub-page then
// stays).
class EnvelopeScreenPage : public PanelScreenPageGroupWithTitleBar, public EnvelopePageInterface {
public:
    class EnvelopeGraphicPageBase;
    class MainPage;
    class CurvePage;
    class TriggerPage;

    EnvelopeScreenPage(FrontPanel* panel, PanelObjectScreen* screen);

    // The envelope section's call: the envelope (or none) with its long and
    // short names; the amplifier envelope has no note-on trigger. While the
    // page is not shown, the binding waits until the page is needed.
    void SetEnvelope(Object* envelope, const std::string& title, const std::string& shortTitle,
                     bool noNoteOnTrigger) override;
    void UnbindObjects() override
    {
        DropWaitingBinding();
        BindEnvelope(nullptr, "", "", false);
    }
    void AdjustButtonTarget(PageLocation& location) override;

    AdsrGraphic& GetGraphic() { return mGraphic; }
    bool IsEnvelopeChanged() const { return mEnvelopeChanged; }

private:
    void BindEnvelope(Object* envelope, const std::string& title, const std::string& shortTitle, bool noNoteOnTrigger);

    FrontPanel& mFrontPanel;
    AdsrGraphic mGraphic;
    bool mEnvelopeChanged = false;
};

// The common page set-up's maker of page 12.
PanelScreenPageBase* MakeEnvelopeScreenPage(PanelBase& panel, PanelScreenPageManager& manager);

// Sub-pages 0 and 1: the fields, a line at y 33 and the graphic below.
class EnvelopeScreenPage::EnvelopeGraphicPageBase : public PanelScreenPageFieldEdit {
public:
    EnvelopeGraphicPageBase(EnvelopeScreenPage& group, int fieldCount);
    void Draw() override;

private:
    EnvelopeScreenPage& mGroup;
};

class EnvelopeScreenPage::MainPage final : public EnvelopeScreenPage::EnvelopeGraphicPageBase {
public:
    explicit MainPage(EnvelopeScreenPage& group);
};

class EnvelopeScreenPage::CurvePage final : public EnvelopeScreenPage::EnvelopeGraphicPageBase {
public:
    explicit CurvePage(EnvelopeScreenPage& group);
};

class EnvelopeScreenPage::TriggerPage final : public PanelScreenPageFieldEdit {
public:
    explicit TriggerPage(EnvelopeScreenPage& group);
};

} // namespace Quorvane::CommonPanel
