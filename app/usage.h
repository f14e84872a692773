// How the varkun program meets its users on the command line: usage errors,
// `varkun help [COMMAND]`, the exit statuses each command documents, and the
// manual page and shell completion written from the same definitions.
#pragma once

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace app {

// The exit status every usage error gives: an unknown command or option, a
// missing or bad value. The parser's message and "Run with --help" go to
// standard error.
inline constexpr int kUsageError = 2;

// A time-out: seconds above 0 (and not absurdly many).
const CLI::Validator& PositiveSeconds();

struct ExitCode {
    int status;
    std::string meaning;
};

// Documents a command's exit statuses: shown at the end of its --help and in
// the manual page. The usage error (2) is added to every list.
void SetExitCodes(CLI::App& command, std::vector<ExitCode> codes);

// `varkun help [COMMAND...]`: the help of the program or of one command. Its
// hidden --man and --bash-completion print the manual page and the completion
// script that the build installs.
void AddHelpCommand(CLI::App& program);

// Parses the command line and runs the chosen command: its exit status, 0 for
// --help and --version, kUsageError for a usage error.
int Run(CLI::App& program, int argc, const char* const* argv);

// The manual page varkun(1) in roff, and a bash completion script, from the
// program's own commands and options.
void WriteManual(const CLI::App& program, std::ostream& out);
void WriteBashCompletion(const CLI::App& program, std::ostream& out);

}  // namespace app
