/*
 * Checks the text MidiNoteToText gives for a note number, spelled with sharps or flats and with or
 * without its octave. Numbers outside 0 to 127 give an empty text.
 */
#include "System/MidiNoteText.h"

#include <gtest/gtest.h>

namespace Quorvane {
namespace {

struct NoteCase {
    int note;
    bool sharps;
    bool withOctave;
    // Shifts the octave number: the rows fit note / 12 + offset - 5. Note 60 with offset 4 gives 5
    // + 4 - 5 = 4, and note 0 gives -1.
    int offset;
    const char* text;
};

class MidiNoteTextTest : public ::testing::TestWithParam<NoteCase> {};

TEST_P(MidiNoteTextTest, NamesTheNote)
{
    const NoteCase& c = GetParam();
    EXPECT_EQ(MidiNoteToText(c.note, c.sharps, c.withOctave, c.offset), c.text);
}

INSTANTIATE_TEST_SUITE_P(Notes, MidiNoteTextTest,
                         ::testing::Values(NoteCase{60, true, true, 4, "C4"}, NoteCase{61, true, true, 4, "C#4"},
                                           NoteCase{61, false, true, 4, "Db4"}, NoteCase{70, false, false, 4, "Bb"},
                                           NoteCase{69, true, true, 4, "A4"}, NoteCase{0, true, true, 4, "C-1"},
                                           NoteCase{0, true, true, 0, "C-5"}, NoteCase{127, true, true, 4, "G9"},
                                           NoteCase{66, false, true, 5, "Gb5"}, NoteCase{128, true, true, 4, ""},
                                           NoteCase{-1, true, false, 4, ""}));

} // namespace
} // namespace Quorvane
