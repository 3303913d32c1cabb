#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "Products/Common/MainLib/Panel/ControllerCalibrator.h"
#include "Products/Common/MainLib/Panel/UtilityFields.h"
#include "Products/Common/MainLib/Panel/UtilityPageInterface.h"
#include "Storage/ServerObjectListener.h"
#include "UI/Panel/CachedDynamicCast.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"
#include "UI/Panel/PanelScreenPageGroupWithTitleBar.h"
#include "UI/Panel/PanelThread.h"
#include "UI/Panel/PopupMessageBase.h"
#include "UI/Panel/ScrollingPanelScreenPageFieldEdit.h"

namespace Quorvane::CommonPanel {

// The page behind the UTILITY button (page 0): the instrument's global
// settings, MIDI and USB, the controllers with the aftertouch calibration,
// the MIDI CC assignment (the product's sub-page 3), the global scale, the
// preferences with the automatic power-off popup, the system statistics and
// "About" (the product's sub-page 7). Every field edits or shows a child of
// "|System Preferences", "|Meters" or the product's root object.
//
// The front panel offers it every switch, analog and encoder event before
// the shown page: a switch or encoder turn first only closes the power-on
// notice of the automatic power-off; otherwise the shown sub-page's handling
// (the controllers sub-page's calibration) applies.
//
// Threads: the panel's thread under the object-tree write lock; the fields'
// notifications on the changing thread only redraw (through the panel's
// thread) and refresh the cached controller numbers.
class UtilityScreenPage : public PanelScreenPageGroupWithTitleBar, public UtilityPageInterface {
public:
    static constexpr int kUtilityInput = 3;
    static constexpr int kTitleBarHeight = 11;
    static constexpr int kPanelIndicator = 1;
    static constexpr PanelRect kPopupRect{2, 7, 124, 54};
    static constexpr int kMessageTimeoutMs = 2000;

    // Sub-page 0 "System Setup".
    class MainPage : public PanelScreenPageFieldEdit {
    public:
        MainPage(PanelBase* panel, PanelObjectScreen* screen);
    };

    // Sub-page 1 "MIDI & USB".
    class MidiPage : public PanelScreenPageFieldEdit {
    public:
        MidiPage(PanelBase* panel, PanelObjectScreen* screen);
        void Draw() override;
    };

    // Sub-page 2 "Controllers", with the aftertouch calibration (Utility
    // held and "<" pressed starts it).
    class ControllersPage : public PanelScreenPageFieldEdit {
    public:
        static constexpr int kPerformInput = 2;
        static constexpr int kDecrementInput = 6;
        static constexpr int kShiftInput = 8;
        static constexpr int kEnterInput = 9;

        // The calibrator draws; the popup only holds its place and its
        // result (0 none or cancelled, 1 succeeded, 2 failed).
        class AftertouchCalibrationPopup : public PopupMessageBase {
        public:
            AftertouchCalibrationPopup(ControllersPage& page, PanelBase* panel, PanelObjectScreen* screen);
            // Hiding the popup finishes the calibration.
            void Hide() override;
            void DrawContents(const PanelRect& inner) override {}
            // Hides it without finishing again.
            void HideOnly() { PopupMessageBase::Hide(); }
            AftertouchCalibrator& GetCalibrator() { return mCalibrator; }
            int result = 0;

        private:
            ControllersPage& mPage;
            AftertouchCalibrator mCalibrator;
        };

        ControllersPage(PanelBase* panel, PanelObjectScreen* screen);

        void ActivatePage() override;
        void DeactivatePage() override;
        void Draw() override;
        bool HandleSwitch(PanelObjectInput* input, bool pressed) override;
        bool HandleAnalog(PanelObjectInput* input, float value) override;
        void StartAftertouchCalibration();
        void FinishAftertouchCalibration();
        // With aftertouch the curve field shows and the rows below move.
        void SetHasAftertouch(bool hasAftertouch);
        bool HasAftertouch() const { return mHasAftertouch; }
        AftertouchCalibrationPopup& GetCalibrationPopup() { return mPopup; }

    private:
        bool HandlePopupSwitch(PanelObjectInput* input, bool pressed);

        bool mHasAftertouch = false;
        AftertouchCalibrationPopup mPopup;
        bool mUtilityHeld = false;
        bool mUtilityAlone = false;
    };

    // Sub-page 3: the product's MIDI CC assignment (the controller numbers
    // of the scale selection and of the mod knobs).
    class MidiCCAssignPage : public ScrollingPanelScreenPageFieldEdit {
    public:
        using ScrollingPanelScreenPageFieldEdit::ScrollingPanelScreenPageFieldEdit;

