// The one error of the model compiler: a cascade file that cannot be read or
// a cascade that cannot be expressed exactly in the model format. Its text
// names the file and the place.
#pragma once

#include <stdexcept>
#include <string>

namespace VexluneModels {

class ModelCompileError : public std::runtime_error {
public:
    explicit ModelCompileError(const std::string& what) : std::runtime_error(what) {}
};

} // namespace VexluneModels
