#pragma once

#include <string>

#include "Products/Common/MainLib/Panel/ModulatorPagesInterfaces.h"
#include "Products/Common/MainLib/Panel/PageFields.h"
#include "Products/Common/MainLib/Panel/PageWork.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectListener.h"
#include "UI/Panel/CustomValueMappingListBoxField.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"
#include "UI/Panel/PanelScreenPageGroupWithTitleBar.h"

namespace Quorvane::CommonPanel {

class KeyTrackSubPage;

// The selected layer's filter (page 11): sub-page 0 the type, cutoff,
// resonance and the type's own parameters; 1 the multi filter's modes and
// manual mix (enabled for the multi filter only); 2 the cutoff's built-in
// modulation amounts; 3 the filter key-track curve. The filter section
// binds it (SetFilter).
class FilterScreenPage : public PanelScreenPageGroupWithTitleBar, public FilterPageInterface {
public:
    static constexpr int kMainSubPage = 0;
    static constexpr int kMultiFilterSubPage = 1;
    static constexpr int kModSubPage = 2;
    static constexpr int kKeyTrackSubPage = 3;
    static constexpr int kMultiFilterType = 15;
    static constexpr int kManualMode = 21;
    static constexpr int kTypeInput = 18;
    static constexpr int kCutoffInput = 19;
    static constexpr int kResonanceInput = 20;
    static constexpr int kIntensityInput = 21;

    // The filter model: the listed types in list order ("Dravnik" first);
    // the others (0 .. 2 and 7) have no entry.
    class FilterTypeNameValueField : public CustomValueMappingListBoxField {
    public:
        explicit FilterTypeNameValueField(PanelScreenPageFieldEdit* page);
    };

    // The cutoff as its note number and frequency: "+60.00 (261.63 Hz)".
    class FilterFrequencyField : public NameValueField {
    public:
        using NameValueField::NameValueField;
        std::string GetValueText(const ParameterValue& value) override;
        // The text of note number `n` (the storage value).
        static std::string FormatNoteNumber(float n);
    };

    class MainPage : public PanelScreenPageFieldEdit {
    public:
        static constexpr int kFieldCount = 10;
        enum Field {
            kType = 0, kCrossfade = 1, kCutoff = 2, kResonance = 3, kBass = 4, kTrim = 5, kOut = 6,
            kResonanceType = 7, kGain = 8, kPreset = 9,
        };
        MainPage(PanelBase* panel, PanelObjectScreen* screen);
        // Fields 0, 2, 5 and 6 bound, then the type's own; all unbound for
        // null.
        void Bind(Object* filter);
        // The type's own fields (any value but an integer counts as none).
        void BindTypeFields(Object* filter);
    };

    class MultiFilterPage : public PanelScreenPageFieldEdit {
    public:
        static constexpr int kFieldCount = 10;

        // Watches "Mode 1" or "Mode 2".
        class ModeChangeListener : public ServerObjectListener {
        public:
            explicit ModeChangeListener(MultiFilterPage& page) : mPage(page) {}
            void ObjectValueChanged(Object* object) override { mPage.mModeWork.Run(); }

        private:
            MultiFilterPage& mPage;
        };

        MultiFilterPage(PanelBase* panel, PanelObjectScreen* screen);
        ~MultiFilterPage() override;
        void Bind(Object* model);
        void Unbind();
        // Manual fields visible while their mode is the manual one.
        void UpdateManualFields();

    private:
        friend class ModeChangeListener;
        ModeChangeListener mMode1Listener{*this};
        ModeChangeListener mMode2Listener{*this};
        PageWork mModeWork;
    };

    class ModPage : public PanelScreenPageFieldEdit {
    public:
        static constexpr int kFieldCount = 4;
        static constexpr int kVelocityField = 2;

        // Watches the envelope amount's modulation list: "Vel->Env" follows
        // its first entry.
        class IntensityModListener : public ServerObjectListener {
        public:
            explicit IntensityModListener(ModPage& page) : mPage(page) {}
            void ChildAdded(Object* parent, int index, int count) override { mPage.mListWork.Run(); }
            void ChildRemoved(Object* parent, int index, int count) override { mPage.mListWork.Run(); }
            void ChildRearranged(Object* parent, const std::vector<int>& positions) override { mPage.mListWork.Run(); }

        private:
            ModPage& mPage;
        };

        ModPage(PanelBase* panel, PanelObjectScreen* screen);
        ~ModPage() override;
        // The filter's model (its "Object") or null.
        void Bind(Object* model);
        IntensityModListener& GetIntensityListener() { return mIntensityListener; }

    private:
        void Rebind();

        IntensityModListener mIntensityListener{*this};
        PageWork mListWork;
    };

    FilterScreenPage(PanelBase* panel, PanelObjectScreen* screen);

    void AddedToManager() override;
    // FilterPageInterface: the filter slot and the key-track content. The
    // type field follows at once (it corrects a type its list leaves out,
    // when bound and whenever the type changes); while the page is not
    // shown, the rest waits until the page is needed.
    void SetFilter(Object* filter, Object* keyTrack) override;
    // Note learn on the key-track sub-page (see AmpScreenPage).
    bool HandleMidi(MidiMessageSource source, const MidiMessage& message) override;

    MainPage& GetMainPage() const;
    MultiFilterPage& GetMultiFilterPage() const;
    ModPage& GetModPage() const;
    KeyTrackSubPage& GetKeyTrackPage() const;
    ServerObject& GetTaskOwner() { return mTaskOwner; }

private:
    void BindFilter(Object* filter, Object* keyTrack);

    ServerObject mTaskOwner{""};
};

} // namespace Quorvane::CommonPanel
