#pragma once

#include "Products/Common/Applications/Source/CommonLookAndFeel.h"

namespace Quorvane::Tessaloom {

// The product's look: the common look unchanged. The application context
// installs it as JUCE's default look and feel.
class TessaloomLookAndFeel : public Common::CommonLookAndFeel {};

} // namespace Quorvane::Tessaloom
