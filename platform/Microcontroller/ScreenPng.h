#pragma once

#include "platform/Microcontroller/EmulatedDisplay.h"

#include <string>

namespace Quorvane::TovikPi {

// Writes what the emulated display shows as a PNG file (libpng), replacing
// `path` only once the whole file is written.
//   scale 1: 128 x 64 grey pixels, 0 dark and 255 lit, for comparisons;
//   scale n > 1: n x n blocks per pixel, lit ones in the display's colour at
//   the brightness of its contrast, with a one-pixel dark seam between
//   blocks when n is 3 or more, for people.
// False, with `error` set, when the file cannot be written.
bool WriteScreenPng(const std::string& path, const EmulatedDisplay::Pixels& pixels, int scale, int contrast, std::string& error);

// Reads a 1:1 screen picture (128 x 64, any format libpng reads; a pixel is
// lit when its grey value is 128 or more). False, with `error` set, when the
// file cannot be read or has another size.
bool ReadScreenPng(const std::string& path, EmulatedDisplay::Pixels& pixels, std::string& error);

// Writes the difference of two screens for people, 4 x 4 blocks per pixel:
// lit in both light grey, dark in both black, lit only in `actual` red, lit
// only in `expected` blue.
bool WriteScreenDifferencePng(const std::string& path, const EmulatedDisplay::Pixels& actual, const EmulatedDisplay::Pixels& expected,
                              std::string& error);

} // namespace Quorvane::TovikPi
