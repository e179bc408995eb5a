// Host-side helper of the engine test hosts: cuts the object text of a whole program into its
// main part and its procedures. Jump targets in object text are source line indexes of the
// whole text, so each procedure's text starts with one filler line ("2", which does nothing)
// per source line before its body: its lines then stand at their source indexes.
#pragma once
#include <cctype>
#include <map>
#include <string>
#include <vector>

struct TvProgram {
  std::string main;
  std::map<std::string, std::string> procs;   // by upper-case name
};

inline TvProgram tvcut(const std::string& obj) {
  std::vector<std::string> lines;
  size_t p = 0;
  while (true) {
    size_t e = obj.find('\n', p);
    lines.push_back(obj.substr(p, e == std::string::npos ? std::string::npos : e - p));
    if (e == std::string::npos) break;
    p = e + 1;
  }
  TvProgram prog;
  std::string* cur = &prog.main;
  long procs = 0;   // procedure lines so far: each added one "2.OBJ" line
  for (size_t j = 0; j < lines.size(); j++) {
    *cur += lines[j];
    if (j + 1 < lines.size()) *cur += "\n";
    if (lines[j].rfind("9.:", 0) == 0 && j + 1 < lines.size()) {
      *cur += lines[j + 1];
      j++;
      long source = long(j) - 1 - procs;   // the procedure line's source index
      procs++;
      std::string name = lines[j - 1].substr(2, lines[j - 1].find(',') - 2);
      if (!name.empty() && name[0] == ':') name.erase(0, 1);
      for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
      cur = &prog.procs[name];
      for (long k = 0; k <= source; k++) *cur += "2\n";
    }
  }
  return prog;
}

// The procedure names of a source text (lines whose first non-blank character is ":"), so a
// host can answer the compiler's "does this procedure exist" before it has the object text.
inline std::vector<std::string> tvprocnames(const std::string& source) {
  std::vector<std::string> names;
  size_t p = 0;
  while (p < source.size()) {
    size_t e = source.find_first_of("\r\n", p);
    std::string line = source.substr(p, e == std::string::npos ? std::string::npos : e - p);
    size_t b = line.find_first_not_of(" \t");
    if (b != std::string::npos && line[b] == ':') {
      std::string name;
      for (size_t i = b + 1; i < line.size() && line[i] != ' ' && line[i] != '\t'; i++)
        name += char(std::toupper(static_cast<unsigned char>(line[i])));
      names.push_back(name);
    }
    if (e == std::string::npos) break;
    p = e + 1;
  }
  return names;
}
