#pragma once

#include <string>
#include <utility>
#include <vector>

#include "UI/Panel/PanelScreenNameValueField.h"

namespace Quorvane {

// A name-value field with a table of its own from values to texts (a value
// without a text shows as the object shows it). The encoder moves through
// the table. Binding it to an object whose value is in no entry, or that
// object taking such a value, writes the first entry's value as one
// undoable edit, queued for "Edit Transaction" (SetValueAsEditTransaction);
// a value in the table writes nothing.
class CustomValueMappingNameValueField : public PanelScreenNameValueField {
public:
    using Entry = std::pair<int, std::string>;

    CustomValueMappingNameValueField(PanelScreenPageFieldEdit* page, int font, const char* name,
                                     const PanelRect& nameRect, const PanelRect& valueRect, std::vector<Entry> entries,
                                     int coarseStep = 1, int nameAlignment = 0, int valueAlignment = 0);
    // The form AdjacentNameValueFieldBase builds: no entries yet (the page
    // appends them with AddEntry).
    CustomValueMappingNameValueField(PanelScreenPageFieldEdit* page, int font, const char* name,
                                     const PanelRect& nameRect, const PanelRect& valueRect, const char* unitText);

    void SetServerObject(ServerObject* object, bool objectGone) override;
    void ObjectValueChanged(Object* object) override;
    void ChangeValue(const EncoderDelta& delta) override;
    // `value` is a position in the table.
    std::string GetValueText(const ParameterValue& value) override;
    std::string GetCurrentValueText() override;

    void SelectIndex(int index);
    void AddEntry(int value, std::string text) { mEntries.emplace_back(value, std::move(text)); }
    int GetEntryCount() const { return static_cast<int>(mEntries.size()); }
    const Entry& GetEntry(int position) const { return mEntries[static_cast<std::size_t>(position)]; }
    void SetCoarseStep(int step) { mCoarseStep = step; }
    // The entry of the object's value; false (and the first entry's value
    // written) when there is none.
    bool SyncIndex();
    int GetCurrentIndex() const { return mCurrentIndex; }

private:
    std::vector<Entry> mEntries;
    int mCurrentIndex = 0;
    int mCoarseStep;
};

} // namespace Quorvane
