#pragma once

#include <cstddef>
#include <string>

namespace Quorvane::TovikPi {

// The memory and storage checks of the test modes' start-up, whose results
// the factory test's entry page shows ("RAM", "EMMC").
namespace StartupSelfTests {

// The block the memory test covers when no heap size is given.
constexpr std::size_t kDefaultRamTestBytes = std::size_t{16} << 20;
// The file the storage test writes.
constexpr std::size_t kStorageTestBytes = std::size_t{1} << 20;
constexpr const char* kStorageTestFileName = ".startup-storage-test";

// Allocates `bytes` (the sample heap's size), writes a pattern that depends
// on every word's address and its complement, and reads both back; false
// when the memory could not be had or a word read back differs.
bool RunRamTest(std::size_t bytes);

// Writes a patterned file of kStorageTestBytes below `folder` (the data
// root), syncs it to the device, reads it back, compares and removes it;
// false when any step fails. `error` says which.
bool RunStorageTest(const std::string& folder, std::string& error);

} // namespace StartupSelfTests
} // namespace Quorvane::TovikPi
