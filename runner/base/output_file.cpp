#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <tuple>

#include "usage_error.h"
#include "process.h"

namespace sorvantel {

namespace {

namespace fs = std::filesystem;

// Symbolic links the kernel follows before it gives up (its own limit).
constexpr int max_links = 40;

// A walk of an output's path: why it is refused, or the path with every
// symbolic link on the way replaced by its text.
struct Walk {
  std::string problem;
  std::string resolved;
};

// Walks path as the kernel resolves it, one component at a time: refused
// when a symbolic link on the way (in one of its directories or at its end)
// is owned by another user than the effective one or root. A link in a
// directory counts as much as one at the end: `shared/sub -> /root` planted
// by someone who can write `shared` would otherwise send
// `-o shared/sub/r.json` into root's files. The walk stops where the path
// stops existing or meets a file that is not a directory (nothing further
// can be a link), which is also where /proc's descriptor links end, whose
// text ("pipe:[7]") names no file: the kernel resolves those itself.
Walk walk_links(const std::string &path) {
  std::vector<std::string> pending;  // the components still to walk, the next one last
  auto push = [&pending](const std::string &text) {
    std::vector<std::string> parts;
    for (const fs::path &part : fs::path(text).relative_path())
      if (!part.empty()) parts.push_back(part.string());
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
  };
  // Every component of `walked` is a directory (or "..", after one), never a
  // link: a link is replaced by its text, so the kernel resolves `walked`
  // exactly as it would resolve the path up to there.
  std::string walked = !path.empty() && path[0] == '/' ? "/" : "";
  push(path);
  for (int links = 0; !pending.empty();) {
    std::string part = pending.back();
    pending.pop_back();
    if (part == ".") continue;
    std::string next = walked.empty() ? part : walked == "/" ? "/" + part : walked + "/" + part;
    struct stat status;
    if (::lstat(next.c_str(), &status) != 0 ||
        (!S_ISLNK(status.st_mode) && !pending.empty() && !S_ISDIR(status.st_mode))) {
      for (auto rest = pending.rbegin(); rest != pending.rend(); ++rest) next += "/" + *rest;
      return {"", next};
    }
    if (!S_ISLNK(status.st_mode)) {
      walked = next;
      continue;
    }
    if (status.st_uid != ::geteuid() && status.st_uid != 0) {
      std::string owner = "owned by another user (uid " + std::to_string(status.st_uid) + "): not followed";
      bool named_itself = links == 0 && pending.empty();  // the path's own last component
      return {named_itself ? "is a symbolic link " + owner : "leads through the symbolic link " + next + ", " + owner,
              ""};
    }
    if (++links > max_links) return {"too many levels of symbolic links", ""};
    char text[PATH_MAX];
    ssize_t length = ::readlink(next.c_str(), text, sizeof text - 1);
    if (length <= 0) return {"", next};
    if (text[0] == '/') walked = "/";
    push(std::string(text, (size_t)length));
  }
  return {"", walked};
}

// Where an output's bytes go: the file renamed over (or created), or the
// device or FIFO written in place; or why the output cannot be written.
struct Destination {
  std::string target;
  bool in_place = false;
  bool through_link = false;  // the output's own name is a symbolic link
  std::string problem;
};

Destination destination_of(const std::string &path) {
  Destination destination;
  if (!path.empty() && path.back() == '/') {
    destination.problem = "ends in '/': an output is a file, not a directory";
    return destination;
  }
  Walk walk = walk_links(path);
  destination.problem = walk.problem;
  struct stat status;
  destination.through_link = ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
  if (!destination.problem.empty()) return destination;
  if (::stat(path.c_str(), &status) != 0) {
    // Nothing there yet: created by its own name, or where a link to nothing leads.
    destination.target = destination.through_link ? walk.resolved : path;
  } else if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) {
    destination.in_place = true;
    destination.target = path;  // opened by its own name: /dev/stdout leads through /proc's links
  } else if (S_ISREG(status.st_mode)) {
    destination.target = walk.resolved;
  } else {
    destination.problem = S_ISDIR(status.st_mode) ? "is a directory"
                          : S_ISBLK(status.st_mode)
                              ? "is a block device (only regular files, character devices and FIFOs are written)"
                              : "is a socket or other special file (only regular files, character devices and "
                                "FIFOs are written)";
  }
  return destination;
}

// What tells two files apart: device and inode where the file exists, its
// resolved path where it does not.
using Identity = std::tuple<dev_t, ino_t, std::string>;

Identity identity_of(const std::string &path) {
  struct stat status;
  if (::stat(path.c_str(), &status) == 0) return {status.st_dev, status.st_ino, ""};
  std::string end = destination_of(path).target;
  std::error_code error;
  fs::path absolute = fs::absolute(end.empty() ? path : end, error);
  return {0, 0, fs::weakly_canonical(absolute, error).lexically_normal().string()};
}

bool write_all(int descriptor, const char *data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(descriptor, data, size);
    if (written < 0 && errno == EINTR && !stop_requested()) continue;
    if (written < 0) return false;
    data += written;
    size -= (size_t)written;
  }
  return true;
}

