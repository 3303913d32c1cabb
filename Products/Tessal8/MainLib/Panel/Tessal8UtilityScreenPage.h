#pragma once

#include <memory>

#include "Products/Common/MainLib/Panel/UtilityScreenPage.h"
#include "UI/Panel/PanelThread.h"

namespace Quorvane::Tessal8Panel {

// The tessaloom's Utility page: the common page with its MIDI CC assignment
// (sub-page 3) and its "About" lines (sub-page 7).
class Tessal8UtilityScreenPage : public CommonPanel::UtilityScreenPage {
public:
    // "MIDI CC Assign": the controller numbers of the scale selection, the
    // eight performance mod knobs and the eight mod knobs of each layer, five
    // rows to a screen. Both directions: an incoming control change moves
    // the knob it is assigned to (or selects the scale), and a mod knob sends
    // its assigned control change.
    class Tessal8MidiCCAssignPage : public CommonPanel::UtilityScreenPage::MidiCCAssignPage {
    public:
        static constexpr int kFieldCount = 41;
        static constexpr int kRowsPerScreen = 5;
        static constexpr int kLayers = 4;
        static constexpr int kKnobs = 8;
        static constexpr int kFirstKnobInput = 83;

        Tessal8MidiCCAssignPage(PanelBase* panel, PanelObjectScreen* screen);
        ~Tessal8MidiCCAssignPage() override;

        void BindMidiCCAssignments(Object* root) override;
        Object* FindModKnobForMidiCC(MidiMessageSource source, const MidiMessage& message) override;
        std::pair<int, int> GetMidiCCForInput(int input) override;
        int GetScaleSelectCC() override { return Cached(0); }
        std::vector<int> GetAssignedControllers() override;

        int Cached(int field) const;
        // The performance whose knobs incoming control changes move: the
        // front panel's current one unless set (tests).
        Object* GetCurrentPerformance() const;
        void SetPerformanceObject(Object* performance) { mPerformance = performance; }
        // The field name of field `field` ("Perf Gate", "Lyr A Master Mod").
        static std::string FieldName(int field);

    private:
        std::unique_ptr<PanelThread::Signal> mPublishSignal;
        Object* mPerformance = nullptr;
        // The fields made here, for Cached to read without a cast while
        // each is still the page's field.
        CommonPanel::MidiCCSelectNameValueField* mMadeFields[kFieldCount] = {};
    };

    // "About": the version and the credit lines.
    class Tessal8AboutPage : public CommonPanel::UtilityScreenPage::AboutPage {
    public:
        using AboutPage::AboutPage;
        void Draw() override;
        static const char* const kCredits[4];
    };

    Tessal8UtilityScreenPage(PanelBase* panel, PanelObjectScreen* screen);
};

} // namespace Quorvane::Tessal8Panel
