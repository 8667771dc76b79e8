/*
 * Turns the CLI11 definitions of the program into a manual page, a bash completion script and help
 * text, and adds the subcommands that print them. describeCommands flattens the app and its direct
 * subcommands into CommandDoc records, and manPage and bashCompletion build their text from those
 * records alone, while the help command hands over to CLI11's own formatter. The man and
 * completion commands pass the finished text to emit, which picks standard output or a file. Each
 * command keeps a pointer to the app and reads the definitions only when it runs, so commands
 * added after it are covered too.
 */
#include "app/cli_docs.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <sstream>

#include "app/cli.h"
#include "app/commands.h"
#include "app/output_file.h"

namespace vantrel::app {
namespace {

// Empty parts are dropped, so "a,,b" gives a and b, and an empty string gives an empty list.
std::vector<std::string> splitNames(const std::string& names) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(names);
  while (std::getline(in, part, ','))
    if (!part.empty()) out.push_back(part);
  return out;
}

// Descriptions have to stay on one line: roff() guards only the first character of a text, so a
// line break inside it could put a "." at the start of a later line, where roff reads a request.
std::string oneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return text;
}

// CLI11 writes an option's type and its validators' descriptions as "TYPE:DESC:DESC"; a fixed
// list of values (IsMember) is described as "{a,b,c}".
void readTypeName(const std::string& typeName, OptionDoc& doc) {
  // Without a colon, find gives npos and substr takes the whole string.
  const size_t colon = typeName.find(':');
  doc.value = typeName.substr(0, colon);
  // For "TEXT:{a,b}" the value is "TEXT", the brace opens at 5 and closes at 9, and the three
  // characters between them split into the choices a and b. Only the first list that qualifies is
  // read.
  for (size_t open = typeName.find('{'); open != std::string::npos; open = typeName.find('{', open + 1)) {
    const size_t close = typeName.find('}', open);
    if (close == std::string::npos) break;
    // A list has to be a whole part of the type name, so its brace stands at the very start or
    // right after a colon. Braces inside other text are passed over.
    if (open > 0 && typeName[open - 1] != ':') continue;
    for (const std::string& v : splitNames(typeName.substr(open + 1, close - open - 1))) doc.choices.push_back(v);
    break;
  }
}

OptionDoc describe(const CLI::Option& opt) {
  OptionDoc doc;
  doc.positional = opt.nonpositional() == false;
  // The second form asks CLI11 for all names joined by commas, short ones before long ones. The
  // callers rely on that order when they take names.back() as the long name.
  doc.names = doc.positional ? std::vector<std::string>{opt.get_name()} : splitNames(opt.get_name(false, true));
  // A flag takes no value, so its value stays empty, and that is how the man page and the
  // completion tell it from an option that needs an argument.
  const bool takesValue = opt.get_expected_max() > 0 && opt.get_type_size_max() > 0;
  if (takesValue) readTypeName(opt.get_type_name(), doc);
  if (doc.value.empty() && takesValue) doc.value = "VALUE";
  doc.description = oneLine(opt.get_description());
  doc.required = opt.get_required();
  // Either one use takes several items, or the option may be given again and CLI11 keeps every
  // value.
  doc.repeats = opt.get_items_expected_max() > 1 || opt.get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll;
  return doc;
}

CommandDoc describeOne(const CLI::App& app, const std::string& name) {
  CommandDoc doc;
  doc.name = name;
  doc.description = oneLine(app.get_description());
  // Options first, positionals after: the order --help shows them in.
  // Options of no group are the program's own, between its processes: not for users.
  for (const CLI::Option* opt : app.get_options())
    if (opt->nonpositional() && !opt->get_group().empty()) doc.options.push_back(describe(*opt));
  for (const CLI::Option* opt : app.get_options())
    if (!opt->nonpositional() && !opt->get_group().empty()) doc.options.push_back(describe(*opt));
  return doc;
}

// roff: a backslash is \e, hyphens in option names are \- (a minus, which copies and searches as
// "-"), and a line must not start with a control character.
std::string roff(const std::string& text, bool minus = false) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\e";
    else if (c == '-' && minus) out += "\\-";
    else out += c;
  }
  // "\&" prints nothing but moves the control character away from the start of the line: ".pkg"
  // becomes "\&.pkg". A leading backslash is already "\e" by now and needs no guard.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

