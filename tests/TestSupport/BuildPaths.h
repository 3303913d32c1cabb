#pragma once

// Where this checkout keeps its source tree and its built programs.
//
// The paths are compiled into one small object of the build
// (<build>/generated/BuildPaths.cpp, written by cmake/BuildPaths.cmake), not
// into the tests that use them: every other object then compiles to the same
// bytes in every checkout, and one compiler cache serves them all.

namespace Quorvane::TestSupport::BuildPaths {

// The root of the source tree (the folder holding core/ and tests/).
const char* SourceRoot();
// The build folder.
const char* BinaryRoot();

// The built programs the tests run.
const char* TovikSynth();
const char* SampleBankWriter();
const char* FactoryDefaultsWriter();
const char* EffectTableWriter();
const char* ShapeTableWriter();
const char* SoundLibraryDriver();

} // namespace Quorvane::TestSupport::BuildPaths
