#pragma once

#include "Parameter/ParameterBase.h"

namespace Quorvane {

// A parameter that keeps its value as a T; the kinds below say how T maps
// to and from ParameterValue.
template <class T>
class ParameterBaseWithValue : public ParameterBase {
public:
    explicit ParameterBaseWithValue(const char* name = "", T initial = T()) : ParameterBase(name), mValue(initial) {}

    // The value as it is held. Control side; the integer kinds' audio-side
    // readers use their own accessors.
    const T& GetRawValue() const { return mValue; }

protected:
    void StoreRawValue(const T& value) { mValue = value; }

private:
    T mValue;
};

} // namespace Quorvane
