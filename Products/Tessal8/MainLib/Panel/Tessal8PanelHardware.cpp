#include "Products/Tessal8/MainLib/Panel/Tessal8PanelHardware.h"

#include <string>

#include "Products/Common/MainLib/Panel/PageNumbers.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PanelInputMap.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PanelLeds.h"

namespace Quorvane::Tessal8Panel {

namespace {

// The panel's script host with the Shift names: a name of an input's second
// function stands for that input with Shift held.
class ScriptHost final : public PanelHardwareScriptHost {
public:
    ScriptHost(FrontPanel& panel, PanelHardwareDelegate& delegate)
        : PanelHardwareScriptHost(panel, delegate)
        , mPanel(panel)
    {
    }

    std::optional<TovikPi::PanelInputAddress> FindInput(std::string_view name) override
    {
        if (auto found = PanelHardwareScriptHost::FindInput(name))
            return found;
        if (name.empty() || name == CommonPanel::FrontPanel::kUnnamed)
            return std::nullopt;
        for (int i = 0; i < mPanel.GetInputCount(); ++i) {
            if (mPanel.GetInputName(i).second != name)
                continue;
            auto found = PanelHardwareScriptHost::FindInput(mPanel.GetInputName(i).first);
            if (!found)
                return std::nullopt;
            found->withShift = true;
            return found;
        }
        return std::nullopt;
    }

    // What reached the panel handled first, then the double-press state
    // forgotten on the panel's thread.
    void ForgetShiftTap(int timeoutMs) override
    {
        if (Sync(timeoutMs))
            mPanel.ForgetShiftTap(timeoutMs);
    }

private:
    FrontPanel& mPanel;
};

} // namespace

PanelHardwareDescription Tessal8PanelHardware::MakeDescription()
{
    PanelHardwareDescription description;
    description.inputCount = kInputCount;
    description.inputMap = MakeInputMapEntries();
    description.leds = MakeLedDescriptors();
    description.ledNames = MakeLedNames();
    description.screenPageCounts = {CommonPanel::kPageCount};
    return description;
}

Tessal8PanelHardware::Tessal8PanelHardware(int panelMode, TovikPi::MicroControllers* controllers,
                                           CommonRootObject* root)
    : FrontPanel(nullptr, panelMode, root)
{
    mDelegate = std::make_unique<PanelHardwareDelegate>(*this, MakeDescription());
    SetHardwareDelegate(mDelegate.get());
    mScriptHost = std::make_unique<ScriptHost>(*this, *mDelegate);
    mStarted = mDelegate->Start(controllers);
}

Tessal8PanelHardware::~Tessal8PanelHardware()
{
    // The link and the panel's thread stop first, the bindings let go of the
    // inputs; then the hardware forms (the inputs among them) go.
    mDelegate->Stop();
    ReleaseInputBindings();
    SetHardwareDelegate(nullptr);
    mScriptHost.reset();
    mDelegate.reset();
}

} // namespace Quorvane::Tessal8Panel
