#pragma once

namespace Quorvane {

// The constants of one QEL Wah voicing: the squared pole radii at the heel
// (closed) and toe (open) ends, the output drive and the low peaking
// filter's coefficients (G = k0 m + k1 m1 + k2 m2 + k3 G1 + k4 G2).
struct QelWahVoicing {
    float heelRadiusSquared;
    float toeRadiusSquared;
    float drive;
    float k0, k1, k2, k3, k4;
};

// W470 (0) and W471 (1).
inline constexpr QelWahVoicing kQelWahVoicings[2] = {
    {0.99369526f, 0.86777174f, 3.7573242f, 1.0053301f, -1.9739900f, 0.9688287f, 1.9739900f, -0.97415924f},
    {0.99515831f, 0.92992830f, 4.36328125f, 1.0100555f, -1.9739900f, 0.9641032f, 1.9739900f, -0.97415924f},
};

} // namespace Quorvane
