/*
 * Converts display pixels to and from PNG files through libpng's simplified API. Both writers
 * build a complete pixel buffer in memory and hand it to WriteImage, which puts it on disk under a
 * temporary name and then renames it. The reader accepts only pictures of the display's own size
 * and reduces them to 0 and 1, so a screen written at scale 1 reads back with the same lit pixels.
 */
#include "platform/Microcontroller/ScreenPng.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Quorvane::TovikPi {

namespace {

constexpr int kWidth = EmulatedDisplay::kWidth;
constexpr int kHeight = EmulatedDisplay::kHeight;
constexpr int kMaxScale = 16;

// The lit pixels' colour at full contrast (a pale blue-white, as OLEDs show)
// and the dark ones'.
constexpr std::uint8_t kLit[3] = {0xD8, 0xF0, 0xFF};
constexpr std::uint8_t kDark[3] = {0x10, 0x12, 0x16};

} // namespace

namespace {

// Writes `buffer` (`format`, width x height) to `path` through a ".part"
// file that replaces it once complete.
bool WriteImage(const std::string& path, png_uint_32 format, int width, int height, const std::vector<std::uint8_t>& buffer,
                std::string& error)
{
    png_image image;
    // libpng requires the structure zeroed and its version set before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    // The temporary file sits beside the target, so the rename stays within one directory and a
    // failed write leaves an existing target untouched.
    const std::string temporary = path + ".part";
    // The row stride of 0 tells libpng that the rows are packed without padding, as the callers
    // build them.
    if (!png_image_write_to_file(&image, temporary.c_str(), 0, buffer.data(), 0, nullptr)) {
        error = "cannot write \"" + temporary + "\": " + image.message;
        png_image_free(&image);
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // The message is built before the clean-up, since std::remove may overwrite errno.
        error = "cannot write \"" + path + "\": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

bool ReadScreenPng(const std::string& path, EmulatedDisplay::Pixels& pixels, std::string& error)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = "cannot read \"" + path + "\": " + image.message;
        png_image_free(&image);
        return false;
    }
    // The header alone gives the size, so a wrong picture is refused before a buffer is allocated
    // for it. This also guarantees one grey byte per display pixel in the loop below.
    if (image.width != static_cast<png_uint_32>(kWidth) || image.height != static_cast<png_uint_32>(kHeight)) {
        error = "\"" + path + "\" is " + std::to_string(image.width) + " x " + std::to_string(image.height) + ", not 128 x 64";
        png_image_free(&image);
        return false;
    }
    // Setting the format makes libpng convert whatever the file holds to 8-bit grey. It must come
    // before PNG_IMAGE_SIZE, which computes the buffer size from it.
    image.format = PNG_FORMAT_GRAY;
    std::vector<std::uint8_t> buffer(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) {
        error = "cannot read \"" + path + "\": " + image.message;
        png_image_free(&image);
        return false;
    }
    // The caller's pixels are first touched here, so they keep their old content on every failure.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = buffer[i] >= 128 ? 1 : 0;
    return true;
}

bool WriteScreenDifferencePng(const std::string& path, const EmulatedDisplay::Pixels& actual, const EmulatedDisplay::Pixels& expected,
                              std::string& error)
{
    constexpr int kScale = 4;
    constexpr int width = kWidth * kScale;
    constexpr int height = kHeight * kScale;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(width * height * 3), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Integer division maps each output pixel back to its display pixel: x 9, y 5 gives
            // column 2 of row 1, index 130.
            const std::size_t at = static_cast<std::size_t>((y / kScale) * kWidth + x / kScale);
            std::uint8_t colour[3] = {0, 0, 0};
            if (actual[at] != 0 && expected[at] != 0)
                colour[0] = colour[1] = colour[2] = 0xA0;
            else if (actual[at] != 0)
                colour[0] = 0xFF;
            else if (expected[at] != 0)
                colour[1] = 0x60, colour[2] = 0xFF;
            std::copy_n(colour, 3, &buffer[static_cast<std::size_t>((y * width + x) * 3)]);
        }
    }
    return WriteImage(path, PNG_FORMAT_RGB, width, height, buffer, error);
}

bool WriteScreenPng(const std::string& path, const EmulatedDisplay::Pixels& pixels, int scale, int contrast, std::string& error)
{
    // Out-of-range scales are adjusted, not refused: 0 becomes 1 and 40 becomes 16.
    scale = std::clamp(scale, 1, kMaxScale);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(kWidth * scale);
    image.height = static_cast<png_uint_32>(kHeight * scale);
    std::vector<std::uint8_t> buffer;
    // Contrast plays no part at this scale, so comparison pictures depend on the pixels alone.
    if (scale == 1) {
        image.format = PNG_FORMAT_GRAY;
        buffer.resize(pixels.size());
        for (std::size_t i = 0; i < pixels.size(); ++i)
            buffer[i] = pixels[i] != 0 ? 255 : 0;
    } else {
        image.format = PNG_FORMAT_RGB;
        const int width = kWidth * scale;
        buffer.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(kHeight * scale) * 3, 0);
        // Lit pixels dim with the contrast, but stay visible at 0.
        const double brightness = 0.25 + 0.75 * std::clamp(contrast, 0, 127) / 127.0;
        // Each channel is blended from the dark colour towards the lit one. At contrast 0 the
        // brightness is 0.25, so red is 16 + 200 * 0.25 = 66; at 127 it reaches the full 216.
        std::uint8_t lit[3];
        for (int k = 0; k < 3; ++k)
            lit[k] = static_cast<std::uint8_t>(kDark[k] + (kLit[k] - kDark[k]) * brightness);
        // The seam takes the last column and row of each block: at scale 4 a lit pixel shows as 3
        // x 3. At scale 2 it would darken three of the four pixels, so there it is left out.
        const bool seams = scale >= 3;
        for (int y = 0; y < kHeight * scale; ++y) {
            for (int x = 0; x < width; ++x) {
                std::uint8_t* out = &buffer[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
                const bool seam = seams && (x % scale == scale - 1 || y % scale == scale - 1);
                const bool on = !seam && pixels[static_cast<std::size_t>((y / scale) * kWidth + x / scale)] != 0;
                const std::uint8_t* colour = on ? lit : kDark;
                std::copy_n(colour, 3, out);
            }
        }
    }

    return WriteImage(path, image.format, static_cast<int>(image.width), static_cast<int>(image.height), buffer, error);
}

} // namespace Quorvane::TovikPi
