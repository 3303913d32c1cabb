/*
 * Resolves the scale list of the preferences into a flat table, so that a pitch lookup needs no
 * search. Refresh builds the table on the calling thread and publishes it in a sub-rate
 * transaction; edits to the list show only after the next Refresh, while the switch and the
 * selection are read live. GetPitchOffset does not consult IsOn, so that is the caller's part.
 */
#include "Bank/GlobalScaleSettings.h"

#include "Bank/GlobalScaleSlot.h"
#include "Bank/Scale.h"
#include "Bank/ScaleTable.h"
#include "Engine/Context/Context.h"
#include "Engine/Preferences/SystemPreferences.h"

namespace Quorvane {

GlobalScaleSettings::GlobalScaleSettings(SystemPreferences& preferences, ScaleTable& table, Context& context)
    : mPreferences(preferences),
      mTable(table),
      mContext(context),
      mSlot(GlobalScaleSlot::Find(context)),
      mUseScale(dynamic_cast<const BoolParameter*>(preferences.FindChildByName("Use Global Scale"))),
      mSelection(dynamic_cast<const ModulatableIntParameterBase*>(preferences.FindChildByName("Scale")))
{
    Refresh();
}

GlobalScaleSettings::~GlobalScaleSettings()
{
    mContext.GetSubrateTransactionFifo().ExecuteAndWait([this] {
        // The slot is emptied only if it still points here; another settings object may have
        // replaced this one. Waiting for the transaction keeps the table alive until the sub-rate
        // side has let go.
        if (mSlot != nullptr && mSlot->Get() == this)
            mSlot->Set(nullptr);
        mEntries.store(nullptr, std::memory_order_release);
    });
}

void GlobalScaleSettings::Refresh()
{
    auto entries = std::make_unique<Entries>();
    GlobalScaleList& list = mPreferences.GetScaleListObject();
    const int count = list.GetNumChildren();
    entries->reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto* entry = dynamic_cast<GlobalScaleEntry*>(list.GetChildObject(i));
        // A placeholder keeps positions in step with the list: with an unusable entry at 1,
        // selection 2 still finds the third entry.
        if (entry == nullptr)
            entries->push_back({nullptr, 0});
        else
            entries->push_back({mTable.FindByUuid(entry->GetScaleId()), entry->GetBaseKey()});
    }
    const Entries* next = entries.get();
    mContext.GetSubrateTransactionFifo().ExecuteAndWait([this, next] {
        mEntries.store(next, std::memory_order_release);
        if (mSlot != nullptr)
            mSlot->Set(this);
    });
    // The sub-rate side no longer sees the previous set.
    mOwned = std::move(entries);
}

bool GlobalScaleSettings::IsOn() const
{
    return mUseScale != nullptr && mUseScale->IsOn();
}

std::int32_t GlobalScaleSettings::GetPitchOffset(int note) const
{
    const Entries* entries = mEntries.load(std::memory_order_acquire);
    if (entries == nullptr || mSelection == nullptr)
        return 0;
    const int index = mSelection->GetIntValue();
    // An index outside the table, such as a selection beyond a shortened list, means no offset.
    if (index < 0 || static_cast<std::size_t>(index) >= entries->size())
        return 0;
    const Entry& entry = (*entries)[static_cast<std::size_t>(index)];
    return entry.scale != nullptr ? entry.scale->GetPitchOffset(note, entry.baseKey) : 0;
}

} // namespace Quorvane