mode_t file_creation_mask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

[[noreturn]] void cannot_write(const std::string &path, const std::string &reason) {
  throw std::runtime_error("cannot write " + path + ": " + reason);
}

// A new file beside target, its missing directories created first, made
// with O_EXCL under a name nobody can foresee (mkstemp): no link or file
// planted beside the target is ever opened. Its name is the target's name,
// ".part-" and six random characters; a name too long for its directory with
// those is shortened first, so that a file whose own name fits can be
// written. -1 and errno when it cannot be made; throws std::runtime_error
// when a directory cannot be created.
int create_temporary(const std::string &target, std::string &name, std::ostream &notes) {
  const std::string suffix = ".part-XXXXXX";
  fs::path directory = fs::path(target).parent_path();
  create_missing_directories(directory.string(), notes);
  name = fs::path(target).filename().string();
  long longest = ::pathconf(directory.empty() ? "." : directory.c_str(), _PC_NAME_MAX);
  if (longest <= 0) longest = NAME_MAX;
  if (name.size() + suffix.size() > (size_t)longest) name.resize((size_t)longest - suffix.size());
  name = (directory / (name + suffix)).string();
  return ::mkostemp(name.data(), O_CLOEXEC);
}

}  // namespace

void check_output_files(const std::vector<NamedFile> &inputs, const std::vector<NamedFile> &outputs) {
  std::vector<std::pair<const NamedFile *, Identity>> named;
  for (const NamedFile &input : inputs) named.emplace_back(&input, identity_of(input.path));
  // Standard output and standard error redirected to a regular file are
  // outputs too: renamed over, that file would lose what the command prints
  // after it (a device or FIFO is written in place, so `--json /dev/stdout`
  // and `-o /dev/stderr` on a terminal stay allowed).
  static const NamedFile standard_streams[] = {{"standard output", "/dev/stdout"}, {"standard error", "/dev/stderr"}};
  for (int descriptor : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat status;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode))
      named.emplace_back(&standard_streams[descriptor - STDOUT_FILENO], Identity{status.st_dev, status.st_ino, ""});
  }
  for (const NamedFile &output : outputs) {
    std::string problem = destination_of(output.path).problem;
    if (!problem.empty()) throw UsageError(output.role + " " + output.path + ": " + problem);
    Identity identity = identity_of(output.path);
    for (const auto &[other, other_identity] : named)
      if (identity == other_identity)
        throw UsageError(output.role + " " + output.path + " is the same file as " + other->role + " " + other->path +
                         ": an output must be a file of its own");
    named.emplace_back(&output, identity);
  }
}

bool same_file(const std::string &a, const std::string &b) { return identity_of(a) == identity_of(b); }

void create_missing_directories(const std::string &directory, std::ostream &notes) {
  std::error_code error;
  if (directory.empty() || fs::is_directory(directory, error)) return;
  std::vector<fs::path> missing;
  for (fs::path part = directory; !part.empty() && !fs::exists(fs::symlink_status(part, error));
       part = part.parent_path()) {
    missing.push_back(part);
    if (part == part.parent_path()) break;
  }
  if (missing.empty()) throw std::runtime_error(directory + " is not a directory");
  for (auto part = missing.rbegin(); part != missing.rend(); ++part) {
    if (::mkdir(part->c_str(), 0777) != 0 && errno != EEXIST)
      throw std::runtime_error(cannot("create the directory " + part->string(), errno));
    notes << "note: created the directory " << part->string() << '\n';
  }
}

std::string prepare_output_file(const std::string &path, std::ostream &notes) {
  Destination destination = destination_of(path);
  if (!destination.problem.empty()) return destination.problem;
  if (destination.in_place)
    return ::access(path.c_str(), W_OK) == 0 ? "" : "cannot be written (" + std::string(std::strerror(errno)) + ")";
  try {
    std::string probe;
    Descriptor descriptor(create_temporary(destination.target, probe, notes));
    if (descriptor.get() < 0) return "cannot be written (" + std::string(std::strerror(errno)) + ")";
    ::unlink(probe.c_str());
  } catch (const std::runtime_error &error) {
    return error.what();
  }
  return "";
}

