#pragma once

#include <string>

namespace Quorvane::UpdaterResources {

// The stand-in logos and icon, drawn here as PNG images of the sizes the
// window lays out: the product logo (780 x 188), the maker's logo small
// (160 x 66) and large (1078 x 444) and the application icon (128 x 128).
// Texts are drawn in the typeface of `fontPath` (Roboto).
bool WriteStandInImages(const std::string& folder, const std::string& fontPath, std::string& error);

} // namespace Quorvane::UpdaterResources
