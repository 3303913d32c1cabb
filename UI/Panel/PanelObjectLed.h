#pragma once

#include "UI/Panel/PanelObjectBase.h"

namespace Quorvane {

class PanelBase;

// A colour of the panel's LEDs: red, green and blue levels from 0.0 (off) to
// 1.0 (full); white is on, black off.
struct LedColour {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;

    static constexpr LedColour On() { return {1.0f, 1.0f, 1.0f}; }
    static constexpr LedColour Off() { return {0.0f, 0.0f, 0.0f}; }
    LedColour Scaled(float factor) const { return {red * factor, green * factor, blue * factor}; }
    bool operator==(const LedColour&) const = default;
};

// One LED of the panel, entered at its index into the panel's LED table
// while it lives. It keeps the colour set last; the hardware form sends
// the commands.
//
// Threads: the panel's thread under the object-tree write lock.
class PanelObjectLed : public PanelObjectBase {
public:
    PanelObjectLed(PanelBase* panel, int index, bool isRgb);
    // Leaves the LED table.
    ~PanelObjectLed() override;
    PanelObjectLed(const PanelObjectLed&) = delete;
    PanelObjectLed& operator=(const PanelObjectLed&) = delete;

    // The fade time is in milliseconds.
    virtual void SetColour(int fadeTime, float red, float green, float blue) = 0;
    virtual void SetBlink(int time1, int time2, float red1, float green1, float blue1, float red2, float green2,
                          float blue2) = 0;
    // SetColour with `brightness` (0 .. 127) in place of the LED's own
    // maximum brightness; the same value also goes out as the LED's trim.
    // The base stores the colour only.
    virtual void SetColourWithBrightness(int fadeTime, int brightness, float red, float green, float blue);

    void SetColour(int fadeTime, const LedColour& colour) { SetColour(fadeTime, colour.red, colour.green, colour.blue); }
    // The names the service pages use.
    void SetColor(int fadeTime, float red, float green, float blue) { SetColour(fadeTime, red, green, blue); }
    void SetColorAndTrim(int fadeTime, int trim, float red, float green, float blue)
    {
        SetColourWithBrightness(fadeTime, trim, red, green, blue);
    }

    PanelBase* GetPanel() const { return mPanel; }
    int GetIndex() const { return mIndex; }
    bool IsRgb() const { return mIsRgb; }
    const LedColour& GetColour() const { return mColour; }

protected:
    void StoreColour(float red, float green, float blue) { mColour = {red, green, blue}; }

private:
    PanelBase* const mPanel;
    const int mIndex;
    const bool mIsRgb;
    LedColour mColour;
};

} // namespace Quorvane
