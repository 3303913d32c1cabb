#pragma once

#include <string>
#include <string_view>

namespace Quorvane {

// A text made fit to be a file name: removes every '"', '#', '@', ',', ';',
// ':', '<', '>', '*', '^', '|', '?', '\\', '/', '.', carriage return and line
// feed, and with `strict` also every blank and tab; cuts the result to 128
// bytes (never inside a UTF-8 sequence); removes trailing white space.
std::string CleanFileName(std::string_view text, bool strict);

} // namespace Quorvane
