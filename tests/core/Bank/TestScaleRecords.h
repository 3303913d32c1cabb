#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Bank/Scale.pb.h"
#include "Bank/ScaleRecords.h"

namespace Quorvane {

// Scale records held in memory: rows with a stored message (or bytes that do
// not parse), each with a UUID.
class TestScaleRecords : public ScaleRecords {
public:
    void Add(std::int64_t rowId, const Uuid& uuid, const ZarnProtocolMessage::Scale& message)
    {
        AddBytes(rowId, uuid, message.SerializeAsString());
    }
    void AddBytes(std::int64_t rowId, const Uuid& uuid, const std::string& bytes)
    {
        mRows[rowId] = bytes;
        mUuids[uuid] = rowId;
        mListed.push_back(rowId);
    }
    // Listed among the scale rows without a record behind it.
    void ListOnly(std::int64_t rowId) { mListed.push_back(rowId); }

    std::vector<std::int64_t> GetScaleRowIds() override { return mListed; }
    bool ReadScaleRecord(std::int64_t rowId, std::string& message) override
    {
        mRead.push_back(rowId);
        const auto found = mRows.find(rowId);
        if (found == mRows.end())
            return false;
        message = found->second;
        return true;
    }
    std::int64_t FindScaleRowId(const Uuid& uuid) override
    {
        const auto found = mUuids.find(uuid);
        return found == mUuids.end() ? 0 : found->second;
    }

    // The rows read, in order.
    const std::vector<std::int64_t>& GetReadRows() const { return mRead; }

private:
    std::map<std::int64_t, std::string> mRows;
    std::map<Uuid, std::int64_t> mUuids;
    std::vector<std::int64_t> mListed;
    std::vector<std::int64_t> mRead;
};

// An octave scale whose entry 1 is `semitones` (the rest 0).
inline ZarnProtocolMessage::Scale OctaveWithSecondEntry(const char* name, float semitones)
{
    ZarnProtocolMessage::Scale message;
    message.set_name(name);
    for (int i = 0; i < 12; ++i)
        message.mutable_octave()->add_pitch_offset(i == 1 ? semitones : 0.0f);
    return message;
}

} // namespace Quorvane
