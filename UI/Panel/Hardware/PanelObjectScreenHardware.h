#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane {

class PanelMessageProcessor;

// The screen of the instrument: every drawing operation becomes one screen
// command (McuProtocol.h) to the controller that owns the display, through
// the panel message processor. The draw layer, the colour and the font go
// out only when they change. The encoders clip what lies off the screen and
// send nothing for a drawing that would not show.
template <int Width, int Height>
class PanelObjectScreenHardware : public PanelObjectScreen {
public:
    // Where the encoded commands go instead of a processor (a test's
    // emulated display).
    using CommandSink = std::function<void(const std::vector<std::uint8_t>& bytes)>;

    PanelObjectScreenHardware(PanelBase* panel, int index, int pageCount, PanelMessageProcessor& processor)
        : PanelObjectScreen(panel, index, pageCount, Width, Height)
        , mProcessor(&processor)
    {
    }
    PanelObjectScreenHardware(PanelBase* panel, int index, int pageCount, CommandSink sink)
        : PanelObjectScreen(panel, index, pageCount, Width, Height)
        , mSink(std::move(sink))
    {
    }

    void SetDrawLayer(int layer) override;
    void ShowLayer(int layer) override;
    void HideLayer(int layer) override;
    void SetLayerWindow(const PanelRect& window) override;
    void ClearScreen() override;
    void SetDrawColour(int colour) override;
    void SetClipRect(const PanelRect& clip) override;
    void DrawPixel(int x, int y) override;
    void InvertPixel(int x, int y) override;
    void DrawLine(int x1, int y1, int x2, int y2, int pattern) override;
    void FillRect(const PanelRect& rect, int filled) override;
    void DrawRect(const PanelRect& rect, int filled) override;
    void DrawEllipse(int x, int y, int width, int height) override;
    void FillEllipse(int x, int y, int width, int height) override;
    void DrawBitmap(int index, int x, int y) override;
    void InvertRect(const PanelRect& rect, bool filled) override;
    void SetFont(int font) override;
    void DrawTextAt(const std::string& text, int x, int y) override;
    void DrawTextWithMark(const std::string& text, int x, int y, int index, int mark) override;
    void DrawText(const std::string& text, const PanelRect& rect, int alignment, bool clearFirst, bool inverted,
                  bool clip) override;
    void DrawEnvelope(const PanelRect& rect, const int (&values)[8], int extra) override;
    void SetScreenDark(bool dark) override;
    void SetContrast(int level) override;

    // Commands sent (each drawing operation that showed).
    std::uint64_t GetCommandCount() const { return mCommands; }

private:
    // The buffer a command is encoded into, this thread's, emptied (its room
    // kept from one command to the next); the link and the sink copy what
    // they are sent.
    std::vector<std::uint8_t>& Fresh();
    void Send(const std::vector<std::uint8_t>& bytes);

    PanelMessageProcessor* mProcessor = nullptr;
    CommandSink mSink;
    // What the display was last sent; -1 until first sent.
    int mSentLayer = -1;
    int mSentColour = -1;
    int mSentFont = -1;
    std::uint64_t mCommands = 0;
};

extern template class PanelObjectScreenHardware<128, 64>;

} // namespace Quorvane
