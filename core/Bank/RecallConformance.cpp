/*
 * Keeps the context's conformance in a component that the first Install adds, and runs it for
 * finished recalls. Both recall entry points get it through Find, return at once when there is
 * none, and turn a std::exception into a line on stderr so that the calling recall carries on.
 */
#include "Bank/RecallConformance.h"

#include <atomic>
#include <cstdio>
#include <exception>

#include "Engine/Context/Context.h"

namespace Quorvane {

namespace {

// The context component that names the conformance.
struct RecallConformanceEntry {
    std::atomic<RecallConformance*> conformance{nullptr};
};

} // namespace

void RecallConformance::Install(Context& context, RecallConformance* conformance)
{
    RecallConformanceEntry* entry = context.GetComponents().Find<RecallConformanceEntry>();
    // Installing null into a context without an entry still adds one; Find answers null in both
    // cases.
    if (entry == nullptr)
        entry = &context.GetComponents().Emplace<RecallConformanceEntry>();
    entry->conformance.store(conformance, std::memory_order_release);
}

RecallConformance* RecallConformance::Find(Context& context)
{
    const RecallConformanceEntry* entry = context.GetComponents().Find<RecallConformanceEntry>();
    return entry != nullptr ? entry->conformance.load(std::memory_order_acquire) : nullptr;
}

void RecallConformance::AfterPerformanceRecall(Context& context, Performance& performance)
{
    RecallConformance* conformance = Find(context);
    if (conformance == nullptr)
        return;
    // Nothing is rolled back here: changes the conformance made before it threw stay in the
    // performance.
    try {
        conformance->ConformRecalledPerformance(performance);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ERROR: the recalled performance does not fit the instrument: %s\n", error.what());
    }
}

bool RecallConformance::AfterProgramRecall(Context& context, Program& program)
{
    RecallConformance* conformance = Find(context);
    if (conformance == nullptr)
        return false;
    try {
        return conformance->ConformRecalledProgram(program);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ERROR: the recalled program does not fit the instrument: %s\n", error.what());
        // Also the answer when part of the program was changed before the throw.
        return false;
    }
}

} // namespace Quorvane
