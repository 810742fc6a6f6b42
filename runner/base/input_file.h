// Every file the runner reads goes through one reader, bounded by what a file
// of its kind can hold, so that no input can make a command grow without end:
// a link to a zero device planted in a shared results directory, a FIFO, or
// a regular file far larger than any the runner writes. Where a regular file
// is meant, anything else (a device, a FIFO, a socket, a directory) is
// refused before a byte is read; a FIFO is opened without waiting for a
// writer, so that the refusal comes at once.
#ifndef SORVANTEL_RUNNER_INPUT_FILE_H
#define SORVANTEL_RUNNER_INPUT_FILE_H

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace sorvantel {

// The most a file of each kind is read up to.
// A results file: its times take about 20 bytes each and a failure's
// standard error at most 1 MiB; the history stores it as one SQLite value,
// which is at most 1e9 bytes. The same bound holds for both.
inline constexpr std::size_t results_file_limit = std::size_t(1) << 30;
// submit's manifest: a job id and a count.
inline constexpr std::size_t manifest_file_limit = std::size_t(1) << 20;
// A task's exit status: up to three digits and a newline.
inline constexpr std::size_t status_file_limit = 4;
// An expected dump: three short lines (sha256, values, newlines).
inline constexpr std::size_t expected_file_limit = 4096;
// The build's notes beside bin/ (programs.txt, provenance.txt).
inline constexpr std::size_t build_note_limit = std::size_t(1) << 20;
// The kernel's text files (/proc, /sys): /proc/cpuinfo is the largest, about
// 1.5 KiB per processor.
inline constexpr std::size_t system_file_limit = std::size_t(64) << 20;

// The message names the file and what is wrong ("r.json: is a character
// device, not a regular file: not read").
class InputFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A regular file that holds more than its kind's bound.
class InputFileTooLarge : public InputFileError {
 public:
  using InputFileError::InputFileError;
};

// "1 GiB", "4 bytes": a bound as the messages say it.
std::string size_text(std::size_t bytes);

// The whole of the regular file at `path` (symbolic links followed), at most
// `limit` bytes. Throws InputFileError "PATH: cannot be opened for reading
// (reason)", "PATH: is a FIFO, not a regular file: not read", "PATH: holds
// more than 1 GiB, more than a results file can hold: not read" (`kind`
// names the file's kind there).
std::string read_input_file(const std::string &path, std::size_t limit, const std::string &kind);

// The same for a file that may be missing: nothing when it does not exist.
std::optional<std::string> read_optional_input_file(const std::string &path, std::size_t limit, const std::string &kind);

// What kind of file other than a regular one the path names ("a character
// device", "a FIFO", ...), "" for a regular file or one that does not exist.
std::string special_file_kind(const std::string &path);

}  // namespace sorvantel

#endif
