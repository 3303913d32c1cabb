#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "Parameter/Descriptors/ParameterDescriptorListener.h"
#include "Parameter/IntParameter.h"
#include "Parameter/ModulationSourceData.h"
#include "Parameter/ModulationValuePair.h"
#include "SubRate/Modulation/ModulationSourceUserList.h"

namespace ZarnProtocolMessage {
class ModulationSource;
}

namespace Quorvane {

class ModulationContext;
class ModulationSource;

// An int parameter whose value is a source id, with the source it stands
// for cached. Its descriptor is the context's all-sources descriptor
// (filter index -1) or the filtered descriptor of the index; without a
// context a process-wide descriptor that resolves ids 0..255 and 309 only.
//
// The cached source. Every change of it (and so every AttachSelector and
// DetachSelector on a source) happens on the control side with the
// object-tree write lock held: after each value change, when the context's
// sources change (UpdateSourceDescriptors), and in the lazy resolution. The
// audio side reads only the published pointer. When nothing is cached, an
// audio-side read looks the id up directly (not cached) and requests the
// lazy resolution once: through the engine context's SubrateTaskQueue
// (PostFromAudio on an audio thread: the thread's own lock-free ring,
// drained on "Edit Transaction" under the tree write lock). A resolution
// that finds nothing does not ask again until the value or the sources
// change.
//
// Recall. Reading a stored selection sets the id even when it does not
// resolve yet (its source may be read later in the same recall); such an id
// reads zeros and shows "Unused" until its source appears, and is written
// back unchanged.
//
// Threads: GetValue, GetValuePair, IsSourceAvailable, GetSourceId,
// GetCachedSource, GetOutputIndex and ResolveSource are audio side (no
// lock, no allocation, no system call); the rest is control side.
class ModulationSourceSelector : public IntParameter, public ParameterDescriptorListener {
public:
    using IntParameter::GetValue;

    // Value 0 (Off), named `name` (not copied), enabled. The context may be
    // null (SetSelectorContext later): the control side then resolves through
    // the modulation context of the selector's parents, the audio side
    // directly only the channel and process-wide ids until that resolution
    // is cached.
    ModulationSourceSelector(const char* name, ModulationContext* context, int filterIndex = -1);
    // Detaches from the cached source and leaves any user list.
    ~ModulationSourceSelector() override;

    // Another context (and so another descriptor); re-resolves.
    void SetSelectorContext(ModulationContext* context);
    ModulationContext* GetSelectorContext() const { return mContext.load(std::memory_order_acquire); }
    int GetFilterIndex() const { return mFilterIndex; }

    // ----- Audio side. -----
    int GetSourceId() const { return GetIntValue(); }
    // The selected id's output index ((id + 1) mod 4 above 311).
    int GetOutputIndex() const;
    ModulationSource* GetCachedSource() const { return mCachedSource.load(std::memory_order_acquire); }
    // The cached source; when none, requests the lazy resolution (once) and
    // answers the direct lookup at the context (null when none).
    ModulationSource* ResolveSource()
    {
        ModulationSource* cached = GetCachedSource();
        if (cached == nullptr) [[unlikely]]
            return ResolveUncached();
        return cached;
    }
    // The source's four lanes for the selected output; zeros for Off or
    // none.
    Float4 GetValue(const ModulationSourceData& data);
    ModulationValuePair GetValuePair(const ModulationSourceData& data);
    // The source's IsAvailable; false for Off or none.
    bool IsSourceAvailable(const ModulationSourceData& data);
    // Whether a lazy resolution is queued.
    bool IsLookupPending() const;

    // ----- Control side, object-tree write lock held. -----
    // Resolves the current id now and publishes the result (detaching from
    // the old source and attaching to the new one).
    void RefreshSource();
    // Drops the cached source without detaching from it or notifying (a
    // source that tracks its users and goes unlinks them this way); the id
    // stays and resolves again lazily.
    void ForgetSource();
    // Whether the descriptor accepts the current value.
    bool IsCurrentValueValid();
    // Sets the id whether or not it resolves yet (clipped to 0 .. the
    // descriptor's maximum; an id outside reads as Off), then re-resolves.
    void SetSourceId(int id, ChangeType changeType);
    ModulationSourceUserLink& GetUserLink() { return mUserLink; }

    // Stored form: `type` the storage code, `output_index` the output index.
    void WriteToMessage(ZarnProtocolMessage::ModulationSource& message);
    // id := FromStoredForm(type, output_index, offset), set without undo
    // (DIRECT) even when it does not resolve yet; an id above the context's
    // last source id reads as Off.
    void ReadFromMessage(const ZarnProtocolMessage::ModulationSource& message, int offset);

    // Value changes re-resolve (after the value is in place).
    void SetValueInternal(ParameterValue& value, ChangeType changeType) override;
    // The descriptor's sources changed.
    void ParameterDescriptorChanged(ParameterDescriptor* descriptor) override;
    void ParameterDescriptorDeleted(ParameterDescriptor* descriptor) override;

private:
    enum LookupState : int { LOOKUP_IDLE = 0, LOOKUP_PENDING = 1, LOOKUP_UNRESOLVED = 2 };

    ParameterDescriptor* ChooseDescriptor(ModulationContext* context) const;
    ModulationContext* GetResolvingContext();
    void ListenTo(ParameterDescriptor* descriptor);
    void Publish(ModulationSource* source);
    void RunPendingLookup();
    bool RequestLookup();
    ModulationSource* ResolveUncached();

    std::atomic<ModulationContext*> mContext;
    const int mFilterIndex;
    std::atomic<ModulationSource*> mCachedSource{nullptr};
    std::atomic<int> mLookupState{LOOKUP_IDLE};
    ParameterDescriptor* mListenedDescriptor = nullptr;
    // The id whose source AttachSelector was called on; -1 for none (the
    // channel and process-wide sources are never attached).
    int mAttachedId = -1;
    // Set when the context went before the selector (until a new one is
    // given): the tree above is not asked for a context any more.
    bool mContextLost = false;
    ModulationSourceUserLink mUserLink;
};

// One selector's recorded selection: its full path and its source id.
struct ModulationSourceSelection {
    std::string path;
    int sourceId = 0;
};

// Sets each recorded selector (found by its full path from `root`) to its
// own id, change type 1 (no undo record). False when any path is not found
// (the others are still set). Control side, tree write lock held.
bool RestoreModulationSourceSelections(Object& root, const std::vector<ModulationSourceSelection>& selections);
// The same with one id for every path.
bool RestoreModulationSourceSelections(Object& root, const std::vector<std::string>& paths, int sourceId);

} // namespace Quorvane
