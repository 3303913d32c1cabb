/*
 * Amends the table that the base class has set up and adds three kinds at indices 12 to 14. An
 * index stands for the same kind in mEntries and mCategories, so the two must be changed together.
 */
#include "Products/Tessal8/Product/DataTypes/Tessal8DataTypeTable.h"

#include "Database/SoundDatabase.pb.h"

namespace Quorvane::Tessal8 {

namespace Db = ZarnProtocolMessage::SoundDatabase;

Tessal8DataTypeTable::Tessal8DataTypeTable()
{
    mEntries[7].write = 1;
    mEntries[9].additionalType = "Pitch Lane";
    mEntries[11].additionalType = "Step Seq Lane";
    mEntries[12] = {"Wave Sequence", "WaveSeq", "Wave Seq", 1, 0, 1, Db::DATA_TYPE_WAVE_SEQUENCER, ""};
    mEntries[13] = {"Sample Lane", "Sample", "Sample Lane", 1, 0, 1,
                    Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE, "Sample Lane"};
    // Has the same database type as entry 13, so the additional type in the last field has to
    // differ.
    mEntries[14] = {"Gate Lane", "Gate", "Gate Lane", 1, 0, 1, Db::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE,
                    "Gate Lane"};
    mCategories[12].names = {"Tempo", "Time", "User"};
    mCategories[13].names = {"Acoustic", "Complex", "Drums", "Electric", "Percussion", "SFX", "Synth", "User"};
    mCategories[14].names = {"Simple", "Complex", "User"};
}

const CommonProduct::DataTypeTable& GetDataTypeTable()
{
    static const Tessal8DataTypeTable table;
    return table;
}

} // namespace Quorvane::Tessal8
