#pragma once

// The text that `protoc --decode` prints, read back into a tree of its
// blocks and fields, so that a test can ask what one nested message of a
// written form holds (a field present, absent, or with a given text).

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Quorvane::TestSupport {

class DecodedText {
public:
    // Reads protoc's text output: "name {" opens a block, "}" closes it,
    // "name: value" is a field (the value as printed, quotes included).
    static DecodedText Parse(const std::string& text)
    {
        DecodedText root;
        std::vector<DecodedText*> open{&root};
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            const std::size_t first = line.find_first_not_of(' ');
            if (first == std::string::npos)
                continue;
            line = line.substr(first);
            if (line == "}") {
                if (open.size() > 1)
                    open.pop_back();
                continue;
            }
            if (line.size() > 2 && line.compare(line.size() - 2, 2, " {") == 0) {
                DecodedText& block = open.back()->mBlocks.emplace_back(line.substr(0, line.size() - 2), DecodedText())
                                         .second;
                open.push_back(&block);
                continue;
            }
            const std::size_t colon = line.find(": ");
            if (colon == std::string::npos)
                open.back()->mFields.emplace_back(line, "");
            else
                open.back()->mFields.emplace_back(line.substr(0, colon), line.substr(colon + 2));
        }
        return root;
    }

    // How many blocks named `name` this block holds.
    int CountBlocks(const std::string& name) const
    {
        int count = 0;
        for (const auto& block : mBlocks)
            count += block.first == name ? 1 : 0;
        return count;
    }
    bool HasBlock(const std::string& name) const { return CountBlocks(name) > 0; }
    // The `index`th block named `name`; an empty block when there is none.
    const DecodedText& Block(const std::string& name, int index = 0) const
    {
        for (const auto& block : mBlocks) {
            if (block.first == name && index-- == 0)
                return block.second;
        }
        static const DecodedText empty;
        return empty;
    }
    bool HasField(const std::string& name) const
    {
        for (const auto& field : mFields) {
            if (field.first == name)
                return true;
        }
        return false;
    }
    // The field's printed value; empty when the field is absent.
    std::string Field(const std::string& name) const
    {
        for (const auto& field : mFields) {
            if (field.first == name)
                return field.second;
        }
        return std::string();
    }
    bool IsEmpty() const { return mFields.empty() && mBlocks.empty(); }

private:
    std::vector<std::pair<std::string, std::string>> mFields;
    std::vector<std::pair<std::string, DecodedText>> mBlocks;
};

} // namespace Quorvane::TestSupport
