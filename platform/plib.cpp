// dlopen naming of outside libraries.
#include "platform/plib.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <vector>

#include "platform/syspath.h"

namespace {

std::string& dirover() {
  static std::string d;
  return d;
}

bool endsdll(const std::string& s) {
  if (s.size() < 4) return false;
  std::string e = s.substr(s.size() - 4);
  for (auto& c : e) c = char(std::tolower((unsigned char)c));
  return e == ".dll";
}

// The folders the loader searches for a library the program itself asks for by bare name: the
// library path, the program's run path, the system's folders. Asked of the program's own
// handle: a sanitizer's dlopen stands between the program and the loader, and a bare name
// would be sought on the sanitizer library's run path instead of the program's.
std::vector<std::string> searchdirs() {
  std::vector<std::string> dirs;
  void* self = dlopen(nullptr, RTLD_NOW);
  if (!self) return dirs;
  Dl_serinfo size;
  if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0) {
    std::vector<Dl_serinfo> buf((size.dls_size + sizeof(Dl_serinfo) - 1) / sizeof(Dl_serinfo));
    Dl_serinfo* info = buf.data();
    *info = size;
    if (dlinfo(self, RTLD_DI_SERINFO, info) == 0)
      for (unsigned i = 0; i < info->dls_cnt; i++)
        if (info->dls_serpath[i].dls_name && *info->dls_serpath[i].dls_name)
          dirs.emplace_back(info->dls_serpath[i].dls_name);
  }
  dlclose(self);
  return dirs;
}

}  // namespace

std::string plibdir() {
  if (!dirover().empty()) return dirover();
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, size_t(n));
  auto slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

void plibsetdir(const std::string& dir) { dirover() = dir; }

void* plibopen(const char* name) {
  if (!name || !*name) return nullptr;
  std::string base = name;
  if (base.find('/') != std::string::npos || base.find('\\') != std::string::npos) return nullptr;
  if (endsdll(base)) base.resize(base.size() - 4);
  std::string lower = base;
  for (auto& c : lower) c = char(std::tolower((unsigned char)c));
  std::vector<std::string> files = {"lib" + base + ".so", base + ".so"};
  if (lower != base) {
    files.push_back("lib" + lower + ".so");
    files.push_back(lower + ".so");
  }
  std::string dir = plibdir();
  for (auto& f : files)
    if (void* h = dlopen((dir + "/" + f).c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
  for (const std::string& d : searchdirs())   // never the current directory
    for (auto& f : files)
      if (void* h = dlopen((d + "/" + f).c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
  for (auto& f : files)   // a bare name: what else the loader knows (its cache)
    if (void* h = dlopen(f.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
  return nullptr;
}

void* plibopenfile(const char* name) {
  if (!name || !*name) return nullptr;
  if (sysdirpartend(name) == 0) return plibopen(name);
  std::string path = syspath(name);
  size_t slash = path.rfind('/');
  if (path.empty() || slash == std::string::npos) return nullptr;
  if (void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
  std::string dir = path.substr(0, slash + 1), base = path.substr(slash + 1);
  if (endsdll(base)) base.resize(base.size() - 4);
  for (const std::string& f : {"lib" + base + ".so", base + ".so"}) {
    std::string found = sysentry(dir, f);
    if (!found.empty())
      if (void* h = dlopen((dir + found).c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
  }
  return nullptr;
}

void* plibsym(void* lib, const char* symbol) { return lib ? dlsym(lib, symbol) : nullptr; }

void plibclose(void* lib) {
  if (lib) dlclose(lib);
}