// Shows an option by its last name only: a required "-o, --output" of type FILE gives
// "\fB\-\-output\fR \fIFILE\fR", and an optional one gets square brackets around that. The result
// begins with a font escape or "[", so it can stand on a line of its own without being read as a
// request.
std::string synopsisOf(const OptionDoc& o) {
  std::string s;
  if (o.positional) {
    s = "\\fI" + roff(o.names[0]) + "\\fR" + (o.repeats ? "..." : "");
  } else {
    s = "\\fB" + roff(o.names.back(), true) + "\\fR";
    if (!o.value.empty()) s += " \\fI" + roff(o.value) + "\\fR" + (o.repeats ? "..." : "");
  }
  return o.required ? s : "[" + s + "]";
}

void manOptions(std::ostringstream& m, const std::vector<OptionDoc>& options) {
  for (const OptionDoc& o : options) {
    // .TP takes the next line as the tag and what follows as the indented body, so the head must
    // be written as exactly one line.
    m << ".TP\n";
    std::string head;
    for (const std::string& n : o.names) {
      if (!head.empty()) head += ", ";
      head += o.positional ? "\\fI" + roff(n) + "\\fR" : "\\fB" + roff(n, true) + "\\fR";
    }
    if (!o.positional && !o.value.empty()) head += " \\fI" + roff(o.value) + "\\fR";
    m << head << "\n";
    std::string text = o.description;
    bool listed = true;  // the description already names every value
    // A plain substring search: with the choices low and high, "Quality, low or high" stays as it
    // is, while "Quality" becomes "Quality (one of: low, high)".
    for (const std::string& c : o.choices) listed = listed && text.find(c) != std::string::npos;
    if (!o.choices.empty() && !listed) {
      std::string list;
      for (const std::string& c : o.choices) list += (list.empty() ? "" : ", ") + c;
      text += " (one of: " + list + ")";
    }
    // The full stop is added only where the text lacks one: "Output file" and "Output file." both
    // end as "Output file. Required."
    if (o.required) text += std::string(!text.empty() && text.back() != '.' ? "." : "") + " Required.";
    // The placeholder gives the tag a body even when there is nothing to say about the option.
    m << roff(text.empty() ? std::string("(no description)") : text) << "\n";
  }
}

std::string shellWords(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Only names CLI11 accepts reach the script, but a value list comes from a program's own
// definitions: anything outside a plain word is left out rather than quoted into shell code.
bool plainWord(const std::string& w) {
  if (w.empty()) return false;
  // isalnum is defined only for unsigned char values and EOF, so a plain char, which may be
  // negative for non-ASCII bytes, has to be cast first.
  for (char c : w)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '/' || c == '+'))
      return false;
  return true;
}

std::string plainWords(const std::vector<std::string>& words) {
  std::vector<std::string> kept;
  for (const std::string& w : words)
    if (plainWord(w)) kept.push_back(w);
  return shellWords(kept);
}

}  // namespace

std::vector<CommandDoc> describeCommands(const CLI::App& app) {
  // The program itself is always element 0, with an empty name. manPage and bashCompletion depend
  // on that and start at 1 when they want the commands.
  std::vector<CommandDoc> out{describeOne(app, "")};
  // The filter accepts everything on purpose: without one, CLI11 returns just the subcommands
  // found on the parsed command line. Subcommands of subcommands are not visited.
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    out.push_back(describeOne(*sub, sub->get_name()));
  return out;
}

std::string manPage(const CLI::App& app, const std::string& version) {
  const std::vector<CommandDoc> commands = describeCommands(app);
  std::string about = commands[0].description;
  // The NAME line already starts with the program's name, so the prefix, 9 characters with its
  // space, is cut from the description.
  if (about.rfind("vantrel: ", 0) == 0) about = about.substr(9);
  std::ostringstream m;
  m << ".TH VANTREL 1 \"\" \"" << roff(version) << "\" \"User Commands\"\n";
  m << ".SH NAME\nvantrel \\- " << roff(about) << "\n";
  m << ".SH SYNOPSIS\n.B vantrel\n";
  // roff fills these lines into one paragraph, so an option per source line still prints as a
  // running synopsis.
  for (const OptionDoc& o : commands[0].options) m << synopsisOf(o) << "\n";
  m << ".br\n.B vantrel\n\\fICOMMAND\\fR [\\fIOPTIONS\\fR]\n";
  m << ".SH DESCRIPTION\n" << roff(about) << ".\n";
  m << "Each command has its own options; \\fBvantrel help\\fR \\fICOMMAND\\fR prints them.\n";
  m << ".SH OPTIONS\n";
  manOptions(m, commands[0].options);
  m << ".SH COMMANDS\n";
  for (size_t i = 1; i < commands.size(); ++i) {
    const CommandDoc& c = commands[i];
    m << ".SS " << roff(c.name) << "\n";
    m << ".B vantrel " << roff(c.name) << "\n";
    // The help option is left out of each command's synopsis but still appears in the option list
    // that manOptions writes below it.
    for (const OptionDoc& o : c.options)
      if (o.names.back() != "--help") m << synopsisOf(o) << "\n";
    m << ".PP\n" << roff(c.description.empty() ? c.name : c.description) << ".\n";
    manOptions(m, c.options);
  }
  m << ".SH EXIT STATUS\n"
       ".TP\n0\nDone.\n"
       ".TP\n1\nThe command failed; the reason is on standard error in one line starting with \"vantrel: \".\n"
       ".TP\n2\nThe command line is malformed: an unknown or missing command or option, a value out of range.\n"
       ".TP\n130, 143\nStopped by SIGINT or SIGTERM.\n";
  m << ".SH SEE ALSO\n"
       "docs/desktop-host.md, docs/packages.md and docs/scripted-host.md in the source tree.\n";
  return m.str();
}

