#pragma once

namespace Quorvane::CommonPanel {

// What the front panel and the favourites section ask of the sound browser
// (page 5).
class SoundBrowserPageInterface {
public:
    virtual ~SoundBrowserPageInterface() = default;

    // Puts the object the browser changed back from the buffer it saved
    // (the front panel's restore-pending flag asks for it).
    virtual void RestoreFromOriginalBufferToObject() = 0;
    // While a category is being chosen the step row does not follow the
    // playing step.
    virtual bool IsCategorySelectionActive() const = 0;
};

} // namespace Quorvane::CommonPanel
