/*
 * Builds the list of selectable input texts and derives the parameter's range from its length.
 */
#include "SubRate/Mixer/AudioInputSourceDescriptor.h"

#include "SubRate/Mixer/AudioInput.h"

namespace Quorvane {

AudioInputSourceDescriptor::AudioInputSourceDescriptor(std::vector<std::string> texts)
    : IntParameterDescriptor(kName, nullptr, nullptr), mText(std::move(texts)), mStorage(*this)
{
    // The base is constructed before mText and mStorage exist, so it starts with null converters
    // and gets the real ones here.
    SetConverters(&mText, &mStorage);
}

std::vector<std::string> AudioInputSourceDescriptor::BuildTexts(const std::vector<const AudioInput*>& inputs)
{
    std::vector<std::string> texts{kNoneText};
    for (const AudioInput* input : inputs) {
        const int channels = input->GetChannelCount();
        // One channel yields just the input's name, two yield the name and both channel texts, and
        // six yield six channel texts without the bare name.
        if (channels <= 2)
            texts.push_back(input->GetName());
        if (channels >= 2) {
            for (int channel = 0; channel < channels; ++channel)
                texts.push_back(input->GetChannelText(channel, true));
        }
    }
    return texts;
}

int AudioInputSourceDescriptor::GetMaximumInt() const
{
    return static_cast<int>(mText.GetTexts().size()) - 1;
}

} // namespace Quorvane
