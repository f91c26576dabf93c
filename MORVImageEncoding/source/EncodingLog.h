#pragma once

// One place through which the codecs of this library log: the module name is always
// "MORVImageEncoding" and outside text is always the argument of the format.
namespace MORV {
namespace ImageEncoding {

// level 2 / verbosity 4 for errors, level 8 / verbosity 1 for notes and warnings.
void LogEncodingMessage(int level, int verbosity, const char* format, const char* text,
                        const char* file, int line);

} // namespace ImageEncoding
} // namespace MORV
