#pragma once

// Test data for wave tables and wave-motion data: small "WMMS" files and
// stored wave records, built from a description. Shares no code with the
// readers.

#include <cstdint>
#include <string>
#include <vector>

namespace QuorvaneTools {

struct WaveMotionKeyEntry {
    std::uint8_t key = 60;
    std::uint8_t countA = 0;
    std::uint8_t countB = 0;
    std::uint16_t firstA = 0;
    std::uint16_t firstB = 0;
};

struct WaveMotionContent {
    std::int8_t channels = 1;
    std::vector<WaveMotionKeyEntry> keyMap;
    // One sample-map entry per value: its top value (byte 33).
    std::vector<std::uint8_t> sampleTopValues;
    std::uint32_t fileListCount = 1;
    // The "FDAT" count; -1: the file-list count.
    std::int64_t waveDataCount = -1;
    std::uint32_t sampleFrames = 64;
    // Bytes cut from the end of the file (a truncated file).
    std::size_t cutBytes = 0;
};

// The file's bytes. Entry, wave and sample bytes are filled with a pattern
// of their offsets; the 16-bit samples are a ramp.
std::vector<std::uint8_t> BuildWaveMotionFile(const WaveMotionContent& content);
bool WriteWaveMotionFile(const std::string& path, const WaveMotionContent& content);

// A stored wave record: the byte count (the waves' bytes plus
// `trailingBytes`), the waves' floats (each wave 2048 samples), then
// `trailingBytes` filler bytes. `countOverride` >= 0 writes that count
// instead (a record whose count disagrees with its length).
std::vector<std::uint8_t> BuildWaveRecord(const std::vector<std::vector<float>>& waves, std::uint32_t trailingBytes = 0,
                                          std::int64_t countOverride = -1);

// 2048 samples of sum over `harmonics` of amplitude / h x sin(2 pi h i / 2048)
// plus `dc` (a saw for all harmonics with 1 / h amplitudes).
std::vector<float> MakeHarmonicWave(int harmonics, float amplitude = 0.5f, float dc = 0.0f);
// 2048 samples of amplitude x sin(2 pi h i / 2048).
std::vector<float> MakeSineWave(int harmonic, float amplitude = 0.5f);

} // namespace QuorvaneTools
