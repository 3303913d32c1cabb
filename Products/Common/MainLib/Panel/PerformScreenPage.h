#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Products/Common/MainLib/Panel/PageFields.h"
#include "Products/Common/MainLib/Panel/PageWork.h"
#include "Products/Common/MainLib/Panel/PerformPageInterface.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectListener.h"
#include "UI/Panel/CustomValueMappingNameValueField.h"
#include "UI/Panel/DatabaseSelectNameValueField.h"
#include "UI/Panel/NoNameValueField.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"
#include "UI/Panel/PanelScreenPageGroupWithTitleBar.h"

namespace Quorvane::CommonPanel {

// The performance's name; Enter or the encoder opens the sound browser on
// the performances, whose choice goes to "|Current Performance|Select".
class PerformanceField : public AdjacentDatabasePresetNameValueField {
public:
    static constexpr int kBrowseKind = 2;
    static constexpr const char* kSelectPath = "|Current Performance|Select";
    static constexpr const char* kObjectPath = "|Current Performance|Object";

    explicit PerformanceField(PanelScreenPageFieldEdit* page);
    // The bound object's text value; empty otherwise.
    std::string GetCurrentValueText() override;
    ServerObject* GetCurrentObject() override;
    std::string GetCurrentItemPath() override { return kObjectPath; }
};

// A zone's fade range (a value alone).
class ZoneValueField : public NoNameValueField {
public:
    using NoNameValueField::NoNameValueField;
    // The field redrawn, then the page's zone graphic.
    void ObjectValueChanged(Object* object) override;
    // A played note: nothing here.
    virtual void SetFromNote(bool keyPage, int note, int velocity) {}
};

// A zone's top or bottom: a played note sets it (its key on the key page,
// its velocity on the velocity page).
class ZoneNoteValueField : public ZoneValueField {
public:
    using ZoneValueField::ZoneValueField;
    void SetFromNote(bool keyPage, int note, int velocity) override;
};

// "Trigger On": 0 "Key-On", 1 "Key-Off".
class ProgramTriggerField : public AdjacentNameValueFieldBase<CustomValueMappingNameValueField> {
public:
    template <class... Args>
    explicit ProgramTriggerField(Args&&... args) : AdjacentNameValueFieldBase(std::forward<Args>(args)...)
    {
        AddEntry(0, "Key-On");
        AddEntry(1, "Key-Off");
    }
};

// "MIDI Channel": 0 .. 15 shown as "1" .. "16"; a track's channel that is
// not set (-1, "None") is an entry too, so that showing the page does not
// rewrite it.
class MidiChannelField : public AdjacentNameValueFieldBase<CustomValueMappingNameValueField> {
public:
    static constexpr int kNoChannel = -1;

