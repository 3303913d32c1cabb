#pragma once

#include <memory>
#include <string>

#include "API/Client/ParameterDescriptorStorage.h"
#include "Storage/ParameterValue.h"

namespace ZarnProtocolMessage {
class ParameterDescriptorRemapping;
}

namespace Quorvane {

class ParameterTextConverter;

// Shows one of the instrument's parameter descriptors otherwise on the
// client: another range, type, unit, texts or set of values (the client
// descriptor), with a rule that turns values between the two. The
// instrument never sees it. A remapping does not change after Create; it is
// shared by the set that holds it and the descriptors that found it.
class ParameterDescriptorRemapping {
public:
    virtual ~ParameterDescriptorRemapping() = default;

    // A value of the instrument's descriptor `server` in the client's terms,
    // and back.
    virtual ParameterValue ToClient(const ParameterDescriptor& server, const ParameterValue& value) const = 0;
    virtual ParameterValue ToServer(const ParameterDescriptor& server, const ParameterValue& value) const = 0;
    virtual void StoreTable(ZarnProtocolMessage::ParameterDescriptorRemapping& message) const {}
    virtual void LoadTable(const ZarnProtocolMessage::ParameterDescriptorRemapping& message) {}
    // The message's transform type (TRANSFORM_LINEAR 0, TRANSFORM_TABLE 1).
    virtual int GetTransformType() const = 0;

    // The remapping a message describes; none for a transform type that is
    // neither linear nor table.
    static std::shared_ptr<ParameterDescriptorRemapping> Create(
        const ZarnProtocolMessage::ParameterDescriptorRemapping& message);
    void WriteToMessage(ZarnProtocolMessage::ParameterDescriptorRemapping& message) const;

    // The name of the instrument's descriptor it remaps.
    const std::string& GetName() const { return mName; }
    // The descriptor the client is shown.
    const ParameterDescriptorStorage& GetClientDescriptor() const { return mClientDescriptor; }
    // Decimal integer texts, unless the client descriptor is a string or a
    // string list (then none).
    const ParameterTextConverter* GetTextConverter() const { return mTextConverter; }

private:
    std::string mName;
    ParameterDescriptorStorage mClientDescriptor;
    const ParameterTextConverter* mTextConverter = nullptr;
};

// The instrument's range stretched onto the client's. Ints are rounded to
// the nearest (halves away from zero), floats computed in single precision;
// nothing is clamped. A range with equal bounds maps every value to the
// target range's minimum.
class ParameterDescriptorLinearRemapping : public ParameterDescriptorRemapping {
public:
    ParameterValue ToClient(const ParameterDescriptor& server, const ParameterValue& value) const override
    {
        return Transform(server, value, true);
    }
    ParameterValue ToServer(const ParameterDescriptor& server, const ParameterValue& value) const override
    {
        return Transform(server, value, false);
    }
    int GetTransformType() const override { return 0; }
    virtual ParameterValue Transform(const ParameterDescriptor& server, const ParameterValue& value,
                                     bool towardClient) const;
};

} // namespace Quorvane
