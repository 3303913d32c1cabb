#pragma once

#include <string>

#include "Products/Common/MainLib/Panel/CategoryValueSourceSelectScreenPageBase.h"
#include "Products/Common/MainLib/Panel/ModScreenPage.h"
#include "Storage/ServerObjectListener.h"
#include "UI/Panel/CustomValueMappingListBoxField.h"
#include "UI/Panel/LocalStringListNameValueField.h"
#include "UI/Panel/MappedValueFields.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"

namespace Quorvane::CommonPanel {

// The Show field of the list-info page: the quick-filter page's current
// entry; the encoder, or Enter without Shift, opens that page, and a
// changed choice there rebuilds the modulation list.
class ModQuickFilterSelectField final : public AdjacentNameValueFieldBase<LocalStringListNameValueField>,
                                        public CategoryValueSourceSelectScreenPageBase::Listener {
public:
    ModQuickFilterSelectField(PanelScreenPageFieldEdit* page, ModScreenPage& modPage);
    ~ModQuickFilterSelectField() override;

    std::string GetCurrentValueText() override;
    void ChangeValue(const EncoderDelta& delta) override { OpenShowPage(); }
    bool EnterPressed() override;
    void OpenShowPage();
    void SelectionChanged() override {}
    void Closed(bool changed) override;
    void SelectorDestroyed(CategoryValueSourceSelectScreenPageBase* page) override;

private:
    ModScreenPage& mModPage;
    // The quick-filter page listened to (null once it is gone).
    CategoryValueSourceSelectScreenPageBase* mShowPage = nullptr;
};

// Sub-page 1: the Show setting and the list's shortcuts.
class ModScreenPage::ListInfoPage final : public PanelScreenPageFieldEdit {
public:
    explicit ListInfoPage(ModScreenPage& group);
    void Draw() override;
    ModQuickFilterSelectField* GetShowField() const;
};

// The processor type as a list: 1 "Gate", 2 "Offset", 7 "Quantize", 3
// "Scale", 4 "Curve", 5 "Smooth", 6 "Sum", and 0 "Off" last (a processor
// that is off shows so, and binding never rewrites it).
class ModProcessorTypeField final : public CustomValueMappingListBoxField {
public:
    ModProcessorTypeField(PanelScreenPageFieldEdit* page, const char* name, int nameX, int y, int valueX, int valueWidth);
};

// A gate's output below or above the threshold: 1 "Source", 0 "FixedVal".
class GateOutputModeField final : public AdjacentMappedValueField {
public:
    GateOutputModeField(PanelScreenPageFieldEdit* page, const char* name, int nameX, int y, int valueX, int valueWidth);
};

// Sub-pages 2 and 3: one modulation processor of the voice: the fields of
// the processor's type (and, for a gate, of its output modes), following
// type changes and processors added or removed.
class ModScreenPage::ModProcessorPage final : public PanelScreenPageFieldEdit {
public:
    static constexpr int kFieldCount = 23;

    class GateThresholdModeListener final : public ServerObjectListener {
    public:
        explicit GateThresholdModeListener(ModProcessorPage& page) : mPage(page) {}
        void ObjectValueChanged(Object* object) override { mPage.UpdateProcessorFields(); }

    private:
        ModProcessorPage& mPage;
    };
    class DynamicModProcessorListener final : public ServerObjectListener {
    public:
        explicit DynamicModProcessorListener(ModProcessorPage& page) : mPage(page) {}
        void ChildChanged(Object* parent, int index, Object* child) override { mPage.ProcessorTypeChanged(); }

    private:
        ModProcessorPage& mPage;
    };
    class ProcessorsListListener final : public ServerObjectListener {
    public:
        explicit ProcessorsListListener(ModProcessorPage& page) : mPage(page) {}
        void ChildAdded(Object* parent, int index, int count) override { mPage.ProcessorsChanged(); }
        void ChildRemoved(Object* parent, int index, int count) override { mPage.ProcessorsChanged(); }

    private:
        ModProcessorPage& mPage;
    };

    explicit ModProcessorPage(ModScreenPage& group);
    ~ModProcessorPage() override;

    void Draw() override;
    // The modulator's content ("Source", "Processors") or none, and the
    // title after the layer letter.
    void Bind(Object* modulator, const std::string& title);
    void ProcessorsChanged();
    void ProcessorTypeChanged();
    void UpdateProcessorFields();

    GateThresholdModeListener& GetBelowModeListener() { return mBelowMode; }
    GateThresholdModeListener& GetAboveModeListener() { return mAboveMode; }
    DynamicModProcessorListener& GetProcessorListener() { return mProcessor; }
    ProcessorsListListener& GetProcessorsListener() { return mProcessors; }

private:
    ModScreenPage& mGroup;
    GateThresholdModeListener mBelowMode{*this};
    GateThresholdModeListener mAboveMode{*this};
    DynamicModProcessorListener mProcessor{*this};
    ProcessorsListListener mProcessors{*this};
};

} // namespace Quorvane::CommonPanel
