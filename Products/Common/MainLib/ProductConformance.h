#pragma once

#include <string_view>
#include <vector>

namespace Quorvane {

class Object;
class Performance;
class Program;

namespace CommonProduct {

// The conformance of recalled sounds shared by the products: the steps that
// bend a performance or program into a product's shape (layer count, voice
// model, allowed filters, modulator layout, effect families). A product
// derives from it, gives its constants and adds its own steps by overriding
// ConformProgram.
//
// Every change goes through the objects' ordinary operations, not recorded
// (change kind DIRECT), so listeners and clients see it. Each step answers
// whether it changed anything. Runs on the recalling thread under the lock
// the recall holds.
class ProductConformance {
public:
    virtual ~ProductConformance() = default;

    // ----- Shared steps -----

    // Makes the list hold `count` children: deletes those from `count` on
    // (unless `keepExtra`), creates the missing ones at the end.
    static bool ResizeList(Object& list, int count, bool keepExtra = false);
    // Sets the parameter to `value` unless it holds that integer already (a
    // value that is no integer counts as 0).
    static bool SetIntValueIfDifferent(Object& parameter, int value);
    // The child `childName` of `component`: its "Source" := `sourceId`, its
    // "Intensity Modulations" resized to 1 (its "0|Source" := the intensity
    // source) or, without intensity, to 0.
    static bool SetModulation(Object& component, std::string_view childName, int sourceId, bool withIntensity,
                              int intensitySource);
    // The object at `path` ("|"-separated names) below `root`; throws
    // std::out_of_range naming the path when it is absent.
    static Object& RequireObject(Object& root, std::string_view path);

    // ----- Programs and performances -----

    // One patch of the voice model `voiceModelType`, an allowed filter, the
    // voice modulators of `modulatorTypes`, three insert effects of their
    // families. True when anything changed.
    virtual bool ConformProgram(Program& program, int voiceModelType, const std::vector<int>& modulatorTypes);
    // `instrumentLayers` instrument tracks (each program conformed) followed
    // by `furtherLayers` tracks of type 2. True when anything changed.
    virtual bool ConformPerformanceTracks(Performance& performance, int instrumentLayers, int furtherLayers,
                                          int voiceModelType, const std::vector<int>& modulatorTypes);

protected:
    // The filter types the product allows and the replacement for others.
    virtual const std::vector<int>& GetAllowedFilterTypes() const = 0;
    virtual int GetReplacementFilterType() const = 0;
};

} // namespace CommonProduct
} // namespace Quorvane
