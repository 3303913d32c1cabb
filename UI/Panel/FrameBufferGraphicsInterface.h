#pragma once

#include <string>

#include "UI/Panel/PanelRect.h"

namespace Quorvane {

// The drawing operations of a screen, as pages, fields and popups use them.
// On the instrument every operation becomes one screen command to the panel
// controller that owns the display (PanelObjectScreenHardware); tests record
// the calls. Coordinates are pixels, origin top left; rectangles are x, y,
// width, height.
//
// The screen keeps the draw layer (0 the page, 1 popups and overlays), the
// colour (0 dark, 1 lit, 2 flip: drawing inverts what it covers) and the
// font it was set to last. Text alignment: horizontal 0 left, 1 right,
// 2 centre, plus 4 for centred and 8 for bottom vertically.
class FrameBufferGraphicsInterface {
public:
    static constexpr int kColourDark = 0;
    static constexpr int kColourLit = 1;
    static constexpr int kColourFlip = 2;
    static constexpr int kAlignLeft = 0;
    static constexpr int kAlignRight = 1;
    static constexpr int kAlignCentre = 2;
    static constexpr int kAlignMiddle = 4;
    static constexpr int kAlignBottom = 8;
    static constexpr int kLineSolid = 0;
    static constexpr int kLineDotted = 1;

    virtual ~FrameBufferGraphicsInterface() = default;

    // ----- In their order. -----
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual int GetDrawColour() const { return mDrawColour; }
    virtual int GetFont() const { return mFont; }
    virtual int GetDrawLayer() const { return mDrawLayer; }
    virtual void SetDrawLayer(int layer) { mDrawLayer = layer; }
    virtual void ShowLayer(int layer) = 0;
    virtual void HideLayer(int layer) = 0;
    virtual void SetLayerWindow(const PanelRect& window) = 0;
    // Clears the draw layer.
    virtual void ClearScreen() = 0;
    virtual void SetDrawColour(int colour) { mDrawColour = colour; }
    // Drawing on the draw layer stays inside `clip`.
    virtual void SetClipRect(const PanelRect& clip) = 0;
    virtual void DrawPixel(int x, int y) = 0;
    virtual void InvertPixel(int x, int y) = 0;
    // Both ends included; pattern 0 solid, 1 dotted.
    virtual void DrawLine(int x1, int y1, int x2, int y2, int pattern) = 0;
    // A filled rectangle in the colour (`filled` 0 frames it instead).
    virtual void FillRect(const PanelRect& rect, int filled) = 0;
    virtual void FillRect(int x, int y, int width, int height, int filled) { FillRect(PanelRect{x, y, width, height}, filled); }
    // A rectangle, filled when `filled` is not 0, else framed.
    virtual void DrawRect(const PanelRect& rect, int filled) = 0;
    virtual void DrawRect(int x, int y, int width, int height, int filled) { DrawRect(PanelRect{x, y, width, height}, filled); }
    // Colour 0 over the rectangle; the colour is restored after.
    virtual void ClearRect(const PanelRect& rect);
    virtual void ClearRect(int x, int y, int width, int height) { ClearRect(PanelRect{x, y, width, height}); }
    // An ellipse in its bounding box.
    virtual void DrawEllipse(int x, int y, int width, int height) = 0;
    virtual void FillEllipse(int x, int y, int width, int height) = 0;
    // Bitmap `index` of the display's set with its top left at (x, y):
    // 0 and 1 are the tab marks (a sub-page, the current sub-page).
    virtual void DrawBitmap(int index, int x, int y) = 0;
    // The rectangle's pixels flip (filled, or only its frame).
    virtual void InvertRect(const PanelRect& rect, bool filled) = 0;
    virtual void InvertRect(int x, int y, int width, int height, bool filled) { InvertRect(PanelRect{x, y, width, height}, filled); }
    // An icon of the display's set (the icons are bitmaps of the same set).
    virtual void DrawIcon(int icon, int x, int y) { DrawBitmap(icon, x, y); }
    virtual void SetFont(int font) { mFont = font; }
    // Text with the top left of its first glyph at (x, y).
    virtual void DrawTextAt(const std::string& text, int x, int y) = 0;
    // Text at (x, y) with glyph `index` marked: mark 1 as the cursor, 0 as
    // the set position.
    virtual void DrawTextWithMark(const std::string& text, int x, int y, int index, int mark) = 0;
    // Text aligned in a rectangle: `clearFirst` darkens the rectangle first,
    // `inverted` lights it and draws the text dark, `clip` keeps the text
    // inside it.
    virtual void DrawText(const std::string& text, const PanelRect& rect, int alignment, bool clearFirst, bool inverted,
                          bool clip) = 0;
    virtual void DrawText(const std::string& text, int x, int y, int width, int height, int alignment, bool clearFirst,
                          bool inverted, bool clip)
    {
        DrawText(text, PanelRect{x, y, width, height}, alignment, clearFirst, inverted, clip);
    }
    // A vertical scroll bar in the rectangle for `count` rows shown
    // `rowsPerScreen` at a time, the screenful of row `position` marked.
    virtual void DrawScrollBar(const PanelRect& rect, int position, int count, int rowsPerScreen);
    // An envelope shape in a rectangle: eight values (attack, decay, sustain
    // and release widths, three curves, the sustain height) and one more,
    // each 0 .. 127.
    virtual void DrawEnvelope(const PanelRect& rect, const int (&values)[8], int extra) = 0;
    // The whole screen dark (the layers keep what they hold) or shown.
    virtual void SetScreenDark(bool dark) = 0;
    // Contrast 0 .. 127.
    virtual void SetContrast(int level) = 0;

    // ----- The names the service pages use. -----
    int GetColor() const { return GetDrawColour(); }
    void SetColor(int colour) { SetDrawColour(colour); }
    void DrawTextInRect(const std::string& text, const PanelRect& rect, int alignment, bool clearFirst, bool inverted,
                        bool clip)
    {
        DrawText(text, rect, alignment, clearFirst, inverted, clip);
    }
    // The rectangle as four numbers: the rectangle form with {x, y, width,
    // height}, so both send the same command.
    void DrawTextInRect(const std::string& text, int x, int y, int width, int height, int alignment, bool clearFirst,
                        bool inverted, bool clip)
    {
        DrawTextInRect(text, PanelRect{x, y, width, height}, alignment, clearFirst, inverted, clip);
    }

private:
    int mDrawColour = kColourLit;
    int mFont = 0;
    int mDrawLayer = 0;
};

} // namespace Quorvane
