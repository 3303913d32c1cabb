#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Bank/Scale.pb.h"
#include "Bank/ScaleImplementationBase.h"
#include "Database/DatabaseObject.h"
#include "Storage/TypedStorableObjectBase.h"

namespace Quorvane {

// A tuning: for every key a pitch offset in semitones added to the key's
// equal-tempered pitch. A record of the sound database (data type
// DATA_TYPE_SCALE), stored as the message `Scale`. It has no parameters: a
// name and one table object (OctaveScale, OctaveScaleWithKeyOffsets or
// ArbitraryScale), or none while it is empty.
//
// Store writes the member of the table's kind with every value of the table
// (12, 12 and 12, or 128 offsets), so that any message it writes, fresh or
// not, recalls as the same table. Recall takes the name, then, when the
// message names a kind, replaces the table by one of that kind read from
// the message; a message without a kind keeps the table.
//
// Threads: storage on the control side under the object-tree lock;
// GetPitchOffset is a lock-free read for the voices on the sub-rate pass.
// Recall installs the new table with one pointer store and deletes the one
// it replaces only after the current sub-rate pass (through the sub-rate
// transaction fifo, waiting), so a voice never reads a deleted table.
class Scale : public TypedStorableObjectBase<ZarnProtocolMessage::Scale, DatabaseObject<ServerObject>> {
public:
    explicit Scale(const char* name = "Scale");
    ~Scale() override;

    // DATA_TYPE_SCALE, then the end mark.
    const int* GetDatabaseTypes() override;

    void Store(ZarnProtocolMessage::Scale& message) const override;
    void Recall(const ZarnProtocolMessage::Scale& message) override;

    // The table's 16.16 offset for the key and base key; 0 without a table.
    std::int32_t GetPitchOffset(int key, int baseKey) const
    {
        const ScaleImplementationBase* table = mTable.load(std::memory_order_acquire);
        return table != nullptr ? table->GetPitchOffset(key, baseKey) : 0;
    }

    // The stored name (not the object's name in the tree).
    const std::string& GetScaleName() const { return mScaleName; }
    // The table object; null while the scale is empty.
    const ScaleImplementationBase* GetTable() const { return mTable.load(std::memory_order_acquire); }

private:
    std::string mScaleName;
    std::atomic<ScaleImplementationBase*> mTable{nullptr};
};

} // namespace Quorvane
