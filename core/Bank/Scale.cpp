/*
 * Moves a tuning between its stored message and the one table object the scale owns. Recall builds
 * and fills a new table on the side, then exchanges it for the current one, which the voices read
 * without a lock.
 */
#include "Bank/Scale.h"

#include <memory>

#include "Bank/ArbitraryScale.h"
#include "Bank/OctaveScale.h"
#include "Bank/OctaveScaleWithKeyOffsets.h"
#include "Database/SoundDatabaseRecord.pb.h"
#include "Engine/Context/Context.h"

namespace Quorvane {

namespace {

constexpr int kDataTypes[] = {ZarnProtocolMessage::SoundDatabase::DATA_TYPE_SCALE, 0};

} // namespace

Scale::Scale(const char* name) : TypedStorableObjectBase(name) {}

Scale::~Scale()
{
    delete mTable.exchange(nullptr);
}

const int* Scale::GetDatabaseTypes()
{
    return kDataTypes;
}

void Scale::Store(ZarnProtocolMessage::Scale& message) const
{
    message.set_name(mScaleName);
    // An empty scale writes its name alone; a fresh message then has no kind, and Recall stops
    // after the name.
    if (const ScaleImplementationBase* table = GetTable())
        table->WriteToMessage(message);
}

void Scale::Recall(const ZarnProtocolMessage::Scale& message)
{
    mScaleName = message.name();
    std::unique_ptr<ScaleImplementationBase> table;
    switch (message.scale_type_case()) {
    case ZarnProtocolMessage::Scale::kOctave:
        table = std::make_unique<OctaveScale>();
        break;
    case ZarnProtocolMessage::Scale::kOctaveWithKeyOffsets:
        table = std::make_unique<OctaveScaleWithKeyOffsets>();
        break;
    case ZarnProtocolMessage::Scale::kArbitrary:
        table = std::make_unique<ArbitraryScale>();
        break;
    case ZarnProtocolMessage::Scale::SCALE_TYPE_NOT_SET:
        return;
    }
    if (!table)
        return;
    // Filled before the exchange, so no voice can meet a half-read table; if reading throws, the
    // current table stays in place.
    table->ReadFromMessage(message);
    // From here `old` owns the replaced table and deletes it when the function returns, after the
    // wait below.
    std::unique_ptr<ScaleImplementationBase> old(mTable.exchange(table.release(), std::memory_order_acq_rel));
    // A voice of the sub-rate pass may still read the old table: let the
    // current pass end before it goes.
    if (old)
        GetContext().GetSubrateTransactionFifo().ExecuteAndWait([] {});
}

} // namespace Quorvane
