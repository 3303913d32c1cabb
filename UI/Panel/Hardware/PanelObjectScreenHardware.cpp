/*
 * Turns drawing calls on the panel screen into encoded command bytes and passes them on to the
 * display's link. A method takes the calling thread's emptied buffer from Fresh, lets a
 * ScreenCommands encoder append to it, and gives it to Send, which drops an empty buffer and
 * otherwise counts and delivers it. Layer, colour and font are settings the display keeps, so
 * their setters compare with the value last sent and may send nothing. The other operations hold
 * no such memory and are encoded anew on every call.
 */
#include "UI/Panel/Hardware/PanelObjectScreenHardware.h"

#include "UI/Panel/Hardware/PanelMessageProcessor.h"
#include "platform/Microcontroller/ScreenCommands.h"

namespace Quorvane {

namespace ScreenCommands = TovikPi::ScreenCommands;

namespace {

// Copies the four numbers by position and does no clipping; that is left to the encoders.
TovikPi::ScreenRect ToLink(const PanelRect& rect)
{
    return {rect.x, rect.y, rect.width, rect.height};
}

} // namespace

// The buffer is shared by all screens of this size on the thread, so the reference holds one
// command only: encode and send it before the next Fresh, which empties it.
template <int Width, int Height>
std::vector<std::uint8_t>& PanelObjectScreenHardware<Width, Height>::Fresh()
{
    // One per thread: a drawing refused on another thread may still reach a
    // command here.
    thread_local std::vector<std::uint8_t> bytes;
    bytes.clear();
    return bytes;
}

// An encoder that appends nothing ends here, so the command is neither counted nor delivered. A
// sink, when set, is used instead of the processor. The count goes up before delivery, so it also
// counts a command when neither of the two is there to take it.
template <int Width, int Height>
void PanelObjectScreenHardware<Width, Height>::Send(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.empty())
        return;
    ++mCommands;
    if (mSink)
        mSink(bytes);
    else if (mProcessor != nullptr)
        mProcessor->SendScreen(bytes);
}

// The base class is told first, even when nothing is sent, so its state follows each call. For
// example, layer 1 set twice: the first call finds -1, encodes and remembers 1; the second finds 1
// and returns before touching the buffer.
template <int Width, int Height>
void PanelObjectScreenHardware<Width, Height>::SetDrawLayer(int layer)
{
    PanelObjectScreen::SetDrawLayer(layer);
    if (layer == mSentLayer)
        return;
    std::vector<std::uint8_t>& bytes = Fresh();
    // Remembered only when the encoder reports success. After a refused layer the old value
    // stands, and the same request is tried again next time instead of being taken for already
    // sent.
    if (ScreenCommands::AppendDrawLayer(bytes, layer))
        mSentLayer = layer;
    Send(bytes);
}

template <int Width, int Height>
void PanelObjectScreenHardware<Width, Height>::SetDrawColour(int colour)
{
    PanelObjectScreen::SetDrawColour(colour);
    // The starting value -1 means nothing sent yet, so a first request for colour -1 would count
    // as unchanged and return here.
    if (colour == mSentColour)
        return;
    std::vector<std::uint8_t>& bytes = Fresh();
    if (ScreenCommands::AppendColour(bytes, colour))
        mSentColour = colour;
    Send(bytes);
}

// Comparing with the last font sent makes saving and restoring cheap: ListBox::Draw sets font 0
// and then puts the old font back, which sends nothing when that was 0 already, and two commands
// when it was another valid font.
template <int Width, int Height>
void PanelObjectScreenHardware<Width, Height>::SetFont(int font)
{
    PanelObjectScreen::SetFont(font);
    if (font == mSentFont)
        return;
    std::vector<std::uint8_t>& bytes = Fresh();
    if (ScreenCommands::AppendFont(bytes, font))
        mSentFont = font;
    Send(bytes);
}

// The drawing operations: one command each.
#define QUORVANE_SCREEN_COMMAND(call)               \
    do {                                            \
        std::vector<std::uint8_t>& bytes = Fresh(); \
        ScreenCommands::call;                       \
        Send(bytes);                                \
    } while (false)

// The macro declares `bytes` itself, which is why the encoder call given to it can name a variable
// that is not seen in the method.
template <int Width, int Height>
void PanelObjectScreenHardware<Width, Height>::ShowLayer(int layer)
{
    QUORVANE_SCREEN_COMMAND(AppendShowLayer(bytes, layer));
}

template <int Width, int Height>
void PanelObjectScreenHardware<Width, Height>::HideLayer(int layer)
{
    QUORVANE_SCREEN_COMMAND(AppendHideLayer(bytes, layer));
}

// Not remembered here and not passed to the base class: setting the same window twice encodes it
// twice.
template <int Width, int Height>
void PanelObjectScreenHardware<Width, Height>::SetLayerWindow(const PanelRect& window)
{
    QUORVANE_SCREEN_COMMAND(AppendLayerWindow(bytes, ToLink(window)));
}

template <int Width, int Height>
void PanelObjectScreenHardware<Width, Height>::ClearScreen()
{
    QUORVANE_SCREEN_COMMAND(AppendClear(bytes));
}

