// Properties of the stored schema that stored files and peers rely on.

#include "Bank/InstrumentTrack.pb.h"
#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Bank/Performance.pb.h"
#include "Bank/Program.pb.h"
#include "Bank/Track.pb.h"
#include "Parameter/ControlTaper.pb.h"
#include "Parameter/ParameterValue.pb.h"
#include "Parameter/Value.pb.h"
#include "Storage/FileInfo.pb.h"
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.pb.h"

#include "TestSupport/HexBytes.h"

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include <string>

namespace {

using Quorvane::TestSupport::HexBytes;

using namespace ZarnProtocolMessage;

TEST(StoredSchemaTest, CurrentVersionsOfStoredRoots)
{
    EXPECT_EQ(Performance::CURRENT_VERSION, 2);
    EXPECT_EQ(Program::CURRENT_VERSION, 2);
    EXPECT_EQ(MultiSampleSet::CURRENT_VERSION, 1);
    EXPECT_EQ(FileInfo::ZARN_FILE_FORMAT_CURRENT_VERSION, 1);
    EXPECT_EQ(FileInfo::ZARN_FILE_FORMAT_INITIAL_VERSION, 0);
    // The enum says 1, yet step-sequencer files are stored as version 0: the
    // storage version is the object's, not this enum's.
    EXPECT_EQ(StepSequencer::CURRENT_VERSION, 1);
}

TEST(StoredSchemaTest, StorageTypeNamesAreShortMessageNames)
{
    // Stored files name a payload by this short name, without the package, so renaming a message
    // in its .proto changes what is written and looked for.
    EXPECT_EQ(Performance::descriptor()->name(), "Performance");
    EXPECT_EQ(Performance::descriptor()->full_name(), "ZarnProtocolMessage.Performance");
    EXPECT_EQ(Program::descriptor()->name(), "Program");
    EXPECT_EQ(MultiSampleSet::descriptor()->name(), "MultiSampleSet");
}

TEST(StoredSchemaTest, ValueCaseSurvivesForZeroValues)
{
    // The first byte is the field number times 8 plus the wire type: 08 is field 1 and 10 (hex) is
    // field 2, both varints. Members of a oneof keep their presence, so a zero is written and the
    // case can be told after parsing.
    Value null;
    null.set_null_value(0);
    EXPECT_EQ(HexBytes(null.SerializeAsString()), "08 00");

    Value zero;
    zero.set_int_value(0);
    EXPECT_EQ(HexBytes(zero.SerializeAsString()), "10 00");
    Value parsed;
    ASSERT_TRUE(parsed.ParseFromString(zero.SerializeAsString()));
    EXPECT_EQ(parsed.value_type_case(), Value::kIntValue);
}

TEST(StoredSchemaTest, WrappersWrittenByTheInstrumentCarryAnEmptyModulationList)
{
    IntParameter wrapper;
    // The mutable_ call alone makes the submessage present: 12 is field 2, length-delimited, and
    // 00 its length. Without the call nothing would be written.
    wrapper.mutable_modulation_list();
    EXPECT_EQ(HexBytes(wrapper.SerializeAsString()), "12 00");
}

TEST(StoredSchemaTest, TaperPositionsAreFixed32Floats)
{
    PiecewiseLinearControlTaper::BreakPoint point;
    // 0D is field 1 as fixed32. The float 0.15f has the bits 3E19999A, stored lowest byte first.
    point.set_control_position(0.15f);
    EXPECT_EQ(HexBytes(point.SerializeAsString()), "0D 9A 99 19 3E");
}

TEST(StoredSchemaTest, OffArpeggiatorSlotIsPresentAndEmpty)
{
    InstrumentTrack track;
    track.mutable_arpeggiator();
    EXPECT_EQ(HexBytes(track.SerializeAsString()), "22 00");
}

TEST(StoredSchemaTest, InvalidUtf8TextDoesNotParse)
{
    Track track;
    track.set_name("ok");
    std::string bytes = track.SerializeAsString();
    // The name is the one field set, so the last byte is the "k" of "ok". Its length stays right,
    // and 0xFF cannot occur in UTF-8.
    bytes.back() = '\xff';
    Track parsed;
    EXPECT_FALSE(parsed.ParseFromString(bytes));
}

TEST(StoredSchemaTest, NegativeZeroFloatIsSerialisedByTheRuntime)
{
    // Writers that must not store -0.0 normalise it themselves.
    FloatParameter wrapper;
    wrapper.set_value(-0.0f);
    EXPECT_EQ(HexBytes(wrapper.SerializeAsString()), "0D 00 00 00 80");
}

} // namespace
