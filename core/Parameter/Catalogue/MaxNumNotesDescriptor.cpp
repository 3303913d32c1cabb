/*
 * Describes a note limit whose upper bound is looked up on every query instead of being fixed at
 * construction. The text conversions handle 0 as a word and leave other numbers to the base class.
 */
#include "Parameter/Catalogue/MaxNumNotesDescriptor.h"

#include <algorithm>

#include "Engine/Context/Context.h"
#include "Parameter/Catalogue/VoiceAssignmentDescriptors.h"

namespace Quorvane {

MaxNumNotesDescriptor::MaxNumNotesDescriptor(const char* name)
    : BasicParameterDescriptor(name, 0, kMaximumNotes, nullptr, NUMERIC_INT, nullptr, false)
{
}

int MaxNumNotesDescriptor::GetMaximumInt() const
{
    const Context* context = Context::sContext;
    const ProductNoteLimit* limit = context ? context->GetComponent<ProductNoteLimit>() : nullptr;
    // Without a context or component the range shrinks to 0..0.
    if (!limit)
        return 0;
    // A negative limit gives 0 and a limit of 100 gives 64.
    return std::clamp(limit->limit.load(std::memory_order_relaxed), 0, kMaximumNotes);
}

std::string MaxNumNotesDescriptor::ConvertValueToText(const ParameterValue& value) const
{
    if (value.GetType() != ParameterValue::INT)
        return kDynamicText;
    // Clip before testing for zero: where the maximum is 0, a stored 64 becomes 0 and must show as
    // the word.
    ParameterValue clipped = value;
    ClipValue(clipped);
    if (clipped.GetAsInt() == 0)
        return kDynamicText;
    return BasicParameterDescriptor::ConvertValueToText(clipped);
}

ParameterValue MaxNumNotesDescriptor::ConvertTextToValue(const std::string& text) const
{
    if (text == kDynamicText)
        return ParameterValue(std::int32_t{0});
    return BasicParameterDescriptor::ConvertTextToValue(text);
}

MaxNumNotesDescriptor& MaxNumNotesDescriptor::GetInstance()
{
    // Built with the voice-assignment group, at its place among the ids;
    // descriptors are constant after they are built.
    return const_cast<MaxNumNotesDescriptor&>(GetVoiceAssignmentDescriptors().maxNumNotes);
}

} // namespace Quorvane