bool is_written_in_place(const std::string &path) { return destination_of(path).in_place; }

void write_output_file(const std::string &path, const std::string &text, std::ostream &notes) {
  Destination destination = destination_of(path);
  if (!destination.problem.empty()) cannot_write(path, destination.problem);
  if (destination.in_place) {
    // A link planted here since the check is not followed. A FIFO is opened
    // without blocking, again and again until a reader has opened it, so
    // that a stop signal ends the wait however it falls (a blocking open
    // that the signal comes just before would wait for ever).
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (destination.through_link ? 0 : O_NOFOLLOW);
    Descriptor descriptor(::open(path.c_str(), flags));
    for (bool said = false; descriptor.get() < 0 && errno == ENXIO && !stop_requested(); said = true) {
      if (!said) notes << "note: waiting for a reader of the FIFO " << path << '\n' << std::flush;
      ::usleep(20000);
      descriptor = Descriptor(::open(path.c_str(), flags));
    }
    if (descriptor.get() < 0 && stop_requested())
      cannot_write(path, "interrupted by a signal before a reader opened it");
    if (descriptor.get() < 0) cannot_write(path, std::strerror(errno));
    ::fcntl(descriptor.get(), F_SETFL, ::fcntl(descriptor.get(), F_GETFL) & ~O_NONBLOCK);
    struct stat status;
    if (::fstat(descriptor.get(), &status) != 0 || !(S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)))
      cannot_write(path, "it is no longer a device or FIFO");
    if (!write_all(descriptor.get(), text.data(), text.size()))
      cannot_write(path, errno == EINTR ? "interrupted by a signal" : std::strerror(errno));
    return;
  }
  std::string temporary;
  int descriptor = -1;
  try {
    descriptor = create_temporary(destination.target, temporary, notes);
  } catch (const std::runtime_error &error) {
    cannot_write(path, error.what());
  }
  if (descriptor < 0) cannot_write(path, std::strerror(errno));
  struct stat previous;
  mode_t mode =
      ::stat(destination.target.c_str(), &previous) == 0 ? previous.st_mode & 0777 : 0666 & ~file_creation_mask();
  int error = 0;
  if (::fchmod(descriptor, mode) != 0 || !write_all(descriptor, text.data(), text.size())) error = errno;
  if (::close(descriptor) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), destination.target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    cannot_write(path, std::strerror(error));
  }
}

CheckedStandardOutput::CheckedStandardOutput(std::ostream &stream, int descriptor)
    : stream_(stream), previous_(stream.rdbuf(this)), descriptor_(descriptor) {
  // No put area: every character comes through overflow or xsputn, which see
  // where a line ends (a single '\n' is put with sputc).
  setp(nullptr, nullptr);
}

CheckedStandardOutput::~CheckedStandardOutput() {
  write_buffer();
  stream_.rdbuf(previous_);
}

bool CheckedStandardOutput::write_buffer() {
  size_t size = used_;
  used_ = 0;
  // After a failure the rest is dropped: the reader has gone or the device is full.
  if (error_ == 0 && !write_all(descriptor_, buffer_, size)) error_ = errno;
  return error_ == 0;
}

int CheckedStandardOutput::overflow(int character) {
  if (character == traits_type::eof()) return traits_type::not_eof(character);
  char text = traits_type::to_char_type(character);
  return xsputn(&text, 1) == 1 ? character : traits_type::eof();
}

int CheckedStandardOutput::sync() { return write_buffer() ? 0 : -1; }

// Each line goes out as it ends: a pipe or a log file sees the progress of a
// long run as it happens, not all of it at the end.
std::streamsize CheckedStandardOutput::xsputn(const char *data, std::streamsize size) {
  bool line_ended = false;
  for (std::streamsize done = 0; done < size;) {
    if (used_ == sizeof buffer_ && !write_buffer()) return done;
    size_t piece = std::min(sizeof buffer_ - used_, (size_t)(size - done));
    std::memcpy(buffer_ + used_, data + done, piece);
    line_ended = line_ended || std::memchr(data + done, '\n', piece) != nullptr;
    used_ += piece;
    done += (std::streamsize)piece;
  }
  if (line_ended && !write_buffer()) return 0;
  return size;
}

int CheckedStandardOutput::finish(int status, std::ostream &diagnostics) {
  write_buffer();
  // EINTR: a write cut short by the signal that stops the command.
  if (error_ == 0 || error_ == EPIPE || error_ == EINTR) return status;
  diagnostics << "sorvantel: standard output cannot be written: " << std::strerror(error_) << '\n';
  return status == 0 ? 1 : status;
}

}  // namespace sorvantel
