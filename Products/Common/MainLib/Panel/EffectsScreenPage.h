#pragma once

#include <string>

#include "Products/Common/MainLib/Panel/ModulatorPagesInterfaces.h"
#include "Products/Common/MainLib/Panel/PageFields.h"
#include "UI/Panel/DatabaseSelectNameValueField.h"
#include "UI/Panel/LocalListBoxField.h"
#include "UI/Panel/PanelScreenPageFieldEdit.h"
#include "UI/Panel/PanelScreenPageGroupWithTitleBar.h"

namespace Quorvane::CommonPanel {

class PerformanceEqPage;

// One of the selected layer's four effects (page 16): slots 0 to 2 the
// layer's pre-effect, modulation effect and delay, slot 3 the master
// reverb. Sub-page 0 (the product's) holds the type, preset, wet/dry and
// levels; 1 the type, preset and the three edit values the effect's knobs
// control; 2 the performance's master equalizer, offered with the master
// reverb only. Choosing a type loads that type's preset from the sound
// database into the slot (the given default preset, else the first preset
// of the type by name); choosing a preset opens the sound browser.
class EffectsScreenPage : public PanelScreenPageGroupWithTitleBar, public EffectsPageInterface {
public:
    static constexpr int kMainSubPage = 0;
    static constexpr int kEditSubPage = 1;
    static constexpr int kEqSubPage = 2;
    static constexpr int kMasterReverbSlot = 3;
    static constexpr int kEffectTypeIndex = 4;
    static constexpr int kEffectDataType = 12;
    static constexpr int kTypeField = 0;
    static constexpr int kPresetField = 1;

    class EffectPageBase;

    // The types the product allows in a slot, by their shown names.
    class EffectTypeField : public LocalListBoxField {
    public:
        EffectTypeField(EffectsScreenPage& effects, EffectPageBase* page);
        // The slot's list; the selection becomes the last entry whose name
        // without " (All)" is `currentTypeName` (kept when none is).
        void SetSlotTypes(int slotIndex, const std::string& currentTypeName);
        // Selects the entry of that text (entry 0 when none), not as a
        // choice.
        void SelectType(const std::string& name);
        // A choice of the user: ChangeEffectType.
        void ValueChanged() override;
        const std::string& GetSelectedText() const;
        int GetSlotIndex() const { return mSlotIndex; }

    private:
        EffectsScreenPage& mEffects;
        int mSlotIndex = 0;
        // The slot whose row the list holds (none yet: -2; -1 and other
        // indexes without a row list nothing).
        int mListedSlot = -2;
        bool mSetting = false;
    };

    // The effect's preset: opens the sound browser on the effect presets of
    // the shown type; a loaded preset resets the slot's three edit values.
    class PresetField : public AdjacentDatabasePresetNameValueField {
    public:
        PresetField(EffectsScreenPage& effects, EffectPageBase* page);
        void SetUpSearchCondition(ZarnProtocolMessage::SoundDatabase::SearchCondition& condition) override;
        // The browser's delegate (panel's thread, tree lock held).
        void DatabaseRecordLoaded() override;
        void SetSlotIndex(int slot) { mSlotIndex = slot; }
        int GetSlotIndex() const { return mSlotIndex; }

    private:
        EffectsScreenPage& mEffects;
        int mSlotIndex = 0;
    };

    // Fields 0 (type) and 1 (preset) of the main and edit sub-pages.
    class EffectPageBase : public PanelScreenPageFieldEdit {
    public:
        EffectPageBase(EffectsScreenPage& effects, PanelBase* panel, PanelObjectScreen* screen, int fieldCount);
        void SetEffectSlot(Object* effect, int slotIndex);
        void RefreshTypeList(Object* effect, int slotIndex);
        EffectTypeField& GetTypeField() const { return *static_cast<EffectTypeField*>(GetField(kTypeField)); }
        PresetField& GetPresetField() const { return *static_cast<PresetField*>(GetField(kPresetField)); }

    protected:
        EffectsScreenPage& mEffects;
    };

    // Sub-page 0: wet/dry and the levels the effect has.
    class MainPage : public EffectPageBase {
    public:
        MainPage(EffectsScreenPage& effects, PanelBase* panel, PanelObjectScreen* screen, int fieldCount);
        void SetEffect(Object* effect, int slotIndex);
    };

    // Sub-page 1: the three edit values, named by the effect's labels.
    class EditPage : public EffectPageBase {
    public:
        // An edit value; its name follows the effect.
        class EditField : public NameValueField {
        public:
            using NameValueField::NameValueField;
            void SetFieldName(const std::string& name);
        };

        EditPage(EffectsScreenPage& effects, PanelBase* panel, PanelObjectScreen* screen);
        void SetEffect(Object* effect, Object* macro0, Object* macro1, Object* macro2, int slotIndex);
        void Draw() override;
    };

    // `eqPath`: the master equalizer below the current performance.
    EffectsScreenPage(PanelBase* panel, PanelObjectScreen* screen, std::string eqPath);

    void AddedToManager() override;
    // EffectsPageInterface. A page not shown binds when it is next needed.
    void SetEffect(Object* effect, Object* macro0, Object* macro1, Object* macro2, int slotIndex) override;
    void EffectTypeChanged(Object* effect, int slotIndex) override;
    // Loads the type's preset into the shown effect (see the class comment);
    // nothing for the type shown already or without an effect.
    void ChangeEffectType(const std::string& name, const std::string& presetUuidText);

    // The title of sub-page `subPage` (0 or 1) for a slot.
    std::string MakeTitle(int subPage, int slotIndex) const;
    const std::string& GetTypeName() const { return mTypeName; }
    int GetSlotIndex() const { return mSlotIndex; }
    const std::string& GetEqPath() const { return mEqPath; }
    MainPage* GetMainPage() const;
    EditPage& GetEditPage() const;
    PerformanceEqPage& GetEqPage() const;
    // The display name of the effect's algorithm ("" for none).
    std::string GetAlgorithmName(Object* effect) const;

private:
    void BindEffect(Object* effect, Object* macro0, Object* macro1, Object* macro2, int slotIndex);

    std::string mTypeName;
    int mSlotIndex = 0;
    const std::string mEqPath;
};

} // namespace Quorvane::CommonPanel
