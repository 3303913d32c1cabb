#pragma once

#include <map>

#include "API/Client/ParameterDescriptorRemapping.h"

namespace Quorvane {

// Listed values mapped one to one: client value (the key, ordered by its
// int; every value that is not an int is key 0) to instrument value.
// ToServer of a value without an entry is the value; ToClient of an
// instrument value that no entry holds is the smallest key (the value
// itself when the table is empty).
class ParameterDescriptorTableRemapping : public ParameterDescriptorRemapping {
public:
    ParameterValue ToClient(const ParameterDescriptor& server, const ParameterValue& value) const override;
    ParameterValue ToServer(const ParameterDescriptor& server, const ParameterValue& value) const override;
    void StoreTable(ZarnProtocolMessage::ParameterDescriptorRemapping& message) const override;
    void LoadTable(const ZarnProtocolMessage::ParameterDescriptorRemapping& message) override;
    int GetTransformType() const override { return 1; }

    std::size_t GetEntryCount() const { return mTable.size(); }

private:
    struct Entry {
        ParameterValue key;
        ParameterValue server;
    };
    // By the key's int.
    std::map<int, Entry> mTable;
};

} // namespace Quorvane
