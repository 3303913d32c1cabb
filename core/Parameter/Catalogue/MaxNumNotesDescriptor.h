#pragma once

#include <atomic>

#include "Parameter/Descriptors/BasicParameterDescriptor.h"

namespace Quorvane {

// The note limit of a product: how many notes a program's "Max # of Notes"
// may allow. The engine context adds one as a component, set from the
// product's voice count.
struct ProductNoteLimit {
    std::atomic<int> limit{0};
};

// The descriptor of "Max # of Notes" ("Voice Assign Max Num Notes"): 0
// means no limit and shows as "Dynamic"; other values are a note count up to
// the product's note limit.
//
// Its maximum is the ProductNoteLimit of the calling thread's engine
// context, capped at 64, and 0 without one; so a stored 64 recalled on a
// product with fewer notes is clipped to the product's limit.
class MaxNumNotesDescriptor : public BasicParameterDescriptor {
public:
    static constexpr int kMaximumNotes = 64;
    static constexpr const char* kDynamicText = "Dynamic";

    explicit MaxNumNotesDescriptor(const char* name = "Voice Assign Max Num Notes");

    int GetMaximumInt() const override;
    // 0, and any value that is not an integer: "Dynamic"; other values as
    // the integer.
    std::string ConvertValueToText(const ParameterValue& value) const override;
    // Exactly "Dynamic" is 0; other text is read as an integer and clipped.
    ParameterValue ConvertTextToValue(const std::string& text) const override;

    // The process-wide descriptor, the voice-assignment group's.
    static MaxNumNotesDescriptor& GetInstance();
};

} // namespace Quorvane
