// The command line: every command adds its own subcommand with its options
// (values checked by CLI11 validators as they are parsed) and gives back
// what runs it once the line is parsed.
#ifndef SORVANTEL_RUNNER_COMMAND_LINE_H
#define SORVANTEL_RUNNER_COMMAND_LINE_H

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

#include "commands.h"

namespace sorvantel {

// What a command runs after parsing; its exit status.
using CommandAction = std::function<int()>;

struct Command {
  CLI::App *app;
  CommandAction action;
};

// A command's options: its subcommand, the global options every command
// sees (--bin, --expected) and the options taken at most once, which say so
// when given twice (check_given_once after parsing).
class CommandLine {
 public:
  CommandLine(CLI::App &app, LayoutOptions &layout) : app_(app), layout_(layout) {}

  CLI::App &app() { return app_; }
  const LayoutOptions &layout() const { return layout_; }

  // An option that takes one value, once.
  template <typename T>
  CLI::Option *once(CLI::App &command, const std::string &name, T &target, const std::string &description) {
    CLI::Option *option = command.add_option(name, target, description)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    single_.push_back(option);
    return option;
  }
  // An option that may be repeated, each occurrence one word (itself
  // possibly a comma list), so that words after it stay program names.
  CLI::Option *list(CLI::App &command, const std::string &name, std::vector<std::string> &target,
                    const std::string &description);

  // Throws UsageError naming an option of the parsed command line that was given more than once.
  void check_given_once() const;

 private:
  CLI::App &app_;
  LayoutOptions &layout_;
  std::vector<CLI::Option *> single_;
};

// The validators of the options' values. Each message is what follows
// "--option: " in the error.
// A decimal whole number (digits only), at least 1 (or 0), at most 1000000.
CLI::Validator whole_number(bool zero_allowed);
// A decimal number of digits and at most one point, above 0 (or from 0), at most 1000000.
CLI::Validator decimal_number(bool zero_allowed, const std::string &unit);
// Each comma list word a team size or "default"; a variant's name.
CLI::Validator team_words();
CLI::Validator variant_words();
// A comma list with no empty word.
CLI::Validator comma_words(const std::string &what);

// Every command, added to app in the order of `sorvantel --help`.
std::vector<Command> add_commands(CommandLine &line);

Command add_list_command(CommandLine &line);
Command add_run_command(CommandLine &line);
Command add_verify_command(CommandLine &line);
Command add_machine_command(CommandLine &line);
Command add_probe_team_command(CommandLine &line);
Command add_compare_command(CommandLine &line);
Command add_report_command(CommandLine &line);
Command add_history_command(CommandLine &line);
Command add_submit_command(CommandLine &line);
Command add_collect_command(CommandLine &line);

}  // namespace sorvantel

#endif
