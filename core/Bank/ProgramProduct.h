#pragma once

#include "SubRate/Modulation/ProgramMacroModifierSwitches.h"

namespace Quorvane {

class Context;
class Program;

// What a program asks of the product it runs in, beyond the macro groups of
// ProgramMacroModifierSwitches: the product's name, written into the
// metadata of every program it stores, and a hook that may adjust a program
// freshly loaded for a program change. The product layer implements it and
// installs it into the engine context (Install); a program looks it up once
// when it is built, so the answers must not change while programs exist.
//
// Threads: Install and the hook on the control side; the switches are read
// on the audio side too (no lock).
class ProgramProduct : public ProgramMacroModifierSwitches {
public:
    // The name written into ObjectInfo.product.
    virtual const char* GetProductName() const = 0;
    // Adjusts a program that was just loaded for a program change; nothing
    // by default.
    virtual void ConvertLoadedProgram(Program& program) {}

    // The context's product (null: none). `product` must outlive the
    // programs of the context; null removes it.
    static void Install(Context& context, ProgramProduct* product);
    static ProgramProduct* Find(Context& context);
};

} // namespace Quorvane
