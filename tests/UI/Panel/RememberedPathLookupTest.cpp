// The remembered path look-up answers what FindObjectByPath answers, from
// each base and for each form of path, before and after each kind of edit of
// the tree, and through an object alias whose value changes.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Context/Context.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Storage/ServerObject.h"
#include "SubRate/Modulation/ObjectAlias.h"
#include "UI/Panel/RememberedPathLookup.h"

namespace Quorvane {
namespace {

// root "" > A > (B > D, C), and a spare "E" to add.
class RememberedPathLookupTest : public testing::Test {
protected:
    RememberedPathLookupTest()
    {
        root.AddChildObject(&a);
        a.AddChildObject(&b);
        a.AddChildObject(&c);
        b.AddChildObject(&d);
    }

    // Every path from every base, asked twice (the second answer is the
    // remembered one), as FindObjectByPath finds it now.
    void ExpectAnswersOfTheTreeAsItIs(const std::string& when)
    {
        static const char* const kPaths[] = {"A",    "A|B", "A|B|D", "|A||B|", "",  "..",  "..|C", "B|..|C",
                                             "A|X",  "B|D", "D",     "C",      "E", "B|E", "A|E",  "X"};
        for (Object* base : std::vector<Object*>{&root, &a, &b, &c}) {
            for (const char* path : kPaths) {
                Object* plain = base->FindObjectByPath(path);
                for (int ask = 0; ask < 2; ++ask)
                    EXPECT_EQ(FindObjectByPathRemembered(base, path), plain)
                        << when << ": from \"" << base->GetName() << "\", \"" << path << "\", ask " << ask;
            }
        }
    }

    Context context;
    Context::ScopedInstall install{&context};
    // Children first: a parent goes first and lets its children go.
    ServerObject d{"D"};
    ServerObject c{"C"};
    ServerObject b{"B"};
    ServerObject a{"A"};
    ServerObject root{""};
};

TEST_F(RememberedPathLookupTest, AnswersFollowEveryKindOfEditOfTheTree)
{
    // Added and taken away again by the edits below.
    ServerObject twin("B");
    ServerObject spare("E");
    auto* doomed = new ServerObject("E");
    struct Edit {
        const char* name;
        std::function<void()> apply;
    };
    const std::vector<Edit> edits = {
        {"a child added after the one found", [&] { b.AddChildObject(&spare); }},
        {"a child of the same name added before it",
         [&] {
             Object* const children[] = {&twin};
             a.AddChildObjects(children, 1, 0);
         }},
        {"that child removed again", [&] { a.RemoveChildObjects(0, 1, false); }},
        {"the child found renamed", [&] { b.Rename("X"); }},
        {"renamed back", [&] { b.Rename("B"); }},
        {"a child replaced", [&] { b.ReplaceChildObject(1, doomed, false); }},
        {"the child found deleted", [&] { b.DeleteChildObject(1, 1, Object::DIRECT); }},
        {"a whole branch removed", [&] { root.RemoveChildObjects(0, 1, false); }},
        {"and put back", [&] { root.AddChildObject(&a); }},
    };
    ExpectAnswersOfTheTreeAsItIs("as built");
    for (const Edit& edit : edits) {
        edit.apply();
        ExpectAnswersOfTheTreeAsItIs(edit.name);
    }
}

TEST_F(RememberedPathLookupTest, APathThroughAnAliasFollowsTheAliasValue)
{
    ServerObject firstChild("B");
    ServerObject secondChild("B");
    ServerObject first("First");
    ServerObject second("Second");
    first.AddChildObject(&firstChild);
    second.AddChildObject(&secondChild);
    ObjectAlias alias;
    ServerObject holder("Holder");
    holder.AddParameter(&alias, "Alias", const_cast<ObjectIdParameterDescriptor*>(&GetSharedValueDescriptors().objectId),
                        ParameterValue(static_cast<std::int64_t>(first.GetID())));
    EXPECT_EQ(FindObjectByPathRemembered(&holder, "Alias|B"), &firstChild);
    EXPECT_EQ(FindObjectByPathRemembered(&holder, "Alias"), &alias);
    alias.SetValue(ParameterValue(static_cast<std::int64_t>(second.GetID())), Object::DIRECT);
    EXPECT_EQ(FindObjectByPathRemembered(&holder, "Alias|B"), &secondChild);
}

TEST_F(RememberedPathLookupTest, ManyAnswersKeptApartAsTheyGrow)
{
    // Enough children, each asked for by several paths of every length, for
    // the answers to outgrow their first room more than once.
    // An object keeps the name's text it is given, not a copy.
    std::vector<std::string> names;
    for (int i = 0; i < 700; ++i)
        names.push_back("Child number " + std::to_string(i));
    std::vector<std::unique_ptr<ServerObject>> children;
    for (const std::string& name : names) {
        children.push_back(std::make_unique<ServerObject>(name.c_str()));
        d.AddChildObject(children.back().get());
    }
    const auto pathsOf = [](int i) {
        const std::string name = "Child number " + std::to_string(i);
        return std::vector<std::string>{name, "|" + name, "B|D|" + name, "D|" + name};
    };
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 700; ++i) {
            for (const std::string& path : pathsOf(i)) {
                for (Object* base : std::vector<Object*>{&d, &b, &a}) {
                    EXPECT_EQ(FindObjectByPathRemembered(base, path), base->FindObjectByPath(path.c_str()))
                        << "round " << round << ": from \"" << base->GetName() << "\", \"" << path << "\"";
                }
            }
        }
    }
    EXPECT_EQ(FindObjectByPathRemembered(&d, "Child number 699"), children.back().get());
    d.RemoveChildObjects(0, d.GetNumChildren(), false);
    EXPECT_EQ(FindObjectByPathRemembered(&d, "Child number 699"), nullptr);
}

TEST_F(RememberedPathLookupTest, NoBaseFindsNothing)
{
    EXPECT_EQ(FindObjectByPathRemembered(nullptr, "A"), nullptr);
    EXPECT_EQ(FindObjectByPathRemembered(nullptr, ""), nullptr);
}

} // namespace
} // namespace Quorvane
