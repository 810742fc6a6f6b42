// sorvantel: lists, runs and verifies the suite's programs, measures the
// machine's limits, and compares and reports results files. The commands
// add their own options (command_line.cpp); this file parses the line and
// runs the command chosen.
//
// Exit statuses: 0 success; 1 a failure (a program failed or is missing, a
// dump mismatched, a file could not be read or written); 2 a usage error (an
// unknown command or option, a bad value); 128 + N when signal N (SIGINT,
// SIGTERM) stopped the command.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "command_line.h"
#include "output_file.h"
#include "process.h"
#include "results.h"

namespace {

// Builds the command line with CLI11 and turns its outcome into the exit status. command_main owns
// the app, the layout options and the status, and has each add function register one subcommand
// whose options write into an object shared with its callback. Validators refuse a bad word while
// options are processed; checks that need several options together wait for the callback, which
// runs inside the parse, calls the command and stores its status. What is thrown on the way, by
// CLI11 or by a command, is turned into a message and a status at the end of command_main.
constexpr int usage_status = 2;

std::string command_list(const std::vector<sorvantel::Command> &commands) {
  std::string text;
  for (const auto &command : commands)
    if (!command.app->get_group().empty()) text += (text.empty() ? "" : ", ") + command.app->get_name();
  return text;
}

int command_main(int argc, char **argv) {
  CLI::App app{"Sorvantel: runs the suite's benchmark programs, checks their dumps, measures the machine"};
  app.set_version_flag("--version", std::string("sorvantel ") + sorvantel::suite_version);
  app.require_subcommand(1);
  sorvantel::LayoutOptions layout;
  sorvantel::CommandLine line(app, layout);
  line.once(app, "--bin", layout.bin_directory, "directory of the built programs (default: this executable's)");
  line.once(app, "--expected", layout.expected_directory,
            "directory of the expected dumps (default: the source tree's tests/expected)");
  const std::vector<sorvantel::Command> commands = sorvantel::add_commands(line);

  try {
    app.parse(argc, argv);
    line.check_given_once();
  } catch (const CLI::CallForHelp &help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp &help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion &version) {
    return app.exit(version);
  } catch (const CLI::ParseError &error) {
    if (app.get_subcommands().empty()) {
      std::vector<std::string> words = app.remaining();
      if (words.empty())
        std::cerr << "sorvantel: a command is required: " << command_list(commands) << " (sorvantel --help)\n";
      else
        std::cerr << "sorvantel: unknown command \"" << words.front() << "\"; the commands are "
                  << command_list(commands) << " (sorvantel --help)\n";
      return usage_status;
    }
    std::cerr << "sorvantel: " << error.what() << '\n';
    return usage_status;
  } catch (const sorvantel::UsageError &error) {
    std::cerr << "sorvantel: " << error.what() << '\n';
    return usage_status;
  }

  // What a program leaves running when it ends is killed with it.
  sorvantel::adopt_orphans();
  try {
    for (const sorvantel::Command &command : commands)
      if (command.app->parsed()) return command.action();
  } catch (const std::invalid_argument &error) {
    std::cout.flush();
    std::cerr << "sorvantel: " << error.what() << '\n';
    return usage_status;
  } catch (const std::exception &error) {
    std::cout.flush();
    std::cerr << "sorvantel: " << error.what() << '\n';
    return 1;
  }
  return usage_status;
}

}  // namespace

// A reader that closes the pipe early (| head) is not an error: SIGPIPE is
// ignored and a write that meets EPIPE ends the output, not the command (its
// results kept, its exit status its own). Any other failure to write standard
// output (a full disk) is an error, exit status 1.
int main(int argc, char **argv) {
  std::signal(SIGPIPE, SIG_IGN);
  sorvantel::CheckedStandardOutput output(std::cout, STDOUT_FILENO);
  return output.finish(command_main(argc, argv), std::cerr);
}
