/*
 * Converts values through a map from the client value's int to a pair of client and instrument
 * values. LoadTable fills the map from the message and StoreTable writes it back in ascending key
 * order, whatever order the rows arrived in. ToServer is a direct lookup, while ToClient has to
 * search the entries.
 */
#include "API/Client/ParameterDescriptorTableRemapping.h"

#include "API/Client/ParameterDescriptorRemapping.pb.h"

namespace Quorvane {

namespace {

int KeyOf(const ParameterValue& value)
{
    return value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
}

} // namespace

ParameterValue ParameterDescriptorTableRemapping::ToServer(const ParameterDescriptor&, const ParameterValue& value) const
{
    const auto found = mTable.find(KeyOf(value));
    return found != mTable.end() ? found->second.server : value;
}

ParameterValue ParameterDescriptorTableRemapping::ToClient(const ParameterDescriptor&, const ParameterValue& value) const
{
    if (mTable.empty())
        return value;
    // Runs in ascending key order, so the smallest key wins when several share an instrument
    // value: with 1 to 5 and 4 to 5, the client's 4 goes out as 5 and comes back as 1.
    for (const auto& [key, entry] : mTable) {
        if (entry.server == value)
            return entry.key;
    }
    return mTable.begin()->second.key;
}

void ParameterDescriptorTableRemapping::LoadTable(const ZarnProtocolMessage::ParameterDescriptorRemapping& message)
{
    mTable.clear();
    for (const auto& stored : message.transform_table()) {
        ParameterValue key;
        ParameterValue server;
        if (stored.has_from())
            key.FromMessage(stored.from());
        if (stored.has_to())
            server.FromMessage(stored.to());
        // A repeated key replaces the instrument value but keeps the first client value: rows 3 to
        // 10 and 3 to 20 leave 3 to 20.
        const auto found = mTable.find(KeyOf(key));
        if (found != mTable.end())
            found->second.server = server;
        else
            mTable.emplace(KeyOf(key), Entry{key, server});
    }
}

void ParameterDescriptorTableRemapping::StoreTable(ZarnProtocolMessage::ParameterDescriptorRemapping& message) const
{
    for (const auto& [key, entry] : mTable) {
        auto* stored = message.add_transform_table();
        entry.key.ToMessage(*stored->mutable_from());
        entry.server.ToMessage(*stored->mutable_to());
    }
}

} // namespace Quorvane