    template <class... Args>
    explicit MidiChannelField(Args&&... args) : AdjacentNameValueFieldBase(std::forward<Args>(args)...)
    {
        AddEntry(kNoChannel, "None");
        for (int channel = 0; channel < 16; ++channel)
            AddEntry(channel, std::to_string(channel + 1));
    }
};

// The Perform page (page 10, the home screen): the current performance and
// its layers in eight sub-pages: 0 the product's main sub-page, 1 the layer
// programs, 2 and 3 the velocity and key zones, 4 the product's program
// setup, 5 voice assign, 6 layer setup, 7 performance setup. The front
// panel binds it (SetupForPerformance) whenever the performance, the
// selected layer or its program changes.
//
// Threads: the panel's thread; the zone sub-pages' note entry runs in a
// task of the page's owner on "Edit Transaction", under the zone page's
// mutex.
class PerformScreenPage : public PanelScreenPageGroupWithTitleBar,
                          public PanelObjectInput::Listener,
                          public PerformPageInterface {
public:
    static constexpr int kMainSubPage = 0;
    static constexpr int kLayerProgramsSubPage = 1;
    static constexpr int kVelocityZonesSubPage = 2;
    static constexpr int kKeyZonesSubPage = 3;
    static constexpr int kProgramSetupSubPage = 4;
    static constexpr int kVoiceAssignSubPage = 5;
    static constexpr int kLayerSetupSubPage = 6;
    static constexpr int kPerformanceSetupSubPage = 7;
    static constexpr int kPerformInput = 2;
    static constexpr int kTapTempoInput = 33;
    static constexpr int kTempoField = 2;
    static constexpr int kDefaultLayerCount = 4;

    // Sub-page 0's base: the performance's name in field 0, and the patch
    // listener on the selected layer's first patch (its notices are the
    // product's).
    class MainPage : public PanelScreenPageFieldEdit, public ServerObjectListener {
    public:
        MainPage(PanelBase* panel, PanelObjectScreen* screen, int fieldCount);
        ~MainPage() override;
        virtual void SetupForPerformance(Object* performance, Object* track, int layer);
        PerformanceField& GetPerformanceField() const { return *static_cast<PerformanceField*>(GetField(0)); }
    };

    class LayerProgramsPage : public PanelScreenPageFieldEdit {
    public:
        LayerProgramsPage(PanelBase* panel, PanelObjectScreen* screen, int layerCount);
        void SetupForTracks(Object* tracks, Object* performance);
        void Draw() override;
        int GetHoldField() const { return mHoldField; }

    private:
        const int mLayerCount;
        const int mHoldField;
    };

    // Sub-pages 2 and 3: per layer a column of top, bottom, top fade and
    // bottom fade, with the zones drawn at the right.
    class ZonesPageBase : public PanelScreenPageFieldEdit {
    public:
        struct Layout {
            int firstColumnX;
            int columnStep;
            int edgeWidth;
            int fadeWidth;
            int firstLetterX;
            int valueOffset;
            int graphicHeight;
            int divisor;
            bool keyPage;
            const char* labels[4];
            const char* zoneName;
            const char* children[4];
        };

        ZonesPageBase(PanelBase* panel, PanelObjectScreen* screen, int layerCount, const Layout& layout);
        // Under the zone page's mutex: each layer's column bound to child i
        // of `tracks`, or every field unbound without it.
        void SetupForTracks(Object* tracks);
        virtual void SetupForTrack(Object* track, int firstField);
        // The note task's work: the focused field takes the note, under the
        // mutex.
        void SetFocusedFieldFromNote(int note, int velocity);
        void Draw() override;
        void DrawGrid();
        void DrawZoneGraphic();
        const Layout& GetLayout() const { return mLayout; }
        int GetLayerCount() const { return mLayerCount; }

    private:
        const Layout mLayout;
        const int mLayerCount;
        std::mutex mMutex;
    };

    class VelocityZonesPage : public ZonesPageBase {
    public:
        VelocityZonesPage(PanelBase* panel, PanelObjectScreen* screen, int layerCount);
    };

    class KeyZonesPage : public ZonesPageBase {
    public:
        KeyZonesPage(PanelBase* panel, PanelObjectScreen* screen, int layerCount);
    };

    class ProgramSetupPage : public PanelScreenPageFieldEdit {
    public:
        ProgramSetupPage(PanelBase* panel, PanelObjectScreen* screen, bool withHold);
        void SetupForProgram(Object* program);
        bool HasHold() const { return mWithHold; }

    private:
        const bool mWithHold;
    };

    class VoiceAssignPage : public PanelScreenPageFieldEdit, public ServerObjectListener {
    public:
        VoiceAssignPage(PanelBase* panel, PanelObjectScreen* screen);
        ~VoiceAssignPage() override;
        void SetupForProgram(Object* program);
        // Mode 0: the polyphonic fields; any other value: the monophonic
        // ones (also while unbound).
        virtual void UpdateModeFields();
        void ObjectValueChanged(Object* object) override { mModeWork.Run(); }
        void Draw() override;

    private:
        PageWork mModeWork;
    };

    class LayerSetupPage : public PanelScreenPageFieldEdit, public ServerObjectListener {
    public:
        static constexpr int kChannelField = 4;

        LayerSetupPage(PanelBase* panel, PanelObjectScreen* screen);
        ~LayerSetupPage() override;
        void SetupForTrack(Object* track);
        // "MIDI Channel" hidden while the layer follows the global channel.
        virtual void UpdateChannelField();
        void ObjectValueChanged(Object* object) override { mChannelWork.Run(); }

    private:
        PageWork mChannelWork;
    };

    class PerformanceSetupPage : public PanelScreenPageFieldEdit {
    public:
        PerformanceSetupPage(PanelBase* panel, PanelObjectScreen* screen);
        void SetupForPerformance(Object* performance);
    };

    PerformScreenPage(PanelBase* panel, PanelObjectScreen* screen);
    ~PerformScreenPage() override;

    // ----- PerformPageInterface. -----
    void SetupForPerformance(Object* performance, Object* track, int layer) override;
    void RebindTracksFields() override { RebindZonePages(); }
    void OpenPerformanceBrowser() override;
    // The selected layer's program field on sub-page 1.
    int GetSecondSubPageTargetField() const override;

    // ----- The page. -----
    void RebindZonePages();
    void Draw() override;
    void UnbindObjects() override { SetupForPerformance(nullptr, nullptr, 0); }
    void AddedToManager() override;
    // Zone note entry (the panel's thread): only posts a task.
    bool HandleMidi(MidiMessageSource source, const MidiMessage& message) override;
    // Perform pressed on the shown page: sub-page 0, field 0.
    void AdjustButtonTarget(PageLocation& location) override;
    void DrawTitleBar() override;
    // The layer buttons on the zone sub-pages: the same row in the pressed
    // layer's column.
    void SwitchChanged(PanelObjectInput* input, bool pressed) override;
    void InputGone(PanelObjectInput* input) override;

    // The note task's work.
    void ApplyZoneNote(int subPage, int note, int velocity);

    MainPage* GetMainPage() const { return dynamic_cast<MainPage*>(GetPage(kMainSubPage)); }
    ZonesPageBase& GetZonesPage(int subPage) const { return *static_cast<ZonesPageBase*>(GetPage(subPage)); }
    int GetLayerCount() const { return mLayerCount; }
    int GetFirstLayerInput() const { return mFirstLayerInput; }
    ServerObject& GetTaskOwner() { return mTaskOwner; }

private:
    const int mLayerCount;
    const int mFirstLayerInput;
    std::vector<PanelObjectInput*> mListenedInputs;
    ServerObject mTaskOwner{""};
    // The performance the performance-wide sub-pages were bound to, and the
    // tree's edit count then (ObjectTreeEditCount).
    Object* mBoundPerformance = nullptr;
    std::uint64_t mBoundEditCount = 0;
};

} // namespace Quorvane::CommonPanel
