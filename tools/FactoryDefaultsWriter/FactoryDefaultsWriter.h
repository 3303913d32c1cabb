#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Writes the factory defaults that development runs and tests start from:
// "Performance.defaults" and "Program.defaults" in the factory defaults
// folder of a data root ("<data root>/Internal/Defaults/Factory"), as
// stored-object files without metadata.
//
// Both come from the instrument's own objects, built in an engine context
// set up as the program sets up its own (the same makers and pools, the
// program product, the mixer, the product's voice model registered as the
// engine's start registers it): the built-in default performance (one
// instrument track whose program holds one patch), its patch given the
// product's voice model when it has another (the built-in default asks for a
// model type the product does not register, which leaves the patch "Off"),
// and the patch oscillator's first velocity zone set to the standard test
// bank's "Sine A4" multisample; the performance file holds that performance,
// the program file that track's program alone.
//
// The context lives over a scratch data root of its own (made in the system's
// temporary folder and removed again), so that nothing in the target data
// root (its database, sample banks, defaults files already there) changes
// what is written, and nothing but the two files is written there. The bank
// itself need not exist: the zone stores the multisample's UUID, which the
// program resolves once the bank is loaded.
//
// Threads: one call at a time, while no other engine context lives (the
// call builds and ends one); the file system's data root is set to the
// scratch root for the call's duration and restored, and the process's sound
// library is closed when the call returns.
namespace QuorvaneTools {

// The factory defaults folder below `dataRoot`.
std::filesystem::path FactoryDefaultsFolder(const std::string& dataRoot);
// The two files in it.
std::filesystem::path FactoryPerformanceDefaultsPath(const std::string& dataRoot);
std::filesystem::path FactoryProgramDefaultsPath(const std::string& dataRoot);

// Writes both files (each replaced atomically) for the "Sine A4" multisample
// of the standard bank with this owner and bank number. False, with a
// reason, for an empty data root or when an object or a file could not be
// made; a file written before the failure stays.
bool WriteFactoryDefaults(const std::string& dataRoot, std::uint8_t owner, std::uint16_t bank, std::string* error);

} // namespace QuorvaneTools
