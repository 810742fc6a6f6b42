// A command line the runner cannot act on: exit status 2.
#ifndef SORVANTEL_RUNNER_USAGE_ERROR_H
#define SORVANTEL_RUNNER_USAGE_ERROR_H

#include <stdexcept>

namespace sorvantel {

class UsageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

}  // namespace sorvantel

#endif
