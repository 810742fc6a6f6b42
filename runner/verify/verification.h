// Checking one program's dump against its expected digest: the dump of the
// program run with the dump trigger, or one saved elsewhere. On a mismatch
// the first value where it differs from another build's dump is found by
// reading both side by side. Reading stops as soon as the dump is longer
// than the expected one (more values or newlines, or a value longer than
// any printed number), and on a stop request (SIGINT, SIGTERM).
#ifndef SORVANTEL_RUNNER_VERIFICATION_H
#define SORVANTEL_RUNNER_VERIFICATION_H

#include <map>
#include <optional>
#include <string>

#include "digest.h"
#include "dump_compare.h"

namespace sorvantel {

struct VerifyRequest {
  std::string program;
  // The build whose dump is checked; or, when dump_path is set, a dump saved
  // elsewhere (a file, "-" for standard input) that stands for it.
  std::string binary;
  std::optional<std::string> dump_path;
  std::string expected_path;
  // The build to compare with on a mismatch; empty: none.
  std::string reference_binary;
  std::map<std::string, std::string> environment;
  double timeout_seconds = 600.0;
};

struct SideBySide {
  bool completed = false;     // both dumps were read to a verdict
  DumpDifference difference;  // found == false: the two dumps are equal
  std::string problem;        // why there is no verdict
};

struct VerifyOutcome {
  enum class Status { ok, mismatch, failure };
  Status status = Status::failure;
  std::string failure;  // failure: what went wrong (no expected file, the program failed, ...)
  std::string warning;  // e.g. standard output that is not a time line
  // mismatch: why the dump was not read to its end ("longer than the
  // expected dump (more than 5000 values)"); `seen` is then the part read.
  std::string stopped_early;
  DumpSummary expected;
  DumpSummary seen;
  std::optional<SideBySide> comparison;  // run on a mismatch when a reference binary was given
};

VerifyOutcome verify_dump(const VerifyRequest &request);

// Reads two dumps side by side until the first difference or the end of
// both. The programs are launched with the dump trigger and the given
// environment; with a descriptor left_dump, it is read in place of
// left_binary's dump.
SideBySide compare_dumps_side_by_side(const std::string &left_binary, const std::string &right_binary,
                                      const std::map<std::string, std::string> &environment, double timeout_seconds,
                                      int left_dump = -1);

}  // namespace sorvantel

#endif
