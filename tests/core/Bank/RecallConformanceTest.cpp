/*
 * Checks what happens at the end of a recall, when a conformance installed in the context may
 * adapt the sound that was just read. A source performance is stored into a message, and the rig's
 * own performance recalls that message, so its tracks and name can come only from the message. The
 * recording conformance then notes what it was handed and renames it, or throws. The final name
 * tells the outcomes apart: "Conformed" when the conformance had the last word, "Stored" when
 * there was none or it failed. The conformance is found through the context, so it has to be
 * installed before the recall.
 */
#include "Bank/RecallConformance.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Bank/Performance.h"
#include "Bank/Program.h"
#include "Engine/Context/Context.h"
#include "core/Bank/PerformanceTestRig.h"

namespace Quorvane::Testing {
namespace RecallConformanceTests {

// Records what it is asked to conform; renames it, or fails on request.
class RecordingConformance final : public RecallConformance {
public:
    void ConformRecalledPerformance(Performance& performance) override
    {
        // Counted at the moment of the call, so the number shows whether the tracks had already
        // been read.
        tracksSeen.push_back(performance.GetTracks().GetNumChildren());
        if (fail)
            throw std::out_of_range("no entry 3 in \"Tracks\"");
        // Reached only when nothing was thrown, so a failing conformance leaves the name as it was
        // recalled.
        performance.GetNameParameter().SetValue(TextValue("Conformed"), Object::DIRECT);
    }
    bool ConformRecalledProgram(Program& program) override
    {
        ++programs;
        if (fail)
            throw std::out_of_range("no entry 0 in \"Patches\"");
        program.GetNameParameter().SetValue(TextValue("Conformed"), Object::DIRECT);
        return true;
    }

    std::vector<int> tracksSeen;
    int programs = 0;
    bool fail = false;
};

class RecallConformanceTest : public PerformanceTestRig {
protected:
    // The context keeps a plain pointer to the member below. This body runs before the members are
    // destroyed, so the pointer is gone from the context before its target is.
    ~RecallConformanceTest() override { RecallConformance::Install(context, nullptr); }

    Performance::Message StoredWithTracks(int count)
    {
        std::vector<TrackType> types(static_cast<std::size_t>(count), TrackType::Instrument);
        Performance source("");
        AddTracks(source, types);
        source.GetNameParameter().SetValue(TextValue("Stored"), Object::DIRECT);
        Performance::Message message;
        source.Store(message);
        return message;
    }

    static std::string NameOf(Performance& performance)
    {
        return std::string(performance.GetNameParameter().GetValue().GetString());
    }

    RecordingConformance conformance;
};

TEST_F(RecallConformanceTest, APerformanceRecallEndsWithTheConformanceOfWhatItRead)
{
    const Performance::Message message = StoredWithTracks(2);
    RecallConformance::Install(context, &conformance);
    EXPECT_EQ(RecallConformance::Find(context), &conformance);
    performance->Recall(message);
    // Called once, after the tracks and the name were read.
    EXPECT_EQ(conformance.tracksSeen, std::vector<int>{2});
    EXPECT_EQ(NameOf(*performance), "Conformed");
    // Programs read with the performance are conformed with it, not one by
    // one.
    EXPECT_EQ(conformance.programs, 0);
}

TEST_F(RecallConformanceTest, WithoutAConformanceTheRecallKeepsWhatItRead)
{
    const Performance::Message message = StoredWithTracks(2);
    EXPECT_EQ(RecallConformance::Find(context), nullptr);
    performance->Recall(message);
    EXPECT_EQ(NameOf(*performance), "Stored");
    Program program;
    EXPECT_FALSE(RecallConformance::AfterProgramRecall(context, program));
    // Removed again, it is no longer called.
    RecallConformance::Install(context, &conformance);
    // Installing null takes the conformance out again, and the recall goes back to its plain form.
    RecallConformance::Install(context, nullptr);
    performance->Recall(message);
    EXPECT_TRUE(conformance.tracksSeen.empty());
}

TEST_F(RecallConformanceTest, AConformanceThatFailsEndsWithAnErrorLineAndTheRecalledSoundStays)
{
    const Performance::Message message = StoredWithTracks(2);
    RecallConformance::Install(context, &conformance);
    conformance.fail = true;
    // The capture spans both failing calls, so one string holds both error lines.
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(performance->Recall(message));
    Program program;
    // The exception does not reach the caller: it becomes an error line and the result false, the
    // same result as without a conformance.
    EXPECT_FALSE(RecallConformance::AfterProgramRecall(context, program));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("ERROR: the recalled performance does not fit the instrument: no entry 3 in \"Tracks\""),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("ERROR: the recalled program does not fit the instrument: no entry 0 in \"Patches\""),
              std::string::npos)
        << errors;
    EXPECT_EQ(performance->GetTracks().GetNumChildren(), 2);
    EXPECT_EQ(NameOf(*performance), "Stored");
}

} // namespace RecallConformanceTests
} // namespace Quorvane::Testing
