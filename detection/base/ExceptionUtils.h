#pragma once

#include <cstdint>

namespace DetectionUtils {

// The engine's exception policy: every layer catches everything and hands the
// exception here, naming its place.
class ExceptionUtils {
public:
    // Thrown where a layer wants the exception to reach an outer layer.
    class PassThroughException {};

    // Call only inside a catch-all block. Rethrows a PassThroughException when
    // rethrowPassThrough is true; swallows everything else. context is the
    // current image index or -1; place names the catching layer.
    //
    // Running out of memory is not a failure of one image: a std::bad_alloc
    // is rethrown like a PassThroughException by the layers that pass those
    // on; the outer layers that would swallow it catch it first and note it,
    // so that the call reports it.
    static void handleException(int32_t context, const char* place, bool rethrowPassThrough);
};

} // namespace DetectionUtils
