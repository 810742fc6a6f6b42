/*
 * Reads a whole file into a string under a byte limit, and words the refusals. Both public readers
 * pass through one bounded routine, which opens first and then judges the opened descriptor, so
 * type, size and bytes all belong to the same file. Failures surface as exceptions; only the
 * optional reader turns a missing file into an empty result.
 */
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "descriptor.h"
#include "stop_signal.h"

namespace sorvantel {

namespace {

std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return S_ISREG(mode) ? "" : "a special file";
}

// Opens and reads; a missing file is nothing when `missing_allowed`.
std::optional<std::string> read_bounded(const std::string &path, std::size_t limit, const std::string &kind,
                                        bool missing_allowed) {
  // O_NONBLOCK: a FIFO without a writer is refused at once rather than waited on.
  Descriptor descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (descriptor.get() < 0) {
    // ENOENT also covers a missing directory on the way and a symbolic link to nothing; other
    // failures, such as denied permission, still throw.
    if (missing_allowed && errno == ENOENT) return std::nullopt;
    throw InputFileError(path + ": cannot be opened for reading (" + std::strerror(errno) + ")");
  }
  struct stat status;
  if (::fstat(descriptor.get(), &status) != 0)
    throw InputFileError(path + ": cannot be read (" + std::strerror(errno) + ")");
  if (!S_ISREG(status.st_mode))
    throw InputFileError(path + ": is " + kind_of(status.st_mode) + ", not a regular file: not read (" + kind +
                         " is a regular file)");
  const std::string too_large = path + ": holds more than " + size_text(limit) + ", more than " + kind +
                                " can hold: not read";
  // The kernel's own files say 0 or a page as their size: the read is bounded too.
  if ((std::size_t)status.st_size > limit) throw InputFileTooLarge(too_large);
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
    // A read interrupted by a signal is retried, unless a stop was requested: then the next line
    // throws.
    if (count < 0 && errno == EINTR && !stop_requested()) continue;
    if (count < 0) throw InputFileError(path + ": cannot be read (" + std::strerror(errno) + ")");
    if (count == 0) return text;
    // Tested before appending, so text never outgrows the limit: with a limit of 4, four bytes
    // pass and a fifth throws.
    if (text.size() + (std::size_t)count > limit) throw InputFileTooLarge(too_large);
    text.append(buffer, (std::size_t)count);
  }
}

}  // namespace

std::string size_text(std::size_t bytes) {
  const std::pair<std::size_t, const char *> units[] = {{std::size_t(1) << 30, "GiB"}, {std::size_t(1) << 20, "MiB"},
                                                        {std::size_t(1) << 10, "KiB"}};
  // The largest unit that divides exactly wins, so nothing is rounded: 4096 gives "4 KiB", 1536
  // stays "1536 bytes".
  for (const auto &[unit, name] : units)
    if (bytes >= unit && bytes % unit == 0) return std::to_string(bytes / unit) + " " + name;
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string read_input_file(const std::string &path, std::size_t limit, const std::string &kind) {
  // Dereferencing is sound because with false a missing file throws instead of returning nullopt.
  return *read_bounded(path, limit, kind, false);
}

std::optional<std::string> read_optional_input_file(const std::string &path, std::size_t limit,
                                                    const std::string &kind) {
  return read_bounded(path, limit, kind, true);
}

std::string special_file_kind(const std::string &path) {
  struct stat status;
  // stat follows symbolic links, so a link to a directory counts as a directory.
  if (::stat(path.c_str(), &status) != 0) return "";
  return kind_of(status.st_mode);
}

}  // namespace sorvantel
