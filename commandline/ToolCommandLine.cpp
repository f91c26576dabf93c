/*
 * Wraps a CLI11 app so that parsing ends in a plain return value instead of an exception. Options
 * are registered first through the Add helpers, which bind caller variables that must outlive the
 * parse. Help, version and bad input all leave the parse as exceptions, which become exit codes.
 */
#include "commandline/ToolCommandLine.h"

#include <cstdio>

namespace VexluneCommandLine {

ToolCommandLine::ToolCommandLine(const std::string& description, const std::string& name)
    : CLI::App(description, name)
{
    set_version_flag("--version", name + " " VEXLUNE_VERSION);
    get_formatter()->column_width(26);
}

int ToolCommandLine::ParseOrAnswer(int argc, const char* const* argv)
{
    try {
        parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return Answer(e);
    }
    // Answer yields only 0 or kExitUsage, so -1 cannot be mistaken for an exit code.
    return -1;
}

int ToolCommandLine::Answer(const CLI::ParseError& error) const
{
    if (error.get_exit_code() == 0)
        return exit(error); // --help, --version: on the standard output
    const std::string& name = get_name();
    std::fprintf(stderr, "%s: %s\ntry %s --help\n", name.c_str(), error.what(), name.c_str());
    return kExitUsage;
}

CLI::Option* ToolCommandLine::AddNumber(const std::string& name, int& value, const std::string& help, int low,
                                        int high)
{
    return add_option(name, value, help)->check(CLI::Range(low, high))->type_name("N");
}

CLI::Option* ToolCommandLine::AddNumbers(const std::string& name, std::vector<int>& values, const std::string& help,
                                         int low, int high)
{
    // Each occurrence takes one word, split at commas: 1,2 stores two values, each range-checked,
    // and a following separate word is not swallowed.
    return add_option(name, values, help)
        ->delimiter(',')
        ->check(CLI::Range(low, high))
        ->allow_extra_args(false)
        ->type_name("N,...");
}

CLI::Option* ToolCommandLine::AddRepeatable(const std::string& name, std::vector<std::string>& values,
                                            const std::string& help, const std::string& kind)
{
    return add_option(name, values, help)->allow_extra_args(false)->type_name(kind);
}

} // namespace VexluneCommandLine
