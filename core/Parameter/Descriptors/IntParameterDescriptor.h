#pragma once

#include "Parameter/Descriptors/ParameterStorageConverter.h"
#include "Parameter/Descriptors/ParameterTextConverter.h"
#include "Parameter/Descriptors/ServerParameterDescriptor.h"

namespace Quorvane {

// A descriptor of integer values in stored units (tenths, hundredths, list
// positions), with a text converter and a storage converter that it shares
// and does not own. Every value it converts is clipped into its range:
// before conversion to text or storage and after conversion from text or
// storage.
//
// Its own range is 0 to 0 (BasicParameterDescriptor stores one); classes
// that compute their range override GetMinimumInt and GetMaximumInt.
class IntParameterDescriptor : public ServerParameterDescriptor {
public:
    // Null converters select the shared defaults:
    // IntegerNumberParameterTextConverter<false> and
    // GenericParameterStorageConverter. The converters must outlive the
    // descriptor.
    IntParameterDescriptor(const char* name, const ParameterTextConverter* text,
                           const ParameterStorageConverter* storage);

    // Replaces both converters (null again selecting the defaults), for
    // descriptors whose texts are known only after construction.
    void SetConverters(const ParameterTextConverter* text, const ParameterStorageConverter* storage);

    const ParameterTextConverter& GetTextConverter() const { return *mTextConverter; }
    const ParameterStorageConverter& GetStorageConverter() const { return *mStorageConverter; }

    // The int min(max(v, minimum), maximum): with the minimum above the
    // maximum every value becomes the maximum.
    void ClipValue(ParameterValue& value) const override;
    // An INT within the range; any other kind counts as 0.
    bool IsValidValue(const ParameterValue& value) const override;
    ParameterType GetType() const override;
    // The text converter's value, clipped.
    ParameterValue ConvertTextToValue(const std::string& text) const override;
    // The text converter's text of the clipped value.
    std::string ConvertValueToText(const ParameterValue& value) const override;
    int GetMaxTextLength() const override;
    std::string GetUnitText() const override;
    // The storage converter's form of the clipped value.
    ParameterValue ConvertValueToStorage(const ParameterValue& value) const override;
    // The storage converter's value, clipped.
    ParameterValue ConvertValueFromStorage(const ParameterValue& stored) const override;
    // The control position of the parameter's modulated value in `lane`
    // (0..3) of the voice vector: the rounded modulated int of a modulatable
    // parameter, the plain value of any other. Sub-rate side: no lock, no
    // allocation.
    float GetModulatedControlPosition(Object* parameter, SoundingVoiceVector* voices, int lane) const override;

private:
    const ParameterTextConverter* mTextConverter;
    const ParameterStorageConverter* mStorageConverter;
};

} // namespace Quorvane