std::string bashCompletion(const CLI::App& app, const std::string& program) {
  const std::vector<CommandDoc> commands = describeCommands(app);
  // The name has to work as a shell function name, so every character that is not a letter or
  // digit becomes an underscore: "my-tool" gives "_my_tool".
  std::string fn = "_" + program;
  for (char& c : fn)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  std::vector<std::string> names;
  for (size_t i = 1; i < commands.size(); ++i) names.push_back(commands[i].name);

  // The script first looks for the command among the words before the cursor, then branches on it,
  // and inside each branch on the previous word. The search stops short of the cursor, so a
  // command name still being typed does not count as chosen.
  std::ostringstream s;
  s << "# bash completion for " << program << " (written by `" << program << " completion bash`)\n";
  s << fn << "() {\n"
    << "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"\" cmd=\"\" i\n"
    << "  (( COMP_CWORD > 0 )) && prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
    << "  for (( i = 1; i < COMP_CWORD; i++ )); do\n"
    << "    case \"${COMP_WORDS[i]}\" in\n"
    << "      " <<
      [&] {
        std::string alts;
        for (const std::string& n : names) alts += (alts.empty() ? "" : "|") + n;
        // A case branch needs a pattern, so a program without commands gets "-" to keep the script
        // valid.
        return alts.empty() ? std::string("-") : alts;
      }()
    << ") cmd=\"${COMP_WORDS[i]}\"; break ;;\n"
    << "    esac\n"
    << "  done\n"
    << "  COMPREPLY=()\n"
    << "  case \"$cmd\" in\n";
  for (const CommandDoc& c : commands) {
    std::vector<std::string> optionNames, fileValued, positionals;
    s << "    " << (c.name.empty() ? "\"\"" : c.name) << ")\n";
    s << "      case \"$prev\" in\n";
    for (const OptionDoc& o : c.options) {
      if (o.positional) {
        // This is the type name, not the positional's own name; the test against "COMMAND" further
        // down depends on it.
        positionals.push_back(o.value);
        continue;
      }
      for (const std::string& n : o.names) optionNames.push_back(n);
      // Nothing follows a flag, so it gets no branch on the previous word and the next word
      // completes as usual.
      if (o.value.empty()) continue;
      std::string alts;
      for (const std::string& n : o.names) alts += (alts.empty() ? "" : "|") + n;
      // An option --mode with the choices fast and slow gives `--mode) COMPREPLY=($(compgen -W
      // "fast slow" -- "$cur")); return ;;`. The return keeps the general completion below from
      // replacing these values.
      if (!o.choices.empty())
        s << "        " << alts << ") COMPREPLY=($(compgen -W \"" << plainWords(o.choices)
          << "\" -- \"$cur\")); return ;;\n";
      else fileValued.push_back(alts);
    }
    // A value without a fixed list is a file name or a number: readline's file names.
    for (const std::string& alts : fileValued) s << "        " << alts << ") return ;;\n";
    s << "      esac\n";
    if (c.name.empty()) {
      s << "      COMPREPLY=($(compgen -W \"" << plainWords(names) << " " << plainWords(optionNames)
        << "\" -- \"$cur\"))\n";
    } else {
      // Option names are offered once the word starts with a dash; otherwise the word is taken as
      // a positional.
      s << "      if [[ \"$cur\" == -* ]]; then\n"
        << "        COMPREPLY=($(compgen -W \"" << plainWords(optionNames) << "\" -- \"$cur\"))\n";
      // A positional that names a command (help's) completes to the command names.
      bool namesCommand = false;
      for (const std::string& v : positionals) namesCommand = namesCommand || v == "COMMAND";
      if (namesCommand)
        s << "      else\n        COMPREPLY=($(compgen -W \"" << plainWords(names) << "\" -- \"$cur\"))\n";
      else {
        std::vector<std::string> fixed;
        for (const OptionDoc& o : c.options)
          if (o.positional)
            for (const std::string& v : o.choices) fixed.push_back(v);
        // With no fixed values the else branch is left out, COMPREPLY stays empty and file names
        // are offered.
        if (!fixed.empty())
          s << "      else\n        COMPREPLY=($(compgen -W \"" << plainWords(fixed) << "\" -- \"$cur\"))\n";
      }
      s << "      fi\n";
    }
    s << "      ;;\n";
  }
  s << "  esac\n}\n";
  // With -o default, readline offers file names whenever the function leaves COMPREPLY empty. The
  // branches that only return, and positionals without a list, rely on this.
  s << "complete -o default -o bashdefault -F " << fn << " " << program << "\n";
  return s.str();
}

