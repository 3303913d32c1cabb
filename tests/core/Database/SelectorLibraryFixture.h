#pragma once

#include "Database/SelectorSoundLibrary.h"
#include "FailingSoundLibrary.h"
#include "OpenSoundDatabase.h"

#include <gtest/gtest.h>

namespace Quorvane {

// A test library over a fresh sounds table, attached for the selectors and
// sound lists for the test's length.
class SelectorLibraryFixture : public testing::Test {
protected:
    SelectorLibraryFixture()
    {
        SelectorSoundLibrary::Attach(&mLibrary, [this]() -> SoundDatabase* { return &mDatabase.Database(); });
    }
    ~SelectorLibraryFixture() override { SelectorSoundLibrary::Detach(&mLibrary); }

    // A record of a data type; its UUID is 16 times `uuidByte`.
    std::int64_t Add(std::int32_t dataType, const std::string& name, std::uint8_t uuidByte)
    {
        return mDatabase.Add(dataType, name, "", uuidByte);
    }

    OpenSoundDatabase mDatabase;
    FailingSoundLibrary mLibrary;
};

} // namespace Quorvane
