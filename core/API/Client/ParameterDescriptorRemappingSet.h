#pragma once

#include <memory>
#include <string>
#include <vector>

#include "google/protobuf/repeated_ptr_field.h"

namespace ZarnProtocolMessage {
class ParameterDescriptorRemapping;
}

namespace Quorvane {

class ParameterDescriptorRemapping;

// The remappings a client program shows, searched by the instrument's
// descriptor name. Not locked: change it only while no descriptor is being
// made.
class ParameterDescriptorRemappingSet {
public:
    using Messages = google::protobuf::RepeatedPtrField<ZarnProtocolMessage::ParameterDescriptorRemapping>;

    // Appended (duplicates allowed).
    void Add(const std::shared_ptr<ParameterDescriptorRemapping>& remapping);
    // The first entry holding it.
    void Remove(const std::shared_ptr<ParameterDescriptorRemapping>& remapping);
    // The first remapping of that name (byte for byte); empty when none.
    std::shared_ptr<ParameterDescriptorRemapping> Find(const std::string& name) const;
    // One message per remapping, in order, appended.
    void WriteAll(Messages& messages) const;
    // Empties the set, then one remapping per message in order (messages of
    // another transform type are skipped).
    void ReadAll(const Messages& messages);

    std::size_t GetCount() const { return mRemappings.size(); }

private:
    std::vector<std::shared_ptr<ParameterDescriptorRemapping>> mRemappings;
};

} // namespace Quorvane
