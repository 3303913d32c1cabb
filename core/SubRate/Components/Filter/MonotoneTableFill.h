#pragma once

#include <cmath>

namespace Quorvane {

// One fixed row of a table built from a few given rows: the entry at `index`
// holds `value`.
struct TableRow {
    int index;
    double value;
};

// Fills table[rows[0].index] ... table[rows[count - 1].index] with the
// monotone cubic (Fritsch-Carlson) interpolant through the rows, which must
// be sorted by index. Between two neighbouring rows the entries run
// monotonically from one row's value to the other's and never overshoot
// either; where the rows turn (a local extremum) the curve is flat at that
// row. The given rows (at most 64) are stored exactly (as float). For the
// start-up construction of fixed tables, not for the audio path.
inline void FillMonotoneThroughRows(float* table, const TableRow* rows, int count)
{
    if (count <= 0)
        return;
    if (count == 1) {
        table[rows[0].index] = static_cast<float>(rows[0].value);
        return;
    }
    constexpr int kMaxRows = 64;
    double slope[kMaxRows];
    double tangent[kMaxRows];
    const int n = count < kMaxRows ? count : kMaxRows;
    for (int k = 0; k + 1 < n; ++k)
        slope[k] = (rows[k + 1].value - rows[k].value) / double(rows[k + 1].index - rows[k].index);
    tangent[0] = slope[0];
    tangent[n - 1] = slope[n - 2];
    for (int k = 1; k + 1 < n; ++k) {
        const double left = slope[k - 1];
        const double right = slope[k];
        if (left * right <= 0.0) {
            tangent[k] = 0.0;
        } else {
            // Weighted harmonic mean of the neighbouring slopes (Fritsch and
            // Butland), which keeps every segment monotone.
            const double h0 = rows[k].index - rows[k - 1].index;
            const double h1 = rows[k + 1].index - rows[k].index;
            const double w0 = 2.0 * h1 + h0;
            const double w1 = h1 + 2.0 * h0;
            tangent[k] = (w0 + w1) / (w0 / left + w1 / right);
        }
    }
    // The end tangents must not exceed three times the end slopes.
    for (int k : {0, n - 1}) {
        const double s = slope[k == 0 ? 0 : n - 2];
        if (tangent[k] * s <= 0.0)
            tangent[k] = 0.0;
        else if (std::fabs(tangent[k]) > 3.0 * std::fabs(s))
            tangent[k] = 3.0 * s;
    }
    for (int k = 0; k + 1 < n; ++k) {
        const int i0 = rows[k].index;
        const int i1 = rows[k + 1].index;
        const double h = i1 - i0;
        const double y0 = rows[k].value;
        const double y1 = rows[k + 1].value;
        for (int i = i0; i < i1; ++i) {
            const double t = (i - i0) / h;
            const double t2 = t * t;
            const double t3 = t2 * t;
            const double value = (2.0 * t3 - 3.0 * t2 + 1.0) * y0 + (t3 - 2.0 * t2 + t) * h * tangent[k]
                + (-2.0 * t3 + 3.0 * t2) * y1 + (t3 - t2) * h * tangent[k + 1];
            table[i] = static_cast<float>(value);
        }
    }
    table[rows[n - 1].index] = static_cast<float>(rows[n - 1].value);
}

} // namespace Quorvane
