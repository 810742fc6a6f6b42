/*
 * Runs verify_dump and compare_dumps_side_by_side against small fake dumper programs and checks
 * the verdict, the counts and the first difference they report. The base fixture builds the
 * correct dump text in memory and writes an expected file from its digest and counts. Each test
 * then asks for a verification with an altered program, a broken request, or a dump saved to a
 * file, sent through standard input or through a FIFO. Where dumps differ, the side under test is
 * the left text of the comparison and the reference build the right.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "digest.h"
#include "fake_dump.h"
#include "verification.h"

namespace {

using sorvantel::VerifyOutcome;
using sorvantel::VerifyRequest;

const std::string fake_bin = SORVANTEL_FAKE_BIN;
// Used both to build the dump text in memory and, through SORVANTEL_FAKE_VALUES, to tell the
// programs how much to print; the two must agree or even an unaltered dump would mismatch.
constexpr long fake_values = 5000;

// Line and column (1-based, column counting values) of value `index` of a
// dump, found by walking its text.
std::pair<uint64_t, uint64_t> line_and_column_of(const std::string &dump, long index) {
  uint64_t line = 1, column = 1;
  long value = 0;
  for (char c : dump) {
    if (value == index) break;
    if (c == ' ') {
      value++;
      column++;
    } else if (c == '\n') {
      line++;
      column = 1;
    }
  }
  return {line, column};
}

// Gives each test its own directory, the correct dump and a matching expected file; the derived
// fixture for saved dumps reuses all three.
class VerifyFakeDump : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name and process id keep tests that run at the same time in separate processes out
    // of each other's files.
    directory_ = std::filesystem::temp_directory_path() /
                 ("sorvantel-verify-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                  "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory_);
    dump_ = fake_dump_text(fake_values);
    expected_path_ = (directory_ / "fake_dumper.txt").string();
    // The values are counted by their spaces, as each one is followed by exactly one. The
    // temporary stream closes at the end of the statement, so the file is complete before a test
    // reads it.
    std::ofstream(expected_path_) << "sha256 " << sorvantel::sha256_hex(dump_) << "\nvalues "
                                  << std::count(dump_.begin(), dump_.end(), ' ') << "\nnewlines "
                                  << std::count(dump_.begin(), dump_.end(), '\n') << "\n";
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  // Both builds are named because a mismatch leads to a second step that compares against the
  // reference. The alteration travels only through the environment, and the tests expect it to
  // show on the optimised side alone.
  VerifyRequest request(const std::string &alteration = "") const {
    VerifyRequest request;
    request.program = "fake_dumper";
    request.binary = fake_bin + "/optimised/fake_dumper";
    request.reference_binary = fake_bin + "/reference/fake_dumper";
    request.expected_path = expected_path_;
    request.environment = {{"SORVANTEL_FAKE_VALUES", std::to_string(fake_values)}};
    if (!alteration.empty()) request.environment["SORVANTEL_FAKE_ALTER"] = alteration;
    request.timeout_seconds = 60;
    return request;
  }

  std::filesystem::path directory_;
  std::string dump_;
  std::string expected_path_;
};

TEST_F(VerifyFakeDump, MatchingDumpIsOk) {
  VerifyOutcome outcome = verify_dump(request());
  ASSERT_EQ(outcome.status, VerifyOutcome::Status::ok) << outcome.failure;
  EXPECT_EQ(outcome.seen.values, (uint64_t)fake_values);
  EXPECT_EQ(outcome.seen.newlines, (uint64_t)std::count(dump_.begin(), dump_.end(), '\n'));
  // A match must not start the side-by-side comparison; the optional stays empty.
  EXPECT_FALSE(outcome.comparison);
  EXPECT_TRUE(outcome.warning.empty()) << outcome.warning;
}

// One alteration and the place and texts the comparison must report for it.
struct AlterationCase {
  std::string alteration;
  long index;                // of the value where the dumps part
  std::string altered_text;  // what the altered side shows there
  std::string reference_text;
};

TEST_F(VerifyFakeDump, MismatchNamesTheFirstDifferingValue) {
  // Truncating at 3000 keeps values 0 to 2999, so the first difference is at index 3000, where the
  // altered side already has a line break while the reference still has a value.
  const AlterationCase cases[] = {
      {"value:0", 0, "\"" + fake_altered_value(0) + "\"", "\"" + fake_dump_value(0) + "\""},
      {"value:1234", 1234, "\"" + fake_altered_value(1234) + "\"", "\"" + fake_dump_value(1234) + "\""},
      {"value:4999", 4999, "\"" + fake_altered_value(4999) + "\"", "\"" + fake_dump_value(4999) + "\""},
      {"truncate:3000", 3000, "line break", "\"" + fake_dump_value(3000) + "\""},
      {"newline:77", 77, "line break", "\"" + fake_dump_value(77) + "\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.alteration);
    VerifyOutcome outcome = verify_dump(request(c.alteration));
    ASSERT_EQ(outcome.status, VerifyOutcome::Status::mismatch) << outcome.failure;
    // These assertions stop the test before an empty optional is dereferenced or an incomplete
    // comparison is read.
    ASSERT_TRUE(outcome.comparison);
    ASSERT_TRUE(outcome.comparison->completed) << outcome.comparison->problem;
    const auto &difference = outcome.comparison->difference;
    ASSERT_TRUE(difference.found);
    // The expected position is worked out from the unaltered dump, which serves both sides because
    // they agree up to the difference.
    auto [line, column] = line_and_column_of(dump_, c.index);
    EXPECT_EQ(difference.position.value_index, (uint64_t)c.index);
    EXPECT_EQ(difference.position.line, line);
    EXPECT_EQ(difference.position.column, column);
    EXPECT_EQ(difference.left_text, c.altered_text);
    EXPECT_EQ(difference.right_text, c.reference_text);
  }
}

TEST_F(VerifyFakeDump, CountsOfAMismatchAreThoseOfTheDumpSeen) {
  VerifyOutcome outcome = verify_dump(request("truncate:3000"));
  ASSERT_EQ(outcome.status, VerifyOutcome::Status::mismatch);
  // Indices 0 to 2999 remain, hence 3000 values seen against 5000 expected.
  EXPECT_EQ(outcome.seen.values, 3000u);
  EXPECT_EQ(outcome.expected.values, (uint64_t)fake_values);
  EXPECT_NE(outcome.seen.sha256, outcome.expected.sha256);
}

TEST_F(VerifyFakeDump, MissingExpectedFileIsAClearFailure) {
  VerifyRequest missing = request();
  // The directory exists but nothing writes this file, so only the expected file is at fault, and
  // the message must name its path.
  missing.expected_path = (directory_ / "absent.txt").string();
  VerifyOutcome outcome = verify_dump(missing);
  EXPECT_EQ(outcome.status, VerifyOutcome::Status::failure);
  EXPECT_NE(outcome.failure.find(missing.expected_path), std::string::npos) << outcome.failure;
}

TEST_F(VerifyFakeDump, FailingProgramIsAFailureNotAMismatch) {
  VerifyRequest failing = request();
  failing.environment["SORVANTEL_FAKE_BEHAVIOUR"] = "signal";
  VerifyOutcome outcome = verify_dump(failing);
  EXPECT_EQ(outcome.status, VerifyOutcome::Status::failure);
  EXPECT_NE(outcome.failure.find("signal"), std::string::npos) << outcome.failure;
}

TEST_F(VerifyFakeDump, SideBySideOfEqualBuildsFindsNoDifference) {
  auto comparison = sorvantel::compare_dumps_side_by_side(
      fake_bin + "/optimised/fake_dumper", fake_bin + "/reference/fake_dumper",
      {{"SORVANTEL_FAKE_VALUES", "200000"}}, 60);
  // Checked first, so that a comparison that broke off is not taken for one that found no
  // difference.
  ASSERT_TRUE(comparison.completed) << comparison.problem;
  EXPECT_FALSE(comparison.difference.found);
}

// verify PROGRAM --dump FILE: a saved dump against the expected file, and on
// a mismatch against the reference build's dump, side by side.
class VerifySavedDump : public VerifyFakeDump {
 protected:
  // Leaves binary unset, as the dump comes from dump_path; the reference build is still needed for
  // a mismatch. The stream is closed within its statement, so the whole text is on disk when the
  // request is returned.
  VerifyRequest saved(const std::string &text, const std::string &name = "saved.dump") const {
    std::string path = (directory_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    VerifyRequest request;
    request.program = "fake_dumper";
    request.dump_path = path;
    request.expected_path = expected_path_;
    request.reference_binary = fake_bin + "/reference/fake_dumper";
    request.environment = {{"SORVANTEL_FAKE_VALUES", std::to_string(fake_values)}};
    request.timeout_seconds = 60;
    return request;
  }
  // Verifies the saved dump of `request` given as "-", standard input on its
  // file from byte `offset` on.
  static VerifyOutcome verify_from_standard_input(VerifyRequest request, off_t offset = 0) {
    // Kept so that descriptor 0 can be put back afterwards; later tests in this process share it.
    int saved_stdin = dup(STDIN_FILENO);
    int input = open(request.dump_path->c_str(), O_RDONLY);
    EXPECT_GE(input, 0);
    EXPECT_EQ(lseek(input, offset, SEEK_SET), offset);
    // The duplicate shares the file offset set by lseek, so standard input starts at that byte,
    // and closing the first descriptor leaves it open.
    dup2(input, STDIN_FILENO);
    close(input);
    // Replaced only after the real path has been opened; the request is a copy, so the caller's
    // stays as it was.
    request.dump_path = "-";
    VerifyOutcome outcome = verify_dump(request);
    dup2(saved_stdin, STDIN_FILENO);
    close(saved_stdin);
    return outcome;
  }
};

TEST_F(VerifySavedDump, MatchingChangedAndTruncatedDumps) {
  std::string changed = dump_;
  // Takes the first place where this text is followed by a space, so it relies on no earlier value
  // ending in the same characters.
  size_t at = changed.find(fake_dump_value(2500) + " ");
  changed.insert(at + fake_dump_value(2500).size(), "1");
  struct Case {
    const char *name;
    std::string text;
    VerifyOutcome::Status status;
    long index;  // of the first difference from the reference
    std::string saved_text;
  };
  // The cut keeps the space after value 2999 and drops all that follows, the closing newline too,
  // so the saved side shows "end of dump" where a truncating program shows a line break.
  const Case cases[] = {
      {"matching", dump_, VerifyOutcome::Status::ok, -1, ""},
      {"one value changed", changed, VerifyOutcome::Status::mismatch, 2500, "\"" + fake_altered_value(2500) + "\""},
      {"truncated", dump_.substr(0, dump_.find(" " + fake_dump_value(3000) + " ") + 1), VerifyOutcome::Status::mismatch,
       3000, "end of dump"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    VerifyOutcome outcome = verify_dump(saved(c.text));
    ASSERT_EQ(outcome.status, c.status) << outcome.failure;
    if (c.status == VerifyOutcome::Status::ok) {
      EXPECT_FALSE(outcome.comparison);
      EXPECT_EQ(outcome.seen.values, (uint64_t)fake_values);
      // The matching case has no comparison to look into and its index of -1 is no real position.
      continue;
    }
    ASSERT_TRUE(outcome.comparison);
    ASSERT_TRUE(outcome.comparison->completed) << outcome.comparison->problem;
    const auto &difference = outcome.comparison->difference;
    ASSERT_TRUE(difference.found);
    EXPECT_EQ(difference.position.value_index, (uint64_t)c.index);
    EXPECT_EQ(difference.left_text, c.saved_text);
    EXPECT_EQ(difference.right_text, "\"" + fake_dump_value(c.index) + "\"");
  }
}

TEST_F(VerifySavedDump, StandardInputIsReadOnceAndStillComparedOnAMismatch) {
  std::string changed = dump_;
  // Swaps the value's text but leaves its space, so the number of values stays the same and only
  // index 10 differs.
  changed.replace(changed.find(fake_dump_value(10) + " "), fake_dump_value(10).size(), fake_altered_value(10));
  VerifyOutcome outcome = verify_from_standard_input(saved(changed, "input.dump"));
  ASSERT_EQ(outcome.status, VerifyOutcome::Status::mismatch) << outcome.failure;
  ASSERT_TRUE(outcome.comparison && outcome.comparison->completed);
  EXPECT_EQ(outcome.comparison->difference.position.value_index, 10u);
}

// Standard input on a regular file that a caller has already read a part
// of: the dump is what follows, and the second reading starts there too.
TEST_F(VerifySavedDump, StandardInputIsReadFromWhereItStands) {
  std::string changed = dump_;
  changed.replace(changed.find(fake_dump_value(10) + " "), fake_dump_value(10).size(), fake_altered_value(10));
  const std::string prefix = "read by the caller ";
  VerifyOutcome outcome = verify_from_standard_input(saved(prefix + changed, "prefixed.dump"), (off_t)prefix.size());
  ASSERT_EQ(outcome.status, VerifyOutcome::Status::mismatch) << outcome.failure;
  // The prefix holds four spaces; a reading that began at byte 0 would take its words for values,
  // and neither this count nor index 10 below would hold.
  EXPECT_EQ(outcome.seen.values, (uint64_t)fake_values);
  ASSERT_TRUE(outcome.comparison && outcome.comparison->completed);
  EXPECT_EQ(outcome.comparison->difference.position.value_index, 10u);
}

// A FIFO, like standard input, brings the dump once: the copy kept of it is
// what is read beside the reference.
TEST_F(VerifySavedDump, FifoIsReadOnceAndStillComparedOnAMismatch) {
  std::string changed = dump_;
  changed.replace(changed.find(fake_dump_value(42) + " "), fake_dump_value(42).size(), fake_altered_value(42));
  // Called only for the other fields of the request; the empty file it writes is never read.
  VerifyRequest request = saved("", "unused.dump");
  request.dump_path = (directory_ / "dump.fifo").string();
  ASSERT_EQ(mkfifo(request.dump_path->c_str(), 0600), 0);
  // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own thread.
  // It uses the request and the text by reference, and both outlive it.
  std::thread writer([&] { std::ofstream(*request.dump_path, std::ios::binary) << changed; });
  VerifyOutcome outcome = verify_dump(request);
  // Comes before the assertions: one that fails returns from the test, and destroying a thread not
  // yet joined ends the whole process.
  writer.join();
  ASSERT_EQ(outcome.status, VerifyOutcome::Status::mismatch) << outcome.failure;
  ASSERT_TRUE(outcome.comparison && outcome.comparison->completed) << outcome.comparison->problem;
  EXPECT_EQ(outcome.comparison->difference.position.value_index, 42u);
}

TEST_F(VerifySavedDump, UnreadableDumpIsAFailureNamingIt) {
  // A correct dump is saved but the path then points elsewhere, so everything else in the request
  // is valid and the failure can only come from the path.
  VerifyRequest request = saved(dump_);
  request.dump_path = (directory_ / "no-such.dump").string();
  VerifyOutcome outcome = verify_dump(request);
  EXPECT_EQ(outcome.status, VerifyOutcome::Status::failure);
  EXPECT_NE(outcome.failure.find("no-such.dump"), std::string::npos) << outcome.failure;
}

}  // namespace