// Like the layer window, encoded on each call with no comparison to the previous clip.
template <int Width, int Height>
void PanelObjectScreenHardware<Width, Height>::SetClipRect(const PanelRect& clip)
{
    QUORVANE_SCREEN_COMMAND(AppendClipRect(bytes, ToLink(clip)));
}

template <int Width, int Height>
void PanelObjectScreenHardware<Width, Height>::DrawPixel(int x, int y)
{
    QUORVANE_SCREEN_COMMAND(AppendPixel(bytes, x, y));
}

template <int Width, int Height>
void PanelObjectScreenHardware<Width, Height>::InvertPixel(int x, int y)
{
    QUORVANE_SCREEN_COMMAND(AppendInvertPixel(bytes, x, y));
}

template <int Width, int Height>
void PanelObjectScreenHardware<Width, Height>::DrawLine(int x1, int y1, int x2, int y2, int pattern)
{
    QUORVANE_SCREEN_COMMAND(AppendLine(bytes, x1, y1, x2, y2, pattern));
}

// `filled` alone chooses between a filled and an outlined rectangle; any value but 0 fills. The
// last argument, false here, is the one InvertRect sets to true.
template <int Width, int Height>
void PanelObjectScreenHardware<Width, Height>::FillRect(const PanelRect& rect, int filled)
{
    QUORVANE_SCREEN_COMMAND(AppendRectangle(bytes, ToLink(rect), filled != 0, false));
}

template <int Width, int Height>
void PanelObjectScreenHardware<Width, Height>::DrawRect(const PanelRect& rect, int filled)
{
    QUORVANE_SCREEN_COMMAND(AppendRectangle(bytes, ToLink(rect), filled != 0, false));
}

// Position and size are packed into a link rectangle, and the final flag is what separates the
// outline here from the filled form in FillEllipse.
template <int Width, int Height>
void PanelObjectScreenHardware<Width, Height>::DrawEllipse(int x, int y, int width, int height)
{
    QUORVANE_SCREEN_COMMAND(AppendEllipse(bytes, (TovikPi::ScreenRect{x, y, width, height}), false));
}

template <int Width, int Height>
void PanelObjectScreenHardware<Width, Height>::FillEllipse(int x, int y, int width, int height)
{
    QUORVANE_SCREEN_COMMAND(AppendEllipse(bytes, (TovikPi::ScreenRect{x, y, width, height}), true));
}

template <int Width, int Height>
void PanelObjectScreenHardware<Width, Height>::DrawBitmap(int index, int x, int y)
{
    QUORVANE_SCREEN_COMMAND(AppendBitmap(bytes, index, x, y));
}

// Uses the same encoder as FillRect and DrawRect, with the last flag true so that the pixels are
// inverted and not drawn in the current colour.
template <int Width, int Height>
void PanelObjectScreenHardware<Width, Height>::InvertRect(const PanelRect& rect, bool filled)
{
    QUORVANE_SCREEN_COMMAND(AppendRectangle(bytes, ToLink(rect), filled, true));
}

// Mind the argument order: this encoder takes the position before the text, while
// AppendTextWithMark takes the text first.
template <int Width, int Height>
void PanelObjectScreenHardware<Width, Height>::DrawTextAt(const std::string& text, int x, int y)
{
    QUORVANE_SCREEN_COMMAND(AppendText(bytes, x, y, text));
}

template <int Width, int Height>
void PanelObjectScreenHardware<Width, Height>::DrawTextWithMark(const std::string& text, int x, int y, int index,
                                                                int mark)
{
    QUORVANE_SCREEN_COMMAND(AppendTextWithMark(bytes, text, x, y, index, mark));
}

template <int Width, int Height>
void PanelObjectScreenHardware<Width, Height>::DrawText(const std::string& text, const PanelRect& rect, int alignment,
                                                        bool clearFirst, bool inverted, bool clip)
{
    QUORVANE_SCREEN_COMMAND(AppendTextInRect(bytes, text, ToLink(rect), alignment, clearFirst, inverted, clip));
}

// The array is taken by reference with its size, so a caller with other than eight values does not
// compile.
template <int Width, int Height>
void PanelObjectScreenHardware<Width, Height>::DrawEnvelope(const PanelRect& rect, const int (&values)[8], int extra)
{
    QUORVANE_SCREEN_COMMAND(AppendEnvelope(bytes, ToLink(rect), values, extra));
}

// The base class records the state, then the command is encoded without comparing it to the last
// one, so repeating the same state encodes it again.
template <int Width, int Height>
void PanelObjectScreenHardware<Width, Height>::SetScreenDark(bool dark)
{
    PanelObjectScreen::SetScreenDark(dark);
    QUORVANE_SCREEN_COMMAND(AppendScreenDark(bytes, dark));
}

// Handled as in SetScreenDark: recorded by the base class, then encoded on each call, even for an
// unchanged level.
template <int Width, int Height>
void PanelObjectScreenHardware<Width, Height>::SetContrast(int level)
{
    PanelObjectScreen::SetContrast(level);
    QUORVANE_SCREEN_COMMAND(AppendContrast(bytes, level));
}

#undef QUORVANE_SCREEN_COMMAND

// The member definitions are in this source file and the header declares this size extern, so the
// code for 128 by 64 is generated here. Another size needs its own line here, or its users fail to
// link.
template class PanelObjectScreenHardware<128, 64>;

} // namespace Quorvane
