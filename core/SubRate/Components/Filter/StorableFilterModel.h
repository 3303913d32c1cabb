#pragma once

#include <cstdio>

#include <google/protobuf/message.h>

#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/Filter/FilterBase.h"

namespace Quorvane {

// A filter model stored as message `Msg`: `Base` is FilterBase or a model
// base derived from it. The concrete model implements Store and Recall (the
// typed storage pattern); the slot reaches them through WriteModelMessage
// and ReadModelMessage with its oneof member.
template <class Msg, class Base = FilterBase>
class StorableFilterModel : public TypedStorableObjectBase<Msg, Base> {
public:
    using TypedStorableObjectBase<Msg, Base>::TypedStorableObjectBase;

    bool WriteModelMessage(google::protobuf::Message& message) override
    {
        if (message.GetDescriptor() != Msg::descriptor()) {
            std::fprintf(stderr, "ERROR: filter model %s cannot be written as %s\n", Msg::descriptor()->name().c_str(),
                         message.GetDescriptor()->name().c_str());
            return false;
        }
        this->Store(static_cast<Msg&>(message));
        return true;
    }
    bool ReadModelMessage(const google::protobuf::Message& message) override
    {
        if (message.GetDescriptor() != Msg::descriptor()) {
            std::fprintf(stderr, "ERROR: filter model %s cannot be read from %s\n", Msg::descriptor()->name().c_str(),
                         message.GetDescriptor()->name().c_str());
            return false;
        }
        this->Recall(static_cast<const Msg&>(message));
        return true;
    }
};

} // namespace Quorvane
