/*
 * Turns the program's CLI11 command tree into an exit status, help texts, a roff manual page and a
 * bash completion script. Exit codes go into one table keyed by command while the commands are
 * being defined; the help footer is built from them at once, and the manual reads the table later.
 * The manual and the completion script walk the tree recursively and pass over entries whose group
 * is empty. Parsing also runs the chosen callback, which leaves its result in exitStatus, so
 * commands and codes have to be registered before Run is called.
 */
#include "app/usage.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <sstream>

#include "app/commands.h"

namespace app {
namespace {

// The key is the command's address, so a registered command must stay where it is for as long as
// the table is read.
std::map<const CLI::App*, std::vector<ExitCode>>& Codes() {
    static std::map<const CLI::App*, std::vector<ExitCode>> codes;
    return codes;
}

// Uses find, so a lookup adds no entry. A command without codes gets a shared empty list, which
// keeps the returned reference valid.
const std::vector<ExitCode>& CodesOf(const CLI::App& command) {
    static const std::vector<ExitCode> none;
    auto found = Codes().find(&command);
    return found == Codes().end() ? none : found->second;
}

std::string FooterOf(const std::vector<ExitCode>& codes) {
    std::ostringstream text;
    text << "Exit status:\n";
    for (const ExitCode& code : codes) text << "  " << code.status << "  " << code.meaning << "\n";
    return text.str();
}

// The filter does two jobs: it drops hidden commands, and its presence makes CLI11 list the
// defined subcommands. Without an argument the call would return just those chosen on the command
// line.
std::vector<const CLI::App*> Commands(const CLI::App& parent) {
    return parent.get_subcommands([](const CLI::App* c) { return !c->get_group().empty(); });
}

std::vector<const CLI::Option*> Options(const CLI::App& command) {
    return command.get_options([](const CLI::Option* o) { return !o->get_group().empty(); });
}

// The command's words after the program's name ("cloud serve").
std::string PathOf(const CLI::App& command) {
    // Climbs from the command to the root, putting each name in front: "serve", then "cloud
    // serve". The root has no parent and ends the loop, so the program itself gives an empty path.
    std::string path;
    for (const CLI::App* c = &command; c && c->get_parent(); c = c->get_parent())
        path = c->get_name() + (path.empty() ? "" : " " + path);
    return path;
}

// roff: a leading dot or quote would be a request, backslashes and hyphens escapes.
std::string Roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    // The prefix \& prints nothing but moves the dot or quote away from the start of the line,
    // where roff would read it as a request.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

// A pure positional shows its bare name, such as path. A flag expects no value and shows just its
// names, while an option that takes one also gets its type name, or VALUE when it has none.
std::string OptionSynopsis(const CLI::Option& option) {
    std::string text = option.get_name(false, true);
    if (option.get_positional() && !option.nonpositional()) text = option.get_name(true);
    else if (option.get_expected_min() > 0 || option.get_items_expected_max() > 0)
        text += " " + (option.get_type_name().empty() ? std::string("VALUE") : option.get_type_name());
    return text;
}

void WriteOptions(const CLI::App& command, std::ostream& out) {
    for (const CLI::Option* option : Options(command)) {
        if (option == command.get_help_ptr()) continue;
        // .TP takes the next line as the label and the text after it as the indented body, so the
        // names and the description must stay on separate lines.
        out << ".TP\n.B " << Roff(OptionSynopsis(*option)) << "\n" << Roff(option->get_description());
        if (!option->get_envname().empty()) out << " (environment: " << Roff(option->get_envname()) << ")";
        out << "\n";
    }
}

// Writes the command before its children. Nested commands get sections of the same level, so the
// heading carries the full path to tell them apart.
void WriteCommandSection(const CLI::App& command, std::ostream& out) {
    out << ".SS \"" << Roff(PathOf(command)) << "\"\n" << Roff(command.get_description()) << "\n";
    WriteOptions(command, out);
    const std::vector<ExitCode>& codes = CodesOf(command);
    if (!codes.empty()) {
        out << ".PP\nExit status:\n";
        for (const ExitCode& code : codes) out << ".RS\n.B " << code.status << "\n" << Roff(code.meaning) << "\n.RE\n";
    }
    for (const CLI::App* child : Commands(command)) WriteCommandSection(*child, out);
}

// Every command path with its words, and its options, for completion.
void Collect(const CLI::App& command, std::vector<const CLI::App*>& all) {
    // Parents come before children, and the program itself is first; its empty path serves
    // completion before any command is typed.
    all.push_back(&command);
    for (const CLI::App* child : Commands(command)) Collect(*child, all);
}

}  // namespace

const CLI::Validator& PositiveSeconds() {
    static const CLI::Validator check(
        [](std::string& text) -> std::string {
            double value = 0;
            size_t used = 0;
            try {
                value = std::stod(text, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            // stod stops at the first character it can't use, so "5s" gives used 1 of 2 and is
            // refused. Text that is no number, or is out of range, throws and leaves used at 0.
            // The negated comparison also refuses NaN, and the upper bound refuses infinity.
            if (used != text.size() || used == 0 || !(value > 0) || value > 1e9)
                return "takes a positive number of seconds, got " + text;
            return "";
        },
        "SECONDS");
    return check;
}

void SetExitCodes(CLI::App& command, std::vector<ExitCode> codes) {
    bool listed = false;
    for (const ExitCode& code : codes) listed = listed || code.status == kUsageError;
    if (!listed) codes.push_back({kUsageError, "a usage error: an unknown command or option, a missing or bad value"});
    // Sorted because the usage error was appended last and callers may list codes in any order. A
    // command that words its own 2, as tree set does, keeps that wording.
    std::stable_sort(codes.begin(), codes.end(), [](const ExitCode& a, const ExitCode& b) { return a.status < b.status; });
    // The footer has to be built before codes is moved into the table.
    command.footer(FooterOf(codes));
    Codes()[&command] = std::move(codes);
}

void AddHelpCommand(CLI::App& program) {
    // Static, as the parser fills these after this function returns. The callback also holds
    // program by reference, so program must outlive the parse.
    static std::vector<std::string> words;
    static bool man = false, completion = false;
    CLI::App* help = program.add_subcommand("help", "show the help of the program or of COMMAND");
    help->add_option("command", words, "a command, e.g. start or cloud serve");
    help->add_flag("--man", man, "print the manual page (roff)")->group("");
    help->add_flag("--bash-completion", completion, "print the bash completion script")->group("");
    SetExitCodes(*help, {{0, "the help was shown"}});
    help->callback([&program] {
        if (man) return WriteManual(program, std::cout);
        if (completion) return WriteBashCompletion(program, std::cout);
        const CLI::App* command = &program;
        std::string prefix;
        // Goes down one level per word. For "cloud serve" the first word selects cloud and the
        // second is looked up among its children; prefix lets an error name the words already
        // matched. With no words, command stays the program.
        for (const std::string& word : words) {
            const CLI::App* next = nullptr;
            for (const CLI::App* child : Commands(*command))
                if (child->get_name() == word) next = child;
            if (!next) {
                std::cerr << "varkun help: no command " << (prefix.empty() ? "" : prefix + " ") << word << "\n"
                          << "Run with --help for more information.\n";
                exitStatus.status = kUsageError;
                return;
            }
            prefix += (prefix.empty() ? "" : " ") + word;
            command = next;
        }
        // The formatter directly: help() would show the help command's own, it being the one chosen.
        const std::string path = PathOf(*command);
        std::cout << command->get_formatter()->make_help(command, path.empty() ? "varkun" : "varkun " + path,
                                                         CLI::AppFormatMode::Normal);
    });
}

int Run(CLI::App& program, int argc, const char* const* argv) {
    try {
        // The callbacks run inside parse. CLI::Success and CLI::RuntimeError derive from
        // CLI::ParseError, so they must be caught first, or --help would end as a usage error.
        program.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return program.exit(e);  // --help, --help-all, --version
    } catch (const CLI::RuntimeError& e) {
        return program.exit(e);
    } catch (const CLI::ParseError& e) {
        program.exit(e);  // the parser's message and "Run with --help"
        // The parser's own code for the error is dropped, so scripts see one status for every
        // usage error.
        return kUsageError;
    }
    if (program.get_subcommands().empty()) {
        std::cout << program.help();
        return 0;
    }
    return exitStatus.status;
}

void WriteManual(const CLI::App& program, std::ostream& out) {
    // Fixed text bypasses Roff, so its hyphens and font changes are escaped by hand here and
    // below.
    out << ".TH VARKUN 1 \"\" \"varkun " << VARKUN_VERSION << "\" \"User Commands\"\n"
        << ".SH NAME\nvarkun \\- " << Roff(program.get_description()) << "\n"
        << ".SH SYNOPSIS\n.B varkun\n[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGS\\fR]\n";
    out << ".SH OPTIONS\n";
    WriteOptions(program, out);
    out << ".SH COMMANDS\n";
    for (const CLI::App* child : Commands(program)) WriteCommandSection(*child, out);
    out << ".SH ENVIRONMENT\n"
        << ".TP\n.B VARKUN_DATA_DIR\nthe data folder when no \\-\\-data is given (else $XDG_DATA_HOME/varkun)\n"
        << ".TP\n.B VARKUN_CONTENT\nthe folder of the game's content (default: the installed data folder)\n"
        << ".TP\n.B VARKUN_CLOUD\nthe cloud server, as \\-\\-cloud\n"
        << ".TP\n.B VARKUN_ADMIN_TOKEN\nthe admin page's token of cloud serve when no \\-\\-admin\\-token\\-file is given\n";
    out << ".SH EXIT STATUS\n";
    for (const ExitCode& code : CodesOf(program)) out << ".TP\n.B " << code.status << "\n" << Roff(code.meaning) << "\n";
    out << "Each command lists its own under COMMANDS.\n";
}

void WriteBashCompletion(const CLI::App& program, std::ostream& out) {
    std::vector<const CLI::App*> all;
    Collect(program, all);
    out << "# bash completion for varkun\n"
        << "_varkun() {\n"
        << "  local cur=${COMP_WORDS[COMP_CWORD]} path= w i\n"
        << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
        << "    w=${COMP_WORDS[i]}\n"
        << "    case \" $path:$w \" in\n";
    // Only command words extend the path; options and their values are skipped.
    for (const CLI::App* command : all) {
        const std::string key = PathOf(*command);
        // Each arm moves the path one word on. At the root the key is empty, so " :cloud " sets
        // path to cloud, and " cloud:serve " then sets it to cloud serve.
        for (const CLI::App* child : Commands(*command))
            out << "      \" " << key << ":" << child->get_name() << " \") path=\"" << (key.empty() ? "" : key + " ")
                << child->get_name() << "\" ;;\n";
    }
    out << "    esac\n  done\n  local words\n  case \"$path\" in\n";
    for (const CLI::App* command : all) {
        std::string words;
        for (const CLI::App* child : Commands(*command)) words += child->get_name() + " ";
        for (const CLI::Option* option : Options(*command))
            for (const std::string& name : option->get_lnames()) words += "--" + name + " ";
        if (!words.empty()) words.pop_back();
        out << "    \"" << PathOf(*command) << "\") words=\"" << words << "\" ;;\n";
    }
    // After one of these options file names are offered and the function returns before the word
    // list is used. The list is fixed text, not derived from the options. Elsewhere, -o default
    // falls back to file names when no word matches.
    out << "  esac\n"
        << "  case \"${COMP_WORDS[COMP_CWORD-1]}\" in\n"
        << "    --data|--store|--rules|--admin-token-file|--admin-files|--tls-cert|--tls-key) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
        << "  esac\n"
        << "  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
        << "}\n"
        << "complete -o default -F _varkun varkun\n";
}

}  // namespace app
