// Writes the seeds of the screen-command fuzzer (ScreenCommandExercise.h)
// into the folder given: screens drawn with the host's own encoders, as
// length-prefixed payloads, and a panel-link stream with LED and screen
// commands. make fuzz runs it before fuzzing.

#include "platform/Microcontroller/PanelCommands.h"
#include "platform/Microcontroller/ScreenCommands.h"

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Quorvane::TovikPi;
using Bytes = std::vector<std::uint8_t>;

// The framed messages of `encode` as length-prefixed payloads.
Bytes Payloads(const std::function<void(Bytes&)>& encode)
{
    // Each framed message is one leading byte, a length byte and that many bytes of payload; the
    // leading byte is dropped and the rest kept. With a length of 2, the four bytes c, 2, x, y
    // become 2, x, y and at moves from 0 to 4. The exercise takes lengths modulo 128, so a payload
    // must stay below 128 bytes to come back whole.
    Bytes framed;
    encode(framed);
    Bytes out;
    std::size_t at = 0;
    // Two bytes must be left to read a length. If encode appends nothing, the result is empty.
    while (at + 2 <= framed.size()) {
        const std::size_t length = framed[at + 1];
        out.push_back(static_cast<std::uint8_t>(length));
        out.insert(out.end(), framed.begin() + static_cast<std::ptrdiff_t>(at + 2), framed.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
        at += 2 + length;
    }
    return out;
}

void Write(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    // The folder must exist before the run: an ofstream creates files, not folders.
    const std::string folder = argv[1];
    using namespace ScreenCommands;
    Write(folder + "/title-page", Payloads([](Bytes& o) {
              AppendClear(o);
              AppendTextInRect(o, "A: Filter", {0, 0, 128, 11}, 6, false, true, false);
              AppendBitmap(o, 0, 113, 3);
              AppendBitmap(o, 1, 118, 3);
              // Comes before AppendText, which takes no font of its own.
              AppendFont(o, 0);
              AppendText(o, 1, 14, "Cutoff");
              AppendTextInRect(o, "1200", {70, 13, 57, 10}, 1, true, true, true);
          }));
    Write(folder + "/popup", Payloads([](Bytes& o) {
              // Layer 1 is chosen before the popup is drawn and layer 0 again at the end; the
              // window and the frame use the same rectangle.
              AppendDrawLayer(o, 1);
              AppendLayerWindow(o, {4, 6, 120, 54});
              AppendShowLayer(o, 1);
              AppendClear(o);
              AppendColour(o, 1);
              AppendRectangle(o, {4, 6, 120, 54}, false, false);
              AppendTextInRect(o, "Loading Sound Data", {5, 15, 118, 13}, 6, true, false, false);
              AppendHideLayer(o, 1);
              AppendDrawLayer(o, 0);
          }));
    const int envelope[8] = {10, 20, 30, 40, 1, 2, 3, 64};
    Write(folder + "/every-command", Payloads([&](Bytes& o) {
              AppendColour(o, 2);
              AppendFont(o, 4);
              AppendPixel(o, 3, 4);
              AppendInvertPixel(o, 5, 6);
              // Runs from x -20 to 200, beyond both sides of the 128-wide areas used elsewhere, so
              // the decoder meets negative and oversized coordinates.
              AppendLine(o, -20, 5, 200, 40, 1);
              AppendEllipse(o, {10, 10, 30, 20}, true);
              AppendRectangle(o, {-5, 50, 200, 30}, false, true);
              AppendText(o, 1, 57, "NETWORK CHANGE REQUIRES RESTART");
              AppendTextWithMark(o, "NAME", 4, 30, 2, 1);
              AppendEnvelope(o, {2, 36, 124, 27}, envelope, 5);
              AppendContrast(o, 40);
              AppendClipRect(o, {0, 11, 125, 53});
              AppendScreenDark(o, true);
          }));
    Write(folder + "/pictures-and-fonts", Payloads([&](Bytes& o) {
              AppendBitmap(o, 2 + 18, 70, 34);
              AppendBitmap(o, 21 + 55, 58, 25);
              AppendBitmap(o, 90, 78, 13);
              AppendBitmap(o, 92, 100, 35);
              AppendFont(o, 5);
              AppendText(o, 60, 13, "off KHMY");
              AppendFont(o, 6);
              AppendText(o, 33, 29, "MNOPQRSTUVWX");
              AppendFont(o, 0);
              // The literal is split because a hex escape takes every hex digit that follows, so
              // 97 and the 3 would be read as one number. The bytes are the UTF-8 forms of the
              // multiplication and degree signs.
              AppendText(o, 1, 44, "2\xC3\x97" "3 40\xC2\xB0");
              const int steep[8] = {127, 127, 127, 127, 10, 10, 10, 127};
              AppendEnvelope(o, {0, 0, 128, 64}, steep, 1);
          }));
    // Does not go through Payloads, so the messages keep their framing for the controller, which
    // reads the input as a link stream.
    Bytes link;
    const PanelCommands::LedDescriptor led{PanelCommands::LedDescriptor::kThreeColour, 0, {10, 11, 12}, 127};
    PanelCommands::AppendLedLevel(link, led, 100, {1.0f, 0.0f, 0.5f});
    PanelCommands::AppendLedBlink(link, led, 250, 250, {1.0f, 1.0f, 1.0f}, {});
    PanelCommands::AppendLedTrim(link, led, 90);
    AppendTextInRect(link, "Link", {0, 0, 128, 11}, 6, false, true, false);
    link.insert(link.end(), {0, 0, 0x85, 0, 0x81, 0});
    Write(folder + "/link-stream", link);
    return 0;
}
