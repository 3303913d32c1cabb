#pragma once

namespace Quorvane::CommonPanel {

// The page numbers of the screen's page table: the front panel, its
// sections and the pages address one another's pages by these.
enum PageNumber : int {
    kUtilityPage = 0,
    kWritePage = 1,
    kRandomizePage = 2,
    kTextEditPage = 3,
    kListBoxPage = 4,
    kSoundBrowserPage = 5,
    kModSourceSelectPage = 6,
    kModQuickFilterPage = 7,
    kFactoryTestPage = 8,
    kHelpPage = 9,
    kPerformPage = 10,
    kFilterPage = 11,
    kEnvelopePage = 12,
    kLfoPage = 13,
    kAmpPage = 14,
    kPitchPage = 15,
    kEffectsPage = 16,
    kArpeggiatorPage = 17,
    kWaveSequencePage = 18,
    kSequencerLanePage = 19,
    kModPage = 20,
    kVectorEnvelopePage = 21,
    kPageCount = 22,
};

} // namespace Quorvane::CommonPanel
