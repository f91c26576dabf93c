// --help and --version of the measuring tools.
#pragma once

#include <cstdio>
#include <cstring>

namespace VexluneBench {

// 0 after printing the usage (--help, -h) or the version (--version) on the
// standard output; -1 when the command line asks for neither.
inline int AnswerHelpOrVersion(int argc, char** argv, const char* name, const char* usage)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", name, VEXLUNE_VERSION);
            return 0;
        }
    }
    return -1;
}

} // namespace VexluneBench