        virtual void BindMidiCCAssignments(Object* root) = 0;
        virtual Object* FindModKnobForMidiCC(MidiMessageSource source, const MidiMessage& message) = 0;
        virtual std::pair<int, int> GetMidiCCForInput(int input) = 0;
        virtual int GetScaleSelectCC() = 0;
        // The numbers assigned to knobs (the product's fields).
        virtual std::vector<int> GetAssignedControllers() { return {}; }
    };

    // Sub-page 4 "Global Scale": its slots follow the scale list's children.
    class GlobalScalePage : public PanelScreenPageFieldEdit, public ServerObjectListener {
    public:
        GlobalScalePage(PanelBase* panel, PanelObjectScreen* screen);
        ~GlobalScalePage() override;
        void BindScaleSlots();
        void ChildAdded(Object* parent, int index, int count) override { BindScaleSlots(); }
    };

    // Sub-page 5 "Preferences", with the automatic power-off warning.
    class PreferencesPage : public PanelScreenPageFieldEdit {
    public:
        class AutoPowerOffWarningPopup : public PopupMessageBase {
        public:
            using PopupMessageBase::PopupMessageBase;
            void DrawContents(const PanelRect& inner) override;
            bool countdown = false;
            int minutes = 0;
        };

        PreferencesPage(PanelBase* panel, PanelObjectScreen* screen);
        AutoPowerOffWarningPopup& GetWarningPopup() { return mWarning; }

    private:
        AutoPowerOffWarningPopup mWarning;
    };

    // Sub-page 6 "System Stats".
    class StatsPage : public PanelScreenPageFieldEdit {
    public:
        StatsPage(PanelBase* panel, PanelObjectScreen* screen);
    };

    // Sub-page 7 "About": the version (the product adds its lines).
    class AboutPage : public PanelScreenPageFieldEdit {
    public:
        AboutPage(PanelBase* panel, PanelObjectScreen* screen);
    };

    UtilityScreenPage(PanelBase* panel, PanelObjectScreen* screen);
    ~UtilityScreenPage() override;

    // ----- The front panel's calls (UtilityPageInterface). -----
    void BindToSystemObjects(Object* systemPreferences, Object* meters, Object* productRoot) override;
    void RunStartupCheck() override { ShowAutoPowerOffNotice(); }
    void ShowAutoPowerOffWarning(int minutesLeft) override { ShowAutoPowerOffCountdown(minutesLeft); }
    void HideAutoPowerOffWarning(bool fromInput) override { HideAutoPowerOffPopup(!fromInput); }
    bool TakesRotaryEncoder() const override;
    int GetScaleSelectController() const override;
    Object* FindAssignedParameter(MidiMessageSource source, const MidiMessage& message) const override;
    std::pair<int, int> GetControllerAssignment(int input) const override;
    std::vector<int> GetAssignedControllers() const override;

    // ----- The page's own. -----
    void ShowAutoPowerOffNotice();
    void ShowAutoPowerOffCountdown(int minutes);
    void HideAutoPowerOffPopup(bool force);
    void ShowSystemSetup();
    // The root's "Set List Select" := the record (the write page's new set
    // list).
    void SetCurrentSetList(std::int64_t rowId);
    int GetPerformanceModKnobCC(int knob) const;
    int GetLayerModKnobCC(int layer, int knob) const;

    void AddedToManager() override;
    bool HandleSwitch(PanelObjectInput* input, bool pressed) override;
    bool HandleAnalog(PanelObjectInput* input, float value) override;
    bool HandleRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta) override;

    MainPage* GetMainPage() const { return dynamic_cast<MainPage*>(GetPage(0)); }
    ControllersPage* GetControllersPage() const { return dynamic_cast<ControllersPage*>(GetPage(2)); }
    MidiCCAssignPage* GetMidiCCAssignPage() const { return dynamic_cast<MidiCCAssignPage*>(GetPage(3)); }
    GlobalScalePage* GetGlobalScalePage() const { return dynamic_cast<GlobalScalePage*>(GetPage(4)); }
    PreferencesPage* GetPreferencesPage() const { return CachedDynamicCast<PreferencesPage>(GetPage(5)); }
    bool IsNoticeShown() const;

private:
    // The cached number of field `field` of sub-page 3; -1 without it.
    int CachedNumber(int field) const;
};

} // namespace Quorvane::CommonPanel
