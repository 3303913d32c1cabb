#pragma once

#include <string>
#include <vector>

#include "Parameter/Descriptors/IntParameterDescriptor.h"
#include "SubRate/Mixer/StringListParameterStorageConverter.h"
#include "SubRate/Mixer/StringVectorParameterTextConverter.h"

namespace Quorvane {

class AudioInput;

// "Audio Input Source": a choice among "None" and the engine's audio inputs
// (type STRING_LIST, 0 to the number of texts - 1), stored by its text so
// that a stored choice finds its input again when inputs are added or
// reordered.
//
// Threads: built once at engine start, read-only afterwards (any thread).
class AudioInputSourceDescriptor : public IntParameterDescriptor {
public:
    static constexpr const char* kName = "Audio Input Source";
    static constexpr const char* kNoneText = "None";

    explicit AudioInputSourceDescriptor(std::vector<std::string> texts);

    // "None", then for each input in order: its name when it has at most two
    // channels, and the text of each of its channels (with the input's name)
    // when it has two or more. A stereo input thus lists its name and then
    // both channels.
    static std::vector<std::string> BuildTexts(const std::vector<const AudioInput*>& inputs);

    int GetMinimumInt() const override { return 0; }
    int GetMaximumInt() const override;
    ParameterType GetType() const override { return STRING_LIST; }

    const std::vector<std::string>& GetTexts() const { return mText.GetTexts(); }

private:
    StringVectorParameterTextConverter mText;
    StringListParameterStorageConverter mStorage;
};

} // namespace Quorvane
