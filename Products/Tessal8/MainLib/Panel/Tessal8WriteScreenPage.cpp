/*
 * Extends the common write page so that a wave sequence and its single lanes can be written
 * besides the usual types. The main sub-page offers the types that the data type table marks as
 * writable, and the delete sub-page copies its list from there. A chosen type number is turned
 * into the object to write by walking from the source layer to its wave sequence. The panel's
 * shortcut buttons set the source layer first and then select a type.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8WriteScreenPage.h"

#include "Products/Common/MainLib/DataTypes/DataTypeTable.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8FrontPanel.h"
#include "UI/Panel/PanelSectionSelectLayers.h"

namespace Quorvane::Tessal8Panel {

namespace {

// Inputs 59 to 67 are contiguous: the wave sequence button, seven lane buttons (60 to 66) and the
// lane preset button. HandleShortcutSwitch depends on this for its range check and its table
// index.
constexpr int kWaveSequenceSelect = 59;
constexpr int kFirstLaneButton = 60;
constexpr int kLanePreset = 67;
// The lane buttons' types: master, timing, sample, pitch, shape, gate, step
// sequencer (also the lane numbers of the panel's lane selection).
constexpr int kLaneTypes[7] = {7, 8, 13, 9, 10, 14, 11};

} // namespace

Tessal8WriteScreenPage::Tessal8MainPage::Tessal8MainPage(PanelBase* panel, PanelObjectScreen* screen,
                                                         Tessal8WriteScreenPage& owner)
    : MainPage(panel, screen, owner)
{
    // The field numbers are fixed: 0 type, 1 source layer, 2 name, 3 slot.
    auto* type = new CommonPanel::WriteTypeNameValueField(this, "Type", 13, 30, 70);
    const CommonProduct::DataTypeTable* table = owner.GetTypeTable();
    const int count = table != nullptr ? static_cast<int>(table->GetEntries().size()) : 0;
    for (int key = 0; key < count; ++key) {
        const CommonProduct::DataTypeEntry* entry = table->FindCategoryEntry(key);
        // Keys without an entry and entries not meant for writing are skipped, so a row in the
        // list is not the same as its key. The key is stored with each name for that reason.
        if (entry != nullptr && entry->write != 0)
            type->AddType(entry->name, key);
    }
    // The owner is attached after the list is filled, so it does not listen while the types are
    // being added.
    type->SetListener(&owner);
    SetField(0, type);
    auto* layer = new CommonPanel::LayerNameValueField(this, owner, "From", 1, 23, 30, 38);
    auto* front = dynamic_cast<CommonPanel::FrontPanel*>(panel);
    PanelSectionSelectLayers* layers = front != nullptr ? front->GetLayersSection() : nullptr;
    // Falls back to four layers, A to D, when the panel has no layers section to ask.
    const int layerCount = layers != nullptr ? layers->GetCount() : 4;
    for (int i = 0; i < layerCount; ++i)
        layer->AddString(std::string("Layer ") + static_cast<char>('A' + i));
    SetField(1, layer);
    SetField(2, new CommonPanel::StorageTextNameValueField(this, "Name", 1, 23, 30, 97));
    auto* slot = new CommonPanel::SelectStepNameValueField(this, "Slot", 1, 23, 30, 13);
    slot->SetValueFont(1);
    SetField(3, slot);
}

Tessal8WriteScreenPage::Tessal8WriteScreenPage(PanelBase* panel, PanelObjectScreen* screen)
    : WriteScreenPage(panel, screen)
{
    // Has to come before the block below, which reads the offered types back from the main page.
    SetPage(0, new Tessal8MainPage(panel, screen, *this));
    // The delete page lists every type offered for writing but the slot.
    if (DeletePage* page = GetDeletePage()) {
        if (CommonPanel::WriteTypeNameValueField* types = page->GetTypeField()) {
            if (CommonPanel::WriteTypeNameValueField* offered = GetMainPage()->GetTypeField()) {
                const std::vector<int>& keys = offered->GetKeys();
                // Names and keys are parallel lists, so one index serves both.
                for (std::size_t i = 0; i < keys.size(); ++i) {
                    if (keys[i] != kTypeSetListSlot)
                        types->AddType(offered->GetStrings()[i], keys[i]);
                }
            }
        }
    }
}

Object* Tessal8WriteScreenPage::GetObjectForWriteType(Object* sourceLayer, int type)
{
    // Types 7 to 14 live inside the wave sequence and are resolved here; all others are left to
    // the common page.
    if (type < kTypeMasterLane || type > kTypeGateLane)
        return WriteScreenPage::GetObjectForWriteType(sourceLayer, type);
    Object* wave = sourceLayer != nullptr ? sourceLayer->FindObjectByPath(kWaveSequencePath) : nullptr;
    // A layer without a wave sequence gives null for the whole range, not the common page's
    // answer.
    if (wave == nullptr)
        return nullptr;
    switch (type) {
    case 7:
        return wave->FindChildByName("Master Control");
    case 8:
        return wave->FindChildByName("Timing Lane");
    case 9:
        // The type numbers do not follow the order of the value lanes: lanes 0 to 4 are types 13,
        // 9, 10, 14 and 11. Type 13, for instance, is the sample lane at index 0.
        return wave->FindObjectByPath("Value Lanes|1");
    case 10:
        return wave->FindObjectByPath("Value Lanes|2");
    case 11:
        return wave->FindObjectByPath("Value Lanes|4");
    case kTypeWaveSequence:
        return wave;
    case 13:
        return wave->FindObjectByPath("Value Lanes|0");
    case 14:
        return wave->FindObjectByPath("Value Lanes|3");
    default:
        return nullptr;
    }
}

void Tessal8WriteScreenPage::HandleShortcutSwitch(int input)
{
    if (input < kWaveSequenceSelect || input > kLanePreset) {
        WriteScreenPage::HandleShortcutSwitch(input);
        return;
    }
    // Common to all the buttons handled here. The source layer is set before the type, so the type
    // is selected with the panel's current layer already in place.
    ClearWriteAlone();
    SetSourceLayer(CurrentLayer());
    if (input == kWaveSequenceSelect) {
        SelectWriteType(kTypeWaveSequence, 0);
        return;
    }
    if (input < kLanePreset) {
        // Button 62 is index 2 in the table and selects type 13, the sample lane.
        SelectWriteType(kLaneTypes[input - kFirstLaneButton], 0);
        return;
    }
    auto* panel = dynamic_cast<FrontPanel*>(GetPanel());
    // The preset button takes its lane from the panel's lane selection. Without a panel, or with a
    // selection outside 0 to 6, the type stays as it was although the source layer has already
    // been set.
    const int lane = panel != nullptr ? panel->GetWaveSequenceSection().GetSelected() : -1;
    if (lane >= 0 && lane < 7)
        SelectWriteType(kLaneTypes[lane], 0);
}

} // namespace Quorvane::Tessal8Panel
