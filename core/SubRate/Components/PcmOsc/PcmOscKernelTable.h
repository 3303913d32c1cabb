#pragma once

namespace Quorvane {

// The oscillator's polyphase interpolation kernels: 16 interpolators (0 for
// speeds below the sample's own rate, up to 15 for 2.75 times it and above,
// each smoother than the one before), 5 rows of 8 taps each. Row r of an
// interpolator is the kernel for the phase r / 4 of a frame; row 4 is row 0
// one tap later, so that a frame interpolates between rows r and r + 1.
// Every row sums to 1; rows 0 to 3 end in a zero tap, and rows 2 and 3 are
// rows 1 and 0 with their first seven taps reversed.
//
// Constant data, built before main; safe to read from any thread.
class PcmOscKernelTable {
public:
    static constexpr int kInterpolators = 16;
    static constexpr int kRows = 5;
    static constexpr int kTaps = 8;

    // The table in tap order.
    static const PcmOscKernelTable& Get();

    const float* GetRow(int interpolator, int row) const { return mRows[interpolator][row]; }
    // The same row with the even taps (0, 2, 4, 6) first, then the odd ones:
    // the order in which a mono lane unpacks its eight 16-bit taps.
    const float* GetEvenOddRow(int interpolator, int row) const { return mEvenOddRows[interpolator][row]; }

    // The interpolator for a phase increment (26 fractional bits):
    // (increment >> 23) - 7, clamped to 0 ... 15.
    // For rows r = 0 ... 3: row r (8 taps) followed by row r + 1 minus row r
    // (8 taps), so that a kernel blended by t is first + t * second; in tap
    // order and in even-odd order.
    const float* GetBlendRow(int interpolator, int row) const { return mBlendRows[interpolator][row]; }
    const float* GetEvenOddBlendRow(int interpolator, int row) const { return mEvenOddBlendRows[interpolator][row]; }

    static int SelectInterpolator(unsigned increment)
    {
        const int index = static_cast<int>(increment >> 23) - 7;
        return index < 0 ? 0 : (index > kInterpolators - 1 ? kInterpolators - 1 : index);
    }

private:
    PcmOscKernelTable();

    alignas(16) float mRows[kInterpolators][kRows][kTaps];
    alignas(16) float mEvenOddRows[kInterpolators][kRows][kTaps];
    alignas(16) float mBlendRows[kInterpolators][kRows - 1][2 * kTaps];
    alignas(16) float mEvenOddBlendRows[kInterpolators][kRows - 1][2 * kTaps];
};

} // namespace Quorvane
