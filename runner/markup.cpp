/*
 * Copies text byte by byte and substitutes whatever markup would misread, so the result needs no
 * further quoting.
 */
#include "markup.h"

namespace sorvantel {

std::string escape_markup(const std::string &text) {
  std::string escaped;
  escaped.reserve(text.size() + text.size() / 8);
  for (char character : text) {
    switch (character) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      case '\t':
      case '\n':
      case '\r': escaped += character; break;
      default:
        // Where char is signed, bytes from 0x80 up are negative; without the cast, UTF-8 text
        // would be replaced too.
        if (static_cast<unsigned char>(character) < 0x20 || character == 0x7f)
          escaped += "\xef\xbf\xbd";
        else
          escaped += character;
    }
  }
  return escaped;
}

}  // namespace sorvantel