namespace {

// Writes `text` to standard output, or to `out` as an output file (written beside it and put in
// place when complete).
int emit(const std::string& text, const std::string& out, Overwrite policy) {
  if (out.empty() || out == "-") {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // The text may still sit in stdio's buffer, so the flush is where a failed write can show, and
    // it decides the exit status.
    return std::fflush(stdout) == 0 ? 0 : failure("cannot write to standard output");
  }
  if (std::string p = outputProblem(out, {}, policy); !p.empty()) return failure(p);
  OutputFile file(out, policy);
  std::string error;
  if (!file.open(&error)) return failure(error);
  // fclose closes the descriptor it is given, so the stream gets a duplicate and the OutputFile's
  // own stays open for commit.
  std::FILE* f = fdopen(dup(file.fd()), "w");
  if (!f) return failure("cannot write " + out);
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Closing comes before either result is tested, so the stream is released after a short write
  // too, and errors met while flushing the last bytes are counted.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) return failure("cannot write " + out);
  // Reached only when every byte was written and the stream closed without error; the failures
  // above return without committing.
  if (!file.commit(&error)) return failure(error);
  return 0;
}

}  // namespace

Command addHelpCommand(CLI::App& app) {
  auto command = std::make_shared<std::string>();
  CLI::App* sub = app.add_subcommand("help", "Print the options of a command (or of the program)");
  // The type name is more than a label: bashCompletion recognises it and completes this argument
  // to the command names.
  sub->add_option("COMMAND", *command, "The command")->type_name("COMMAND");
  // Only a bare pointer goes into the lambda, so the app must outlive the returned Command.
  CLI::App* root = &app;
  return {sub, [root, command] {
            // As --help prints them: the usage line starts with the program's name as run.
            if (command->empty()) {
              std::printf("%s",
                          root->get_formatter()->make_help(root, root->get_name(), CLI::AppFormatMode::Normal).c_str());
              return 0;
            }
            for (const CLI::App* c : root->get_subcommands([](const CLI::App*) { return true; }))
              if (c->get_name() == *command) {
                std::printf("%s", c->help(root->get_name()).c_str());
                return 0;
              }
            // No name matched exactly, so the error lists every command, with the word that was
            // typed cut to a bounded length.
            std::string known;
            for (const CLI::App* c : root->get_subcommands([](const CLI::App*) { return true; }))
              known += (known.empty() ? "" : ", ") + c->get_name();
            return usageError("help: no command '" + shortened(*command, 40) + "' (the commands: " + known + ")");
          }};
}

Command addManCommand(CLI::App& app) {
  auto out = std::make_shared<std::string>();
  auto output = std::make_shared<OutputOptions>();
  CLI::App* sub = app.add_subcommand("man", "Print the manual page (roff) of the program and all its commands");
  sub->add_option("-o,--output", *out, "Write it to this file instead of standard output");
  addOutputOptions(sub, *output);
  CLI::App* root = &app;
  return {sub, [root, out, output] {
            return emit(manPage(*root, std::string("vantrel ") + VANTREL_VERSION), *out, output->policy());
          }};
}

Command addCompletionCommand(CLI::App& app) {
  auto shell = std::make_shared<std::string>();
  auto out = std::make_shared<std::string>();
  auto output = std::make_shared<OutputOptions>();
  CLI::App* sub = app.add_subcommand("completion", "Print a shell completion script for the program's commands");
  // Other shells are refused during parsing, so the lambda need not look at the value. The same
  // list reaches the completion script, which offers "bash" for this argument.
  sub->add_option("SHELL", *shell, "The shell")->required()->check(CLI::IsMember({"bash"}));
  sub->add_option("-o,--output", *out, "Write it to this file instead of standard output");
  addOutputOptions(sub, *output);
  CLI::App* root = &app;
  // The lambda holds every value the options write into: the command line keeps only references.
  return {sub, [root, shell, out, output] { return emit(bashCompletion(*root), *out, output->policy()); }};
}

}  // namespace vantrel::app
