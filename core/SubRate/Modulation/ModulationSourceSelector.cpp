/*
 * Holds a source id as a parameter together with a cached pointer to the source it stands for, and
 * serves audio-side reads through that pointer. Value changes, new contexts, descriptor change
 * notices and queued lookups all lead to RefreshSource, which looks the id up, moves the
 * attachment and publishes the pointer. A read that finds no pointer does its own lookup and
 * queues a refresh, with mLookupState preventing repeated requests. mAttachedId records whether a
 * DetachSelector call is owed. The pointer is cleared before the old source is detached and set
 * only after the new one is attached.
 */
#include "SubRate/Modulation/ModulationSourceSelector.h"

#include "Engine/Context/Context.h"
#include "Engine/Context/SubrateTaskQueue.h"
#include "Storage/ObjectTreeEditCount.h"
#include "SubRate/Modulation/Descriptors/ModulationSource.h"
#include "SubRate/Modulation/ModulationContext.h"
#include "SubRate/Modulation/ModulationSource.pb.h"
#include "SubRate/Modulation/ModulationSourceId.h"
#include "SubRate/Modulation/ProcessWideModulationSources.h"

namespace Quorvane {

namespace {

// Sources that never track their users: the channel set and the
// process-wide singletons. Selectors neither attach to them nor detach
// from them (so a selector that outlives the shutdown registry's deletion
// of the singletons never calls into a deleted one).
bool IsUntrackedId(int id)
{
    namespace Id = ModulationSourceId;
    // For these ids mAttachedId stays -1, and that is what keeps DetachSelector from being called
    // on their sources.
    return (id >= 0 && id <= Id::kLastChannel) || id == Id::kPolyLegato || id == Id::kPatchVoiceCount ||
           (id >= Id::kFirstPerformanceVectorEG && id <= Id::kLastPerformanceGryzePhysics);
}

// The context of selectors built without one: it resolves the channel and
// process-wide ids only. Never deleted (selectors may outlive any owner).
ModulationContext& ContextOfUnplacedSelectors()
{
    static ModulationContext* context = new ModulationContext(nullptr, "Modulation Source", "Modulation Target");
    return *context;
}

} // namespace

ModulationSourceSelector::ModulationSourceSelector(const char* name, ModulationContext* context, int filterIndex)
    : IntParameter(name), mContext(context), mFilterIndex(filterIndex)
{
    mUserLink.selector = this;
    ParameterDescriptor* descriptor = ChooseDescriptor(context);
    Initialize(name, descriptor, ParameterValue(std::int32_t{0}), 1);
    ListenTo(descriptor);
    // Value 0 gets its source at once, so the first read of a new selector queues no lookup.
    Publish(&ModulationSourceOff::GetInstance());
}

ModulationSourceSelector::~ModulationSourceSelector()
{
    ModulationSource* old = GetCachedSource();
    Publish(nullptr);
    if (old != nullptr && mAttachedId >= 0)
        old->DetachSelector(*this);
    ModulationSourceUserList::Unlink(mUserLink);
    ListenTo(nullptr);
}

ParameterDescriptor* ModulationSourceSelector::ChooseDescriptor(ModulationContext* context) const
{
    return (context != nullptr ? *context : ContextOfUnplacedSelectors()).GetSelectorDescriptor(mFilterIndex);
}

ModulationContext* ModulationSourceSelector::GetResolvingContext()
{
    if (ModulationContext* context = GetSelectorContext())
        return context;
    return mContextLost ? nullptr : GetModulationContext();
}

void ModulationSourceSelector::ListenTo(ParameterDescriptor* descriptor)
{
    if (mListenedDescriptor == descriptor)
        return;
    if (mListenedDescriptor != nullptr)
        mListenedDescriptor->RemoveListener(this);
    mListenedDescriptor = descriptor;
    if (descriptor != nullptr)
        descriptor->AddListener(this);
}

void ModulationSourceSelector::Publish(ModulationSource* source)
{
    // The release store pairs with the acquire load in GetCachedSource: a reader that sees the
    // pointer also sees what was written to the source before it was published.
    mCachedSource.store(source, std::memory_order_release);
    ObjectTreeEditCount::Advance();
}

void ModulationSourceSelector::SetSelectorContext(ModulationContext* context)
{
    // The flag and the context have to be set before RefreshSource, which reads both through
    // GetResolvingContext. With a null context the parents are asked again, even after an earlier
    // loss.
    mContextLost = false;
    mContext.store(context, std::memory_order_release);
    ParameterDescriptor* descriptor = ChooseDescriptor(context);
    ListenTo(descriptor);
    if (descriptor != GetParameterDescriptor())
        SetParameterDescriptor(descriptor);
    RefreshSource();
}

int ModulationSourceSelector::GetOutputIndex() const
{
    return ModulationSourceId::OutputIndexOf(GetSourceId());
}

ModulationSource* ModulationSourceSelector::ResolveUncached()
{
    RequestLookup();
    // This asks the selector's own context, not its parents, so without one a modulator id gives
    // null until the queued lookup has filled the cache.
    return GetModulationSource(GetSelectorContext(), GetSourceId());
}

bool ModulationSourceSelector::RequestLookup()
{
    int expected = LOOKUP_IDLE;
    // Only the step from idle to pending posts a task. Pending means a request is under way and
    // unresolved means the last lookup found nothing, so repeated reads do not fill the queue.
    if (!mLookupState.compare_exchange_strong(expected, LOOKUP_PENDING, std::memory_order_acq_rel))
        return false;
    ModulationSourceSelector* self = this;
    const bool posted =
        GetContext().GetSubrateTaskQueue().PostFromAudio(GetID(), [self] { self->RunPendingLookup(); });
    // After a refused post the next read may try again; left at pending, it would not ask.
    if (!posted)
        mLookupState.store(LOOKUP_IDLE, std::memory_order_release);
    return posted;
}

void ModulationSourceSelector::RunPendingLookup()
{
    // The cache may have been filled between the request and this call; then only the state needs
    // resetting.
    if (GetCachedSource() == nullptr)
        RefreshSource();
    else
        mLookupState.store(LOOKUP_IDLE, std::memory_order_release);
}

bool ModulationSourceSelector::IsLookupPending() const
{
    return mLookupState.load(std::memory_order_acquire) == LOOKUP_PENDING;
}

Float4 ModulationSourceSelector::GetValue(const ModulationSourceData& data)
{
    // The id is read once, so the Off test and the output index belong to the same id: 313 asks
    // for output 2.
    const int id = GetSourceId();
    if (id == ModulationSourceId::kOff)
        return Float4();
    const ModulationSource* source = ResolveSource();
    return source != nullptr ? source->GetValue(data, ModulationSourceId::OutputIndexOf(id)) : Float4();
}

ModulationValuePair ModulationSourceSelector::GetValuePair(const ModulationSourceData& data)
{
    const int id = GetSourceId();
    if (id == ModulationSourceId::kOff)
        return {};
    const ModulationSource* source = ResolveSource();
    return source != nullptr ? source->GetValuePair(data, ModulationSourceId::OutputIndexOf(id))
                             : ModulationValuePair{};
}

bool ModulationSourceSelector::IsSourceAvailable(const ModulationSourceData& data)
{
    if (GetSourceId() == ModulationSourceId::kOff)
        return false;
    const ModulationSource* source = ResolveSource();
    return source != nullptr && source->IsAvailable(data);
}

void ModulationSourceSelector::RefreshSource()
{
    const int id = GetIntValue();
    ModulationSource* found = id == ModulationSourceId::kOff ? &ModulationSourceOff::GetInstance()
                                                             : GetModulationSource(GetResolvingContext(), id);
    ModulationSource* old = GetCachedSource();
    // The id counts as well as the pointer, because the outputs of one slot, such as 311 and 312,
    // share a source: the pointer stays the same, but the attachment has to be renewed under the
    // new id. Untracked ids expect -1.
    if (found != old || mAttachedId != (IsUntrackedId(id) ? -1 : id)) {
        Publish(nullptr);
        if (old != nullptr && mAttachedId >= 0)
            old->DetachSelector(*this);
        mAttachedId = -1;
        if (found != nullptr && !IsUntrackedId(id)) {
            found->AttachSelector(*this);
            mAttachedId = id;
        }
        Publish(found);
    }
    // Unresolved blocks RequestLookup, so a missing source is not searched for again until
    // something like a value change or a descriptor notice calls for it.
    mLookupState.store(found != nullptr ? LOOKUP_IDLE : LOOKUP_UNRESOLVED, std::memory_order_release);
}

// With mAttachedId at -1, no later call reaches DetachSelector on the source that is going, and
// the idle state lets the next read queue a lookup.
void ModulationSourceSelector::ForgetSource()
{
    Publish(nullptr);
    mAttachedId = -1;
    mLookupState.store(LOOKUP_IDLE, std::memory_order_release);
}

bool ModulationSourceSelector::IsCurrentValueValid()
{
    return GetParameterDescriptor()->IsValidValue(GetValue());
}

void ModulationSourceSelector::SetSourceId(int id, ChangeType changeType)
{
    // An id outside the range becomes 0, not the nearest valid id: with a maximum of 958, 1000
    // gives Off.
    if (id < 0 || id > GetParameterDescriptor()->GetMaximumInt())
        id = ModulationSourceId::kOff;
    // An unchanged id skips SetValueInternal, and changeType with it, but is looked up again in
    // case its source has appeared since.
    if (id == GetIntValue()) {
        RefreshSource();
        return;
    }
    ParameterValue value(static_cast<std::int32_t>(id));
    SetValueInternal(value, changeType);
}

// The pending state set first also keeps reads during the change from queueing a lookup;
// RefreshSource replaces it at the end.
void ModulationSourceSelector::SetValueInternal(ParameterValue& value, ChangeType changeType)
{
    // The audio side sees no source while the id changes (it looks the id up
    // directly meanwhile), so it never pairs the new id with the old source.
    mLookupState.store(LOOKUP_PENDING, std::memory_order_release);
    ModulationSource* old = GetCachedSource();
    Publish(nullptr);
    if (old != nullptr && mAttachedId >= 0)
        old->DetachSelector(*this);
    mAttachedId = -1;
    // RefreshSource takes the id from GetIntValue, so the new value has to be in place before it
    // runs.
    IntParameter::SetValueInternal(value, changeType);
    RefreshSource();
    // The id changed even when the source stays unresolved.
    ObjectTreeEditCount::Advance();
}

void ModulationSourceSelector::ParameterDescriptorChanged(ParameterDescriptor*)
{
    // The id stays as it is; this is how an unresolved selection picks up a source added later.
    RefreshSource();
}

void ModulationSourceSelector::ParameterDescriptorDeleted(ParameterDescriptor* descriptor)
{
    if (descriptor != mListenedDescriptor)
        return;
    // The context goes, and with it, maybe, the source and the owners above:
    // neither is asked again; only the channel and process-wide ids resolve.
    mListenedDescriptor = nullptr;
    mContextLost = true;
    mContext.store(nullptr, std::memory_order_release);
    Publish(nullptr);
    mAttachedId = -1;
    ParameterDescriptor* replacement = ChooseDescriptor(nullptr);
    // mListenedDescriptor is already null here, so ListenTo only registers with the replacement
    // and does not call RemoveListener on the descriptor being destroyed.
    ListenTo(replacement);
    SetParameterDescriptor(replacement);
}

// The id is written whether or not it resolves. Id 317 becomes type 1001 with output index 2,
// which ReadFromMessage joins to 317 again.
void ModulationSourceSelector::WriteToMessage(ZarnProtocolMessage::ModulationSource& message)
{
    const ParameterValue value = GetValue();
    const int id = value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
    message.set_type(GetParameterDescriptor()->ConvertValueToStorage(value).GetAsInt());
    message.set_output_index(ModulationSourceId::OutputIndexOf(id));
}

void ModulationSourceSelector::ReadFromMessage(const ZarnProtocolMessage::ModulationSource& message, int offset)
{
    // The offset counts only when the stored output index is 0: type 1001 with offset 3 then gives
    // id 318.
    SetSourceId(ModulationSourceId::FromStoredForm(message.type(), message.output_index(), offset), DIRECT);
}

bool RestoreModulationSourceSelections(Object& root, const std::vector<ModulationSourceSelection>& selections)
{
    bool allFound = true;
    for (const ModulationSourceSelection& selection : selections) {
        // The cast gives null for an object of another type too, so a path leading to something
        // other than a selector also counts as not found.
        auto* selector = dynamic_cast<ModulationSourceSelector*>(root.FindObjectByPath(selection.path.c_str()));
        if (selector == nullptr) {
            allFound = false;
            continue;
        }
        selector->SetSourceId(selection.sourceId, Object::UNDO_REDO);
    }
    return allFound;
}

// Gives each path the same id and hands over to the overload above; an empty list returns true.
bool RestoreModulationSourceSelections(Object& root, const std::vector<std::string>& paths, int sourceId)
{
    std::vector<ModulationSourceSelection> selections;
    selections.reserve(paths.size());
    for (const std::string& path : paths)
        selections.push_back({path, sourceId});
    return RestoreModulationSourceSelections(root, selections);
}

} // namespace Quorvane
