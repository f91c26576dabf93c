#pragma once

#include <cstdint>

namespace MORV {

// The integer result codes of the foundation, the plug-in interface, the
// codecs and the face features.
typedef int32_t MorvError;

enum : MorvError {
    kMorvSuccess = 0,
    kMorvFailure = 1,
    kMorvBadArgument = 2,            // bad argument, option, range or image
    kMorvNotFound = 3,               // unregistered feature id, file that cannot be opened
    kMorvFactoryException = 4,       // exception in a factory export
    kMorvFeaturesUnavailable = 6,    // required features not available
    kMorvImageDecodeFailed = 8,      // reading or decoding a compressed image failed
    kMorvPluginException = 11,       // exception in a plug-in operation
    kMorvStopped = 12,               // stopped by the host
    kMorvOutOfMemory = 13,           // out of memory or buffer too small
    kMorvEndOfFile = 17,
    kMorvNoCodec = 19,               // no codec for the format
    kMorvUnknownImageFormat = 21     // image format not recognised
};

} // namespace MORV
