#pragma once

namespace Quorvane {

class Context;
class Performance;
class Program;

// What the product does to a performance or program right after it was
// recalled: bends the recalled sound into the shape the instrument plays
// (its layer count, voice model, filters, effect families and fixed
// routings). Sounds are stored in a format shared by a family of products,
// so a recalled sound may hold more or fewer layers or effects in slots
// where this instrument does not take them.
//
// The product implements it and installs it into the engine context; with
// none installed a recall changes nothing after reading. The conformance
// runs inside the recall, on the recalling thread, under the lock the recall
// holds; it takes no lock of its own.
class RecallConformance {
public:
    // At the end of every performance recall.
    virtual void ConformRecalledPerformance(Performance& performance) = 0;
    // After a program was recalled for an instrument track (a program
    // change); true when anything changed.
    virtual bool ConformRecalledProgram(Program& program) = 0;

    // The context's conformance (null: none). `conformance` must outlive the
    // recalls of the context; null removes it.
    static void Install(Context& context, RecallConformance* conformance);
    static RecallConformance* Find(Context& context);

    // What the recalls call: the context's conformance, when there is one.
    // A sound it cannot conform (an entry it needs is missing) ends the
    // conformance with an "ERROR: " line naming the cause; the recalled
    // sound stays as far as it got.
    static void AfterPerformanceRecall(Context& context, Performance& performance);
    // False when nothing changed, there is no conformance or it failed.
    static bool AfterProgramRecall(Context& context, Program& program);

protected:
    ~RecallConformance() = default;
};

} // namespace Quorvane
