/*
 * Registers the product as a component of an engine context, looks it up from there, and supplies
 * the base behaviour for collection membership and the device number. Install stores the pointer
 * in an entry that Find, and GetCurrent through it, reads, so a lookup before the first Install
 * yields null.
 */
#include "Engine/Product/ProductBaseWithBonjour.h"

#include <atomic>

#include "Database/SoundDatabaseRecord.pb.h"
#include "Engine/Context/Context.h"

namespace Quorvane {

namespace {

// The context component that names the product.
struct ProductEntry {
    std::atomic<ProductBaseWithBonjour*> product{nullptr};
};

} // namespace

void ProductBaseWithBonjour::Install(Context& context, ProductBaseWithBonjour* product)
{
    ProductEntry* entry = context.GetComponents().Find<ProductEntry>();
    // The entry is made once; a later Install, also one with null, only swaps the pointer inside
    // it.
    if (entry == nullptr)
        entry = &context.GetComponents().Emplace<ProductEntry>();
    // Pairs with the acquire load in Find: a thread that gets the pointer also sees what was
    // written to the product before Install.
    entry->product.store(product, std::memory_order_release);
}

ProductBaseWithBonjour* ProductBaseWithBonjour::Find(Context& context)
{
    const ProductEntry* entry = context.GetComponents().Find<ProductEntry>();
    return entry != nullptr ? entry->product.load(std::memory_order_acquire) : nullptr;
}

ProductBaseWithBonjour* ProductBaseWithBonjour::GetCurrent()
{
    return Context::sContext != nullptr ? Find(*Context::sContext) : nullptr;
}

void ProductBaseWithBonjour::SetCollectionMembership(const std::string& collectionName,
                                                     std::vector<ZarnProtocolMessage::SoundDatabase::Record>& records)
{
    for (std::size_t i = 0; i < records.size(); ++i) {
        ZarnProtocolMessage::SoundDatabase::Record& record = records[i];
        ZarnProtocolMessage::ObjectInfo* info = record.mutable_info();
        info->set_collection_name(collectionName);
        info->set_index_in_collection(static_cast<std::uint32_t>(i));
        if (record.data_type() == ZarnProtocolMessage::SoundDatabase::DATA_TYPE_STEP_SEQUENCER)
            OnStepSequencerRecordInCollection(record.id());
    }
}

void ProductBaseWithBonjour::SetDeviceNumber(std::uint32_t number)
{
    mDeviceNumber = number;
    // Called after the store, so an override that reads GetDeviceNumber gets the new number.
    UpdateServerName();
}

} // namespace Quorvane
