/*
 * Holds the filter model of a patch and connects its control side to the sub-rate code that runs
 * it for voices. On a type change DetachObject withdraws the old model from the sub-rate side and
 * AttachObject publishes the new one through two atomics. The sub-rate methods load that model and
 * compare its type with the one in the vector's record. StartVoiceLane and UpdateSubRateLanes
 * first let SyncAudioRateRecord rebuild a record that no longer fits, while the other two refuse
 * such a record and answer false.
 */
#include "SubRate/Components/Filter/DynamicFilter.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "Engine/Context/Context.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Components/Filter/FilterModelFactory.h"

namespace Quorvane {

namespace {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// The field of `filter_type` that stores `type`; null for the bypass and
// any type outside the list.
const google::protobuf::FieldDescriptor* MemberOfType(std::int32_t type)
{
    // The range test also protects the table index. FindFieldByNumber answers null for a number
    // the message does not have, so callers need only the one null check.
    if (type <= 0 || type >= kFilterTypeCount)
        return nullptr;
    return ZarnProtocolMessage::Filter::descriptor()->FindFieldByNumber(kFilterTypeStoredNumbers[type]);
}

} // namespace

DynamicFilter::DynamicFilter(const char* name) : TypedStorableObjectBase(name)
{
    auto& shared = const_cast<SharedValueDescriptors&>(GetSharedValueDescriptors());
    AddParameter(&mEnable, "Enable", &shared.boolNonModulatable, Int(1));
    Initialize(&GetFilterDescriptors().filterType, Int(0));
}

DynamicFilter::~DynamicFilter() = default;

FilterBase* DynamicFilter::CreateObject(int type)
{
    return CreateFilterModel(type, GetModulationContext());
}

void DynamicFilter::DetachObject(FilterBase* oldObject)
{
    // The sub-rate side lets go of the old model before it is deleted.
    GetContext().GetSubrateTransactionFifo().ExecuteAndWait(
        [this] { mAudioModel.store(nullptr, std::memory_order_release); });
}

void DynamicFilter::AttachObject(FilterBase* newObject)
{
    // The type goes first: a reader that loads the new model with acquire is then sure to see its
    // type as well. Sub-rate methods accordingly load the model before the type.
    mAudioType.store(static_cast<std::int32_t>(GetType()), std::memory_order_release);
    mAudioModel.store(newObject, std::memory_order_release);
}

// ----- Stored form -----

void DynamicFilter::WriteToMessage(ZarnProtocolMessage::Filter& message)
{
    mEnable.StoreValue(*message.mutable_enable());
    // Clearing first leaves no member set for the bypass, which returns below without choosing
    // one.
    message.clear_filter_type();
    FilterBase* model = GetObject();
    const google::protobuf::FieldDescriptor* member = MemberOfType(static_cast<std::int32_t>(GetType()));
    if (model == nullptr || member == nullptr)
        return;
    // MutableMessage makes this member the one set in the oneof, so the type is stored even when
    // the model writes no field into it.
    model->WriteModelMessage(*message.GetReflection()->MutableMessage(&message, member));
}

void DynamicFilter::ReadFromMessage(const ZarnProtocolMessage::Filter& message)
{
    // The type must be set before GetObject and GetType are called below, because setting it can
    // replace the model. With no member set the case number is 0.
    GetTypeParameter().SetValueFromStorage(Int(static_cast<int>(message.filter_type_case())));
    if (&message != &ZarnProtocolMessage::Filter::default_instance() && message.has_enable())
        mEnable.RecallValue(message.enable());
    else
        mEnable.SetValue(Int(1), DIRECT);
    FilterBase* model = GetObject();
    const google::protobuf::FieldDescriptor* member = MemberOfType(static_cast<std::int32_t>(GetType()));
    if (model == nullptr || member == nullptr)
        return;
    // The member when it is the one set, else the empty message of its kind.
    model->ReadModelMessage(message.GetReflection()->GetMessage(message, member));
}

void DynamicFilter::Store(ZarnProtocolMessage::Filter& message) const
{
    const_cast<DynamicFilter*>(this)->WriteToMessage(message);
}

void DynamicFilter::Recall(const ZarnProtocolMessage::Filter& message)
{
    ReadFromMessage(message);
}

// ----- Sub-rate side -----

bool DynamicFilter::SyncAudioRateRecord(FilterAudioRateRecord& record)
{
    FilterBase* model = GetAudioModel();
    if (model == nullptr)
        return false;
    if (!mEnable.IsOn() || !IsEnabled()) {
        // An already empty record reports no change, so a slot that stays off does not signal a
        // change on every block.
        if (record.GetType() == 0 && record.GetBlock() == nullptr)
            return false;
        record.Clear();
        return true;
    }
    const std::int32_t type = mAudioType.load(std::memory_order_acquire);
    if (record.GetType() == type && !record.IsRestartPending())
        return false;
    // The new block is built in the storage of the old one, so the record lets go of the old block
    // first. Hold then raises the generation and drops the restart mark; for type 0 it leaves the
    // record without a block, and the next call finds the types equal.
    record.Clear();
    record.Hold(type, type != 0 ? model->InitializeAudioRateParams(record.GetStorage()) : nullptr);
    return true;
}

void DynamicFilter::StartVoiceLane(SoundingVoiceVector& vector, int lane, FilterSubRateStorage& storage,
                                   FilterAudioRateRecord& record)
{
    FilterBase* model = GetAudioModel();
    if (IsSubratePaused() || model == nullptr) {
        // The mark makes the next synchronisation of an enabled slot rebuild the block even if the
        // type is unchanged; otherwise this lane would never get its start values.
        record.MarkRestartPending();
        return;
    }
    const bool changed = SyncAudioRateRecord(record);
    FilterBaseAudioRateParams* block = record.GetBlock();
    if (block == nullptr)
        return;
    // The lane number is reduced to its place in a vector of four, so lane 6 gives bit 2. A
    // rebuilt block has no start values for lanes already sounding, so these join in: lane 2 with
    // active mask 1001 gives 1101.
    std::uint32_t lanes = 1u << (lane & 3);
    if (changed)
        lanes |= vector.GetActiveMask();
    model->StartVoiceLanes(vector, storage, *block, FilterLanes::MaskFromBits(lanes));
}

void DynamicFilter::UpdateSubRateLanes(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                                       FilterAudioRateRecord& record)
{
    FilterBase* model = GetAudioModel();
    if (IsSubratePaused() || model == nullptr)
        return;
    const bool changed = SyncAudioRateRecord(record);
    // An empty record, from a slot that is off or a bypass, has no block to write targets into.
    if (FilterBaseAudioRateParams* block = record.GetBlock())
        model->UpdateSubRateLanes(vector, storage, *block, changed);
}

bool DynamicFilter::StartVoiceLanesWithoutCommon(SoundingVoiceVector& vector, Float4 laneMask,
                                                 FilterSubRateStorage& storage, FilterAudioRateRecord& record)
{
    FilterBase* model = GetAudioModel();
    FilterBaseAudioRateParams* block = record.GetBlock();
    // This path does not synchronise the record, so a block left from another type must be
    // refused: the model would treat it as its own kind of block.
    if (IsSubratePaused() || model == nullptr || block == nullptr ||
        record.GetType() != mAudioType.load(std::memory_order_acquire))
        return false;
    model->StartVoiceLanesWithoutCommon(vector, storage, *block, laneMask);
    return true;
}

bool DynamicFilter::CopySubRateLane(FilterSubRateStorage& destination, int destinationLane,
                                    const FilterAudioRateRecord& destinationRecord, const FilterSubRateStorage& source,
                                    int sourceLane, const FilterAudioRateRecord& sourceRecord)
{
    FilterBase* model = GetAudioModel();
    const std::int32_t type = mAudioType.load(std::memory_order_acquire);
    // The storages are passed without a type of their own, so the two records have to vouch that
    // both sides belong to the current model.
    if (IsSubratePaused() || model == nullptr || destinationRecord.GetBlock() == nullptr ||
        sourceRecord.GetBlock() == nullptr || destinationRecord.GetType() != type || sourceRecord.GetType() != type)
        return false;
    model->CopySubRateLane(destination, destinationLane, source, sourceLane);
    return true;
}

} // namespace Quorvane
