// The command-line splitter (see cmdline.h).
#include "langcore/cmdline.h"

std::vector<std::string> cmdsplit(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0, n = line.size();
  // NUL past the end stops the look-ahead loops without a bounds test of their own.
  auto at = [&](size_t k) { return k < n ? line[k] : '\0'; };
  for (;;) {
    while (at(i) == ' ' || at(i) == '\t') i++;
    if (i >= n) return words;
    std::string word;
    bool quoted = false;
    while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      char c = line[i];
      // The second byte may equal a backslash, so it must not reach the tests below.
      if ((unsigned char)c >= 0x80 && i + 1 < n) {   // a Big5 character whole
        word.append(line.substr(i, 2));
        i += 2;
      } else if (c == '\\') {
        size_t k = 0;
        while (at(i + k) == '\\') k++;
        if (at(i + k) == '"') {
          word.append(k / 2, '\\');
          i += k;
          // Three backslashes before a quote give one backslash and the quote; after two, the
          // quote is left for the next pass.
          if (k % 2) word += line[i++];   // an escaped quote
        } else {
          word.append(k, '\\');
          i += k;
        }
      } else if (c == '"') {
        if (quoted && at(i + 1) == '"') {
          word += '"';
          i += 2;
        } else {
          quoted = !quoted;
          i++;
        }
      } else {
        word += c;
        i++;
      }
    }
    // A bare pair of quotes gives an empty word, which is kept.
    words.push_back(std::move(word));
  }
}
