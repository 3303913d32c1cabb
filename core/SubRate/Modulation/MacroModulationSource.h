#pragma once

#include <atomic>
#include <string>

#include "Engine/Context/Float4.h"
#include "SubRate/Modulation/Descriptors/ModulationSource.h"
#include "SubRate/Modulation/ModulationSourceDataReads.h"
#include "SubRate/Modulation/ModulationSourceUserList.h"

namespace Quorvane {

// The source part of a macro: the value the macro had at its last two
// updates and the list of the selectors that cache it as their source.
//
// Threads. UpdateValue (the owner's, once per block) and GetValue run on the
// audio side; the two values are relaxed atomics. The user list and the name
// text change on the control side only, with the object-tree write lock
// held (AttachSelector and DetachSelector are called that way).
class MacroModulationSource : public ModulationSource {
public:
    MacroModulationSource();
    // Unlinks every user still in the list.
    ~MacroModulationSource() override;

    // All four lanes: the previous value when the data's per-channel flag is
    // set, else the current one. ReadValue is the same without a virtual
    // call (kind kMacro).
    Float4 GetValue(const ModulationSourceData& data, int outputIndex) const final { return ReadValue(data); }
    template <class Data>
    Float4 ReadValue(const Data& data) const
    {
        return Float4(SourceDataReads::PerChannelFlagOf(data) ? GetPreviousValue() : GetCurrentValue());
    }
    // Macros are never Off and have output 0 only.
    int GetCategory() const final { return CATEGORY_OTHER; }
    bool HasOutput(int outputIndex) const final { return outputIndex == 0; }
    // "Macro " and the name text.
    std::string GetName(int sourceId) const override;
    void AttachSelector(ModulationSourceSelector& selector) override;
    void DetachSelector(ModulationSourceSelector& selector) override;

    // Samples the macro's value for the block: previous := current, then
    // current := the new value; returns the new four lanes. Audio side.
    virtual Float4 UpdateValue(const ModulationSourceData& data) = 0;

    float GetCurrentValue() const { return mCurrent.load(std::memory_order_relaxed); }
    float GetPreviousValue() const { return mPrevious.load(std::memory_order_relaxed); }
    ModulationSourceUserList& GetUsers() { return mUsers; }
    std::size_t GetUserCount() const { return mUsers.GetCount(); }

protected:
    // previous := current; current := value.
    void StoreValue(float value);
    void SetNameText(std::string text) { mNameText = std::move(text); }
    const std::string& GetNameText() const { return mNameText; }

private:
    std::string mNameText;
    std::atomic<float> mCurrent{0.0f};
    std::atomic<float> mPrevious{0.0f};
    ModulationSourceUserList mUsers;
};

} // namespace Quorvane
