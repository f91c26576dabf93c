// ToolCommandLine: the command line of a C++ tool of the project, a CLI11 app
// with the conventions every tool shares: --help (-h) prints the usage on
// the standard output and exits 0; --version prints "TOOL VERSION" there and
// exits 0; a bad command line gets "TOOL: what is wrong" and "try TOOL
// --help" on the standard error stream and exits 2.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace VexluneCommandLine {

constexpr int kExitUsage = 2;

class ToolCommandLine : public CLI::App {
public:
    // name: the tool's name, as installed or built.
    ToolCommandLine(const std::string& description, const std::string& name);

    // Parses the command line: -1 when the tool is to run, else the exit
    // code to end with at once (see Answer). Checks that span several
    // options belong in the app's callback, which throws
    // CLI::ValidationError to refuse the command line.
    int ParseOrAnswer(int argc, const char* const* argv);

    // The exit code for a parse error: 0 after printing the help or the
    // version on the standard output, else kExitUsage after the message on
    // the standard error stream.
    int Answer(const CLI::ParseError& error) const;

    // Options the tools have in common: a whole number from low to high
    // (shown as N); a list of them, N,N,... or the option given again; a
    // value of the given kind each time the option is given.
    CLI::Option* AddNumber(const std::string& name, int& value, const std::string& help, int low, int high);
    CLI::Option* AddNumbers(const std::string& name, std::vector<int>& values, const std::string& help, int low,
                            int high);
    CLI::Option* AddRepeatable(const std::string& name, std::vector<std::string>& values, const std::string& help,
                               const std::string& kind);
};

} // namespace VexluneCommandLine
