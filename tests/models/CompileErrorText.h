// The message of the compiler's error a call throws, for the tests of the
// compiler's data files.
#pragma once

#include <string>

#include "models/compiler/ModelCompileError.h"

// The ModelCompileError's text, or "" when the call throws none.
template <class Call>
std::string compileErrorOf(Call&& call)
{
    try {
        call();
    } catch (const VexluneModels::ModelCompileError& e) {
        return e.what();
    }
    return "";
}
