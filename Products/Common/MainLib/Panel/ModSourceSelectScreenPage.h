#pragma once

#include <array>
#include <memory>
#include <vector>

#include "Products/Common/MainLib/Panel/CategoryValueSourceSelectScreenPageBase.h"
#include "Storage/ServerObjectListener.h"
#include "UI/Panel/TimedPopupMessage.h"

namespace Quorvane::CommonPanel {

// The "Modulation Source" page (page 6): the value of one modulation-source
// parameter (the target: a modulation's "Source" or "Intensity Mod Source",
// a processor's source, a trigger source). Choosing an entry, or a category
// (its selected entry), sets the target at once. The lists are built for
// each target (the product's BuildSourceLists): "Controllers", "Mod Knobs"
// (absent for a performance macro knob's modulation), "Generators", "CC +"
// and "CC +/-". Buttons of sources the target cannot use are refused with a
// two-second popup.
//
// On opening the page shows the target's value; a value that no list
// offers becomes "Off" as one undoable edit (one undo brings it back).
class ModSourceSelectScreenPage : public CategoryValueSourceSelectScreenPageBase, public ServerObjectListener {
public:
    enum List : int { kControllersList = 0, kModKnobsList = 1, kGeneratorsList = 2, kUnipolarCcList = 3, kBipolarCcList = 4 };
    static constexpr int kListCount = 5;
    static constexpr int kRefusedPopupMs = 2000;

    // "Sorry - this destination can only be modulated with Channel-level
    // sources, such as Mod Knobs or MIDI CCs."
    class ChannelSourcesTimedPopupMessage final : public TimedPopupMessage {
    public:
        explicit ChannelSourcesTimedPopupMessage(PanelObjectScreen* screen);
        ~ChannelSourcesTimedPopupMessage() override;
        void DrawContents(const PanelRect& inner) override;
        // Shown counted in (2, 4, 124, 57), hidden after 2 s.
        void ShowRefusal();

    protected:
        // Hides on the panel's thread (the timer rule).
        void TimerCallback() override;

    private:
        std::unique_ptr<PanelThread::Signal> mHide;
    };

    ModSourceSelectScreenPage(FrontPanel* panel, PanelObjectScreen* screen);
    ~ModSourceSelectScreenPage() override;

    // ----- The selector's operations. -----
    bool SelectByButton(int button, bool apply) override;
    int GetCategoryCount() override { return mHasModKnobs ? kListCount : kListCount - 1; }
    int GetFurtherCategoryIndex() override { return mHasModKnobs ? kModKnobsList : -1; }
    int GetValueSearchCategory() override { return kControllersList; }
    int GetControllerCcCategory() override { return mHasModKnobs ? 3 : 2; }
    int GetOtherCcCategory() override { return mHasModKnobs ? 4 : 3; }
    bool HasYesNoValue() override { return mHasModKnobs; }
    ValueListInterface* GetCategoryEntry(int index) override;
    void ActivationHook() override { ShowTargetValue(); }
    void RefreshValueList(int category) override;
    void NotifySelectionChanged(ValueListInterface* entry, int value) override;

    // ----- Its own. -----
    // Fills the lists, the refused buttons, the mod-knob flag and the
    // button map for `parameter` (the product's).
    virtual void BuildSourceLists(Object* parameter) = 0;
    void SetTarget(ServerObject* parameter, bool objectGone) { SetServerObject(parameter, objectGone); }
    // Binding the target builds the lists for it.
    void SetServerObject(ServerObject* object, bool objectGone) override;
    void ShowTargetValue();
    void ApplyEntry(ValueListInterface* list);

    // The list (not the category index) of kind `list`.
    ValueListInterface& GetList(int list) { return *mLists[static_cast<std::size_t>(list)]; }
    std::vector<int>& GetRefusedButtons() { return mRefusedButtons; }
    void SetHasModKnobs(bool has) { mHasModKnobs = has; }
    bool HasModKnobs() const { return mHasModKnobs; }
    ChannelSourcesTimedPopupMessage& GetRefusalPopup() { return mRefusalPopup; }

private:
    std::array<std::unique_ptr<ValueListInterface>, kListCount> mLists;
    bool mHasModKnobs = true;
    std::vector<int> mRefusedButtons;
    ChannelSourcesTimedPopupMessage mRefusalPopup;
};

} // namespace Quorvane::CommonPanel
