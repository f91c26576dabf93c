// A function of one argument tabulated at N equidistant arguments. It sits
// beside the image library's samplers; the engine's bicubic sampler reads its
// weights from one.
#pragma once

#include <cstddef>

namespace boost {
namespace gil {

template <class Result, class Argument, std::size_t N>
class function_cache {
public:
    virtual ~function_cache() = default;

    // The tabulated function.
    virtual Result f(Argument x) const = 0;

    Result values[N] = {};
    Argument start = Argument();   // argument of entry 0
    Argument scale = Argument();   // entries per unit of argument

protected:
    function_cache(Argument startArg, Argument scaleArg) : start(startArg), scale(scaleArg) {}

    // Fills every entry; called by the derived constructor, where f is the
    // derived class's.
    void fill()
    {
        for (std::size_t n = 0; n < N; ++n)
            values[n] = f(static_cast<Argument>(n) / scale + start);
    }
};

} // namespace gil
} // namespace boost
