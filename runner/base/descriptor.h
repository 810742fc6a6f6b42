// A file descriptor owned by one object: closed when it goes out of scope.
#ifndef SORVANTEL_RUNNER_DESCRIPTOR_H
#define SORVANTEL_RUNNER_DESCRIPTOR_H

#include <unistd.h>

#include <utility>

namespace sorvantel {

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor &operator=(Descriptor &&other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() { close(); }
  int get() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace sorvantel

#endif
