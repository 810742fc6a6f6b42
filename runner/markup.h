// Text that goes into HTML or SVG. Every string taken from a results file
// passes through escape_markup: the file is outside input.
#pragma once

#include <string>

namespace sorvantel {

// Escapes & < > " ' as character references and replaces control characters
// other than tab and line breaks (which no markup may hold) by U+FFFD, so
// the text can stand in element content and in quoted attribute values.
std::string escape_markup(const std::string &text);

}  // namespace sorvantel
