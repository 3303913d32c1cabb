#include "SubRate/Components/PcmOsc/PcmOscKernelTable.h"

#include <cmath>

namespace Quorvane {
namespace {

constexpr int kShapedTaps = 7;
// The centre of row 0, in taps; each further row moves it a quarter frame.
constexpr double kRowZeroCentre = 2.625;
constexpr double kWindowHalfWidth = 4.0;
constexpr double kPi = 3.14159265358979323846;

// Rows 0 and 1 of the interpolators for the lowest and the highest speeds;
// the ones between are windowed-sinc kernels.
constexpr double kSlowestRows[2][kShapedTaps] = {
    {0.019501, -0.099796, 0.435713, 0.748375, -0.126774, 0.02234, 0.00061},
    {0.010346, -0.040773, 0.134617, 0.948515, -0.061098, 0.004883, 0.00351},
};
constexpr double kFastestRows[2][kShapedTaps] = {
    {0.017579, 0.126713, 0.309458, 0.340129, 0.172185, 0.033082, 0.000855},
    {0.008148, 0.087436, 0.268105, 0.356487, 0.22074, 0.056124, 0.003113},
};

double Blackman(double x)
{
    if (std::fabs(x) >= kWindowHalfWidth)
        return 0.0;
    const double a = kPi * x / kWindowHalfWidth;
    return 0.42 + 0.5 * std::cos(a) + 0.08 * std::cos(2.0 * a);
}

// `cutOff` relative to the source's Nyquist frequency.
void WindowedSinc(double cutOff, double centre, double* taps)
{
    for (int i = 0; i < kShapedTaps; ++i) {
        const double x = i - centre;
        const double u = kPi * cutOff * x;
        const double sinc = x == 0.0 ? 1.0 : std::sin(u) / u;
        taps[i] = cutOff * sinc * Blackman(x);
    }
}

// Every row has unity gain at DC, the printed ones included.
void Normalise(double* taps)
{
    double sum = 0.0;
    for (int i = 0; i < kShapedTaps; ++i)
        sum += taps[i];
    for (int i = 0; i < kShapedTaps; ++i)
        taps[i] /= sum;
}

} // namespace

const PcmOscKernelTable& PcmOscKernelTable::Get()
{
    static const PcmOscKernelTable table;
    return table;
}

namespace {
// Builds the table before main, so that no audio thread is the first user.
[[maybe_unused]] const PcmOscKernelTable& gBuiltBeforeMain = PcmOscKernelTable::Get();
} // namespace

PcmOscKernelTable::PcmOscKernelTable()
{
    for (int k = 0; k < kInterpolators; ++k) {
        double shaped[2][kShapedTaps];
        for (int r = 0; r < 2; ++r) {
            if (k == 0 || k == kInterpolators - 1) {
                const double (&given)[2][kShapedTaps] = k == 0 ? kSlowestRows : kFastestRows;
                for (int i = 0; i < kShapedTaps; ++i)
                    shaped[r][i] = given[r][i];
            } else {
                // The pass band narrows as the speed range of the index rises.
                const double cutOff = 0.92 * 8.0 / (8.0 + k);
                WindowedSinc(cutOff, kRowZeroCentre + 0.25 * r, shaped[r]);
            }
            Normalise(shaped[r]);
        }
        float(&rows)[kRows][kTaps] = mRows[k];
        for (int i = 0; i < kShapedTaps; ++i) {
            rows[0][i] = static_cast<float>(shaped[0][i]);
            rows[1][i] = static_cast<float>(shaped[1][i]);
            rows[2][kShapedTaps - 1 - i] = rows[1][i];
            rows[3][kShapedTaps - 1 - i] = rows[0][i];
        }
        for (int r = 0; r < 4; ++r)
            rows[r][kTaps - 1] = 0.0f;
        rows[4][0] = 0.0f;
        for (int i = 1; i < kTaps; ++i)
            rows[4][i] = rows[0][i - 1];
        for (int r = 0; r < kRows; ++r)
            for (int i = 0; i < kTaps / 2; ++i) {
                mEvenOddRows[k][r][i] = rows[r][2 * i];
                mEvenOddRows[k][r][kTaps / 2 + i] = rows[r][2 * i + 1];
            }
        for (int r = 0; r < kRows - 1; ++r)
            for (int i = 0; i < kTaps; ++i) {
                mBlendRows[k][r][i] = mRows[k][r][i];
                mBlendRows[k][r][kTaps + i] = mRows[k][r + 1][i] - mRows[k][r][i];
                mEvenOddBlendRows[k][r][i] = mEvenOddRows[k][r][i];
                mEvenOddBlendRows[k][r][kTaps + i] = mEvenOddRows[k][r + 1][i] - mEvenOddRows[k][r][i];
            }
    }
}

} // namespace Quorvane
