#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Writes sample banks (index file, PCM files, start-cache preload file) for
// tests, benchmarks and development runs. It is built from the bank schema
// alone and shares no code with the bank reader, so that the reader can be
// checked against files it did not write itself.
//
// All frame numbers are frames of the sample (48 kHz); byte positions are
// counted from the start of a PCM file's data (after its 64-byte header).
// Nothing here is thread-safe beyond being free of shared state: calls on
// different designs may run on different threads.
namespace QuorvaneTools {

// Impulse: the first frame of every channel at the amplitude (1: full
// scale), every later frame silent, so that a render shows where the sample
// began to play to the frame; the period does not apply.
enum class Waveform { Sine, Saw, Noise, Impulse };

struct SampleContent {
    Waveform waveform = Waveform::Sine;
    int periodFrames = 100;        // exact whole period (480 Hz at 48 kHz)
    std::int64_t frames = 4800;    // total frames of data
    int channels = 1;              // 1 or 2 (16-bit)
    bool loops = true;             // loop_off = !loops; loops span whole periods
    std::int64_t loopStart = 0;    // frame; loop end = end of data
    int fileIndex = 0;             // PCM file of the bank
    std::vector<std::uint32_t> startOffsets;   // additional starts (choices 1..6)
    std::uint32_t start = 0, legatoStart = 0, loopOnlyStart = 0;
    bool encoded = false;          // encoding = 1, 8-bit codes, decoder states filled
    int linkTo = -1;               // >= 0: a SampleLink to that sample (no own data)
    int startCacheBytes = 4096;    // one start-cache range of this many bytes after every start point (0: none)
    float pitchOffset = 0.0f;      // semitones (pitch_offset); loopTune cents ...
    float loopTune = 0.0f; bool reversed = false; bool gainBoost = false;
    float amplitude = 0.5f;
};

struct KeyZoneContent {
    int sample = 0;
    int bottomKey = 0, topKey = 127, rootKey = 69;
    float fineTune = 0;
    int channel = 0;               // 0 both as recorded, 1 left, 2 right
    bool zoneSwitch = false;
    std::vector<float> levelOffsets = {};   // percent; written only when not empty
};

struct MultiSampleContent {
    std::string name;
    std::vector<KeyZoneContent> zones;
    int startOffsetCount = 0;
};

struct BankContent {
    std::uint8_t owner = 2;        // 0 maker ("Zarn", data XORed with the shared mask), 1 "QEL", 2 "User"
    std::uint16_t bankNumber = 1;
    std::string name = "Test Bank";
    std::vector<SampleContent> samples;
    std::vector<MultiSampleContent> multisamples;
    bool writePreloadFile = false; // the start-cache preload file with every range (preload_offset set)
    bool ownerless = false;        // omit the owner field
};

// Each damage yields a bank that a careful reader must refuse, or read with
// no data for the damaged sample (`WrittenBank::damagedSample`). The damages
// of the preload file write one whatever `writePreloadFile` says.
enum class Damage { None, WrongIdentifier, Truncated, MissingRequiredField, DataOffsetOutsideFile,
    StartCacheOutsideFile, StartCacheReversedRange, PreloadOffsetOutsideImage, NegativeFileIndex, LinkCycle,
    LinkOutOfRange, MissingPcmFile, UnsupportedFrameLayout, StartPointOutsideSample, ShortPreloadFile,
    PreloadLengthBeyondFile, GarbageBytes };

struct WrittenBank {
    std::string folder, indexPath, preloadPath;        // preloadPath empty without one
    std::vector<std::string> pcmPaths;                 // by file index
    std::vector<std::vector<std::uint8_t>> pcmData;    // the bytes after each file's 64-byte header, as stored
    // The sample whose record carries the damage (LinkCycle: the first of the
    // two), -1 when the damage is not in one sample's record.
    int damagedSample = -1;
    // The PCM file left out by Damage::MissingPcmFile, else -1. Its path
    // stays in `pcmPaths`, its data in `pcmData` is empty.
    int missingFile = -1;
};

// Byte length of every PCM and preload file's header.
constexpr int kPcmHeaderSize = 64;
// Zero bytes after the last sample's data in every PCM file and after the
// last range of the preload image.
constexpr int kDataPadding = 64;
constexpr std::uint8_t kIdentifierKindIndex = 1;
constexpr std::uint8_t kIdentifierKindMultiSample = 2;
constexpr std::uint8_t kIdentifierKindFile = 4;
constexpr std::uint32_t kIdentifierPositionBank = 0xFFFFFFFFu;
constexpr std::uint32_t kIdentifierPositionPreload = 0xFFFFFFFEu;

// The standard content: sines, saws and noise in several multisamples and key zones, loops of whole periods and
// one-shots, all start-point kinds, linked samples, mono and stereo, two PCM files, samples long enough to stream
// (> 128 KiB), start caches, encoded samples.
BankContent MakeStandardBank(std::uint8_t owner, std::uint16_t bankNumber);
// Position of the standard bank's "Sine A4": a looped 440 Hz sine at key 69 (amplitude 0.5) over the whole keyboard.
constexpr std::uint32_t kStandardSineA4Position = 5;
// The index buffer alone (what the index file holds). Empty when the design
// itself is unusable (see CheckBankContent).
std::vector<std::uint8_t> BuildIndex(const BankContent& design, Damage damage = Damage::None);
// Writes the bank below dataRoot/"Internal"/"Collections"/"Sample"/<OO-NNNN>/ with file names from the identifiers.
// Files of an earlier bank in the same folder that this one does not write
// (preload file, the missing PCM file) are removed. `written` may be null.
bool WriteBank(const std::string& dataRoot, const BankContent& design, Damage damage, WrittenBank* written, std::string* error);
// Text form of the 16-byte identifier (lower-case 8-4-4-4-12) and the file names.
std::string IdentifierText(const std::array<std::uint8_t, 16>& id);
std::array<std::uint8_t, 16> BankIdentifier(std::uint8_t owner, std::uint16_t bank, std::uint8_t kind, std::uint32_t position);

// False, with a reason, for a design the writer cannot lay out: no samples,
// frames < 1, channels not 1 or 2, period < 1, file index outside 0..127,
// loop start outside the data, a start point at or past the end, a link out
// of range or to another link, a key zone naming no sample, keys outside
// 0..127, more than six additional starts.
bool CheckBankContent(const BankContent& design, std::string* error);
// The owner byte of the identifiers and the folder name: 255 when
// `ownerless` or for an owner other than 0, 1 or 2.
std::uint8_t EffectiveOwner(const BankContent& design);
// The folder name below the collections folder, e.g. "00-0005".
std::string BankFolderName(std::uint8_t owner, std::uint16_t bank);
// The enumerator's name ("None", "Truncated", ...) and back.
const char* DamageName(Damage damage);
bool ParseDamage(const std::string& name, Damage* damage);
// 12·log2(440 / (48000 / periodFrames)): the pitch correction that makes a
// waveform of that period play A4 at root key 69.
float PitchOffsetForPeriod(int periodFrames);

} // namespace QuorvaneTools
