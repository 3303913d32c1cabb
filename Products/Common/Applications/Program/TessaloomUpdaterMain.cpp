// tessaloom Updater: JUCE's application entry on the updater's library.

#include "Products/Common/Applications/Source/TessaloomUpdaterApplication.h"

START_JUCE_APPLICATION(Quorvane::Tessaloom::TessaloomUpdaterApplication)
