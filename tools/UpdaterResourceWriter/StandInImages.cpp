#include "UpdaterResourceWriter/StandInImages.h"

#include <juce_graphics/juce_graphics.h>

namespace Quorvane::UpdaterResources {

namespace {

const juce::Colour kAccent(0xff0060d4);
const juce::Colour kText(0xffd9d9d9);

bool WritePng(const juce::Image& image, const juce::File& file, std::string& error)
{
    // A JUCE file stream opens an existing file at its end, so without the delete a new image
    // would land behind the old bytes.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    if (!out.openedOk() || !png.writeImageToStream(image, out)) {
        error = "cannot write " + file.getFullPathName().toStdString();
        return false;
    }
    return true;
}

// The maker's mark: a blue square with a white "Z", then the maker's name.
juce::Image MakerLogo(int width, int height, const juce::Font& font)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    // Everything scales from the height: at 160 x 66 the square is 66 wide, and the name starts at
    // 72.6 with 87.4 left for it.
    const float mark = static_cast<float>(height);
    g.setColour(kAccent);
    g.fillRoundedRectangle(0.0f, 0.0f, mark, mark, mark * 0.12f);
    g.setColour(juce::Colours::white);
    g.setFont(font.withHeight(mark * 0.8f));
    g.drawText("Z", juce::Rectangle<float>(0.0f, 0.0f, mark, mark), juce::Justification::centred, false);
    g.setColour(kText);
    g.setFont(font.withHeight(mark * 0.55f));
    g.drawText("ZARN", juce::Rectangle<float>(mark * 1.1f, 0.0f, static_cast<float>(width) - mark * 1.1f, mark),
               juce::Justification::centredLeft, false);
    return image;
}

juce::Image ProductLogo(const juce::Font& font)
{
    juce::Image image(juce::Image::ARGB, 780, 188, true);
    juce::Graphics g(image);
    g.setColour(kText);
    g.setFont(font.withHeight(150.0f));
    g.drawText("tessaloom", juce::Rectangle<float>(0.0f, 0.0f, 780.0f, 170.0f), juce::Justification::centred,
               false);
    g.setColour(kAccent);
    // The bar spans y 172 to 180, just below the text box, which ends at 170.
    g.fillRect(40.0f, 172.0f, 700.0f, 8.0f);
    return image;
}

juce::Image Icon(const juce::Font& font)
{
    juce::Image image(juce::Image::ARGB, 128, 128, true);
    juce::Graphics g(image);
    g.setColour(kAccent);
    g.fillRoundedRectangle(4.0f, 4.0f, 120.0f, 120.0f, 20.0f);
    g.setColour(juce::Colours::white);
    g.setFont(font.withHeight(96.0f));
    // The box is 120 high, not 128, so the letter is centred at y 60, slightly above the square's
    // middle at 64.
    g.drawText("t", juce::Rectangle<float>(0.0f, 0.0f, 128.0f, 120.0f), juce::Justification::centred, false);
    return image;
}

} // namespace

bool WriteStandInImages(const std::string& folderPath, const std::string& fontPath, std::string& error)
{
    juce::MemoryBlock fontData;
    if (!juce::File(juce::String::fromUTF8(fontPath.c_str())).loadFileAsData(fontData)) {
        error = "cannot read the font " + fontPath;
        return false;
    }
    // The typeface comes from the bytes in memory, so the font need not be installed.
    const juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor(fontData.getData(), fontData.getSize());
    if (typeface == nullptr) {
        error = "not a font: " + fontPath;
        return false;
    }
    const juce::Font font(typeface);
    const juce::File folder(juce::String::fromUTF8(folderPath.c_str()));
    return WritePng(ProductLogo(font), folder.getChildFile("TessaloomLogo-medium.png"), error) &&
           WritePng(MakerLogo(160, 66, font), folder.getChildFile("ZarnLogo-small.png"), error) &&
           WritePng(MakerLogo(1078, 444, font), folder.getChildFile("ZarnLogo-large.png"), error) &&
           WritePng(Icon(font), folder.getChildFile("SystemUpdaterIcon.png"), error);
}

} // namespace Quorvane::UpdaterResources
