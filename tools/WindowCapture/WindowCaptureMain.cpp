// Writes what an X window shows as a PNG image.
//
//   WindowCapture <png> [window id]     (default: the whole screen)
//
// The display is $DISPLAY. The window id is decimal or 0x-hexadecimal, as
// xdotool prints it. The image is read from the X server (XGetImage of the
// window's area on the root window, so a window's frame and what lies on
// top are captured as a person sees them).

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <juce_graphics/juce_graphics.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The X error of the last request, noted instead of Xlib's default handler
// ending the program (a window that went between its search and the
// capture is an error the caller is told of, as any other).
int gLastError = 0;

int NoteError(Display*, XErrorEvent* event)
{
    gLastError = event->error_code;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: WindowCapture <png> [window id]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "ERROR: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(NoteError);
    const Window root = DefaultRootWindow(display);
    Window window = root;
    if (argc == 3)
        window = static_cast<Window>(std::strtoul(argv[2], nullptr, 0));
    const char* name = argc == 3 ? argv[2] : "(the screen)";

    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0 || gLastError != 0) {
        std::fprintf(stderr, "ERROR: no window %s on the display\n", name);
        XCloseDisplay(display);
        return 1;
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child) || gLastError != 0) {
        std::fprintf(stderr, "ERROR: the window %s went while it was captured\n", name);
        XCloseDisplay(display);
        return 1;
    }
    XWindowAttributes rootAttributes;
    XGetWindowAttributes(display, root, &rootAttributes);
    // The part of the window that lies on the screen.
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    const int width = std::min(x + attributes.width, rootAttributes.width) - left;
    const int height = std::min(y + attributes.height, rootAttributes.height) - top;
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "ERROR: the window is not on the screen\n");
        return 1;
    }
    XImage* image = XGetImage(display, root, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr || gLastError != 0) {
        if (image != nullptr)
            XDestroyImage(image);
        std::fprintf(stderr, "ERROR: the image cannot be read\n");
        return 1;
    }
    juce::Image picture(juce::Image::RGB, width, height, false);
    {
        juce::Image::BitmapData pixels(picture, juce::Image::BitmapData::writeOnly);
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                const unsigned long pixel = XGetPixel(image, column, row);
                const auto channel = [pixel](unsigned long mask) {
                    int shift = 0;
                    while (mask != 0 && (mask & 1) == 0) {
                        mask >>= 1;
                        ++shift;
                    }
                    return static_cast<juce::uint8>(((pixel >> shift) & mask) * 255 / (mask != 0 ? mask : 1));
                };
                pixels.setPixelColour(column, row,
                                      juce::Colour(channel(image->red_mask), channel(image->green_mask),
                                                   channel(image->blue_mask)));
            }
        }
    }
    XDestroyImage(image);
    XCloseDisplay(display);

    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    if (!out.openedOk() || !png.writeImageToStream(picture, out)) {
        std::fprintf(stderr, "ERROR: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
