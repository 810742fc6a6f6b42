// Checking one program's dump against its expected digest, and, on a
// mismatch, finding the first value where it differs from another build's
// dump by running both at once and reading the two pipes side by side.
#ifndef SORVANTEL_RUNNER_VERIFICATION_H
#define SORVANTEL_RUNNER_VERIFICATION_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "digest.h"
#include "dump_compare.h"
#include "process.h"

namespace sorvantel {

struct VerifyRequest {
  std::string program;
  std::string variant;
  std::string binary;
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
  ExpectedDump expected;
  std::string sha256;
  uint64_t values = 0;
  uint64_t newlines = 0;
  std::optional<SideBySide> comparison;  // run on a mismatch when a reference binary was given
};

VerifyOutcome verify_dump(const VerifyRequest &request);

// A dump saved elsewhere (a file, or "-" for standard input), checked like a
// program's: its digest against the expected file and, on a mismatch, its
// first difference from the reference's dump, read side by side.
struct SavedDumpRequest {
  std::string program;
  std::string dump_path;
  std::string expected_path;
  std::string reference_binary;  // empty: no side-by-side comparison
  std::map<std::string, std::string> environment;
  double timeout_seconds = 600.0;
};

VerifyOutcome verify_saved_dump(const SavedDumpRequest &request);

// Both programs are launched with the dump trigger and the given environment.
SideBySide compare_dumps_side_by_side(const std::string &left_binary, const std::string &right_binary,
                                      const std::map<std::string, std::string> &environment,
                                      double timeout_seconds);

}  // namespace sorvantel

#endif
