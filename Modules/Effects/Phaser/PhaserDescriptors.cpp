/*
 * Sets up the phaser's attack time with limits of 0.01 and 100 seconds.
 */
#include "Modules/Effects/Phaser/PhaserDescriptors.h"

namespace Quorvane {

PhaserDescriptors::PhaserDescriptors() : attack("Phaser Attack", nullptr, true, 0.01f, 100.0f) {}

} // namespace Quorvane
