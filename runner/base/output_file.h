// Every file a command writes, and its standard output, go through here, so
// that every output option follows one policy:
// - a regular file, or a name that does not exist yet, is written as a new
//   file created exclusively under an unpredictable name (mkstemp) in the
//   target's directory, then renamed over the target: a reader sees the old
//   file or the new one, never part of one, and nobody who can write the
//   directory can plant a link where the temporary file goes;
// - a character device or a FIFO (/dev/null, a terminal, a named pipe) is
//   written in place and never replaced;
// - a symbolic link is followed to its final target, which is written by the
//   two rules above; a link owned by another user than the one running the
//   command (or root) is refused, at the output's own name or in one of its
//   directories, so that whoever can write a shared results directory cannot
//   point someone else's run at a file of theirs;
// - a path ending in '/', a directory, or any other kind of file (a block
//   device, a socket) is refused before the command starts;
// - missing directories on the way are created, and a note says so.
#ifndef SORVANTEL_RUNNER_OUTPUT_FILE_H
#define SORVANTEL_RUNNER_OUTPUT_FILE_H

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace sorvantel {

// A file named on a command line, with what names it: {"--output", "r.json"},
// {"A", "a.json"}, {"the history", "results/history.sqlite"}.
struct NamedFile {
  std::string role;
  std::string path;
};

// Throws UsageError unless every output may be written by the policy above
// and is a file of its own: not one of the inputs nor another output. Files
// that exist are told apart by device and inode (so other spellings and
// symbolic and hard links are the same file), the others by resolved path.
void check_output_files(const std::vector<NamedFile> &inputs, const std::vector<NamedFile> &outputs);

// Whether the two paths name one file, by the same test.
bool same_file(const std::string &a, const std::string &b);

// Before a long command: creates the output's missing directories and
// checks that a file can be created beside it. Returns why it cannot, or ""
// when it can; leaves nothing behind but the directories.
std::string prepare_output_file(const std::string &path, std::ostream &notes);

// Whether the output is written in place (a device or a FIFO, maybe through
// a link): a run writes such an output once, at its end.
bool is_written_in_place(const std::string &path);

// Writes text to path by the policy; a note on `notes` for each directory
// created. Throws std::runtime_error "cannot write PATH: <the system's reason>".
void write_output_file(const std::string &path, const std::string &text, std::ostream &notes);

// Creates directory and its missing parents, a note for each one created.
// Throws std::runtime_error naming the part that is not a directory.
void create_missing_directories(const std::string &directory, std::ostream &notes);

// Standard output through a buffer that keeps the first write error, for the
// whole life of the command (installed in std::cout while it exists). It is
// line-buffered wherever it goes (a terminal, a pipe, a file): every text
// that ends a line is written out at once.
class CheckedStandardOutput : public std::streambuf {
 public:
  explicit CheckedStandardOutput(std::ostream &stream, int descriptor);
  ~CheckedStandardOutput() override;
  // The command's exit status once its output is flushed: unchanged when
  // everything was written or when the reader closed the pipe (EPIPE: the
  // reader wanted no more); else a message on diagnostics, and 1 in place
  // of 0.
  int finish(int status, std::ostream &diagnostics);

 protected:
  int overflow(int character) override;
  int sync() override;
  std::streamsize xsputn(const char *data, std::streamsize size) override;

 private:
  bool write_buffer();
  std::ostream &stream_;
  std::streambuf *previous_;
  int descriptor_;
  int error_ = 0;  // errno of the first failed write
  char buffer_[1 << 14];
  size_t used_ = 0;
};

}  // namespace sorvantel

#endif
