#pragma once

namespace Quorvane::Tessal8Panel {

class FrontPanel;

// The tessaloom's system and service pages into the panel's page table: in
// normal play the Utility (0), Write (1) and Randomize (2) pages, in the
// test modes (panel modes 1 to 3) the factory test page (8) alone.
void CreateSystemPages(FrontPanel& panel);

} // namespace Quorvane::Tessal8Panel
