#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Parameter/Descriptors/ParameterDescriptor.h"

namespace ZarnProtocolMessage {
class ControlTaper;
class ParameterDescriptor;
} // namespace ZarnProtocolMessage

namespace Quorvane {

// A passive descriptor that holds the fields of one ParameterDescriptor
// message and answers only from them: the server's side of a remote
// descriptor, and the descriptor a remapping shows the client instead.
// Texts convert to int 0 and values to the empty text; every other
// operation keeps the base's behaviour.
//
// Not thread-safe while it loads: a RemoteParameterDescriptor loads a fresh
// storage for each digest and keeps the earlier ones while it lives.
class ParameterDescriptorStorage : public ParameterDescriptor {
public:
    ParameterDescriptorStorage();
    ParameterDescriptorStorage(const ParameterDescriptorStorage& other);

    ParameterValue GetMinimumValue() const override { return mMinimum; }
    ParameterValue GetMaximumValue() const override { return mMaximum; }
    // The stored bound when it is an int, else 0.
    int GetMinimumInt() const override;
    int GetMaximumInt() const override;
    ParameterType GetType() const override { return mType; }
    bool AllowUndo() const override { return mAllowUndo; }
    bool CanModulate() const override { return mCanModulate; }
    int GetMaxTextLength() const override { return mMaxTextLength; }
    std::string GetUnitText() const override { return mUnitText; }
    int GetNumValueGroups() const override { return static_cast<int>(mValueGroupNames.size()); }
    // "" for an index below 0 or past the end.
    const char* GetValueGroupName(int group) const override;
    ParameterControlTaper* GetControlTaper() const override { return mControlTaper.get(); }
    ParameterValue ConvertTextToValue(const std::string& text) const override;
    std::string ConvertValueToText(const ParameterValue& value) const override;

    // Reads every field of the message (a missing bound reads as the null
    // value; an unknown type as numeric int); the taper is replaced only
    // when the message carries one that yields a taper.
    virtual void LoadFromMessage(const ZarnProtocolMessage::ParameterDescriptor& message);

    const std::shared_ptr<ParameterControlTaper>& GetSharedControlTaper() const { return mControlTaper; }

private:
    ParameterType mType = NUMERIC_INT;
    ParameterValue mMinimum{std::int32_t{0}};
    ParameterValue mMaximum{std::int32_t{0}};
    std::int32_t mMaxTextLength = 0;
    bool mCanModulate = false;
    bool mAllowUndo = false;
    std::string mUnitText;
    std::string mName;
    std::vector<std::string> mValueGroupNames;
    std::shared_ptr<ParameterControlTaper> mControlTaper;
};

// The taper a ControlTaper message describes: piecewise linear when it has
// the piecewise-linear form, else none.
std::shared_ptr<ParameterControlTaper> MakeControlTaper(const ZarnProtocolMessage::ControlTaper& message);

} // namespace Quorvane
