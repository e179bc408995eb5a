// Outside libraries: LOAD gives a handle of the context's own library table (numbers from 32
// on), CALL calls an export under a declaration through the call KESTRA's user libraries use
// (langcore/dllcall), RELEASE frees the handle. A number the table did not give reaches no
// library.
#include <dlfcn.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/tvint.h"
#include "langcore/dllcall.h"
#include "langcore/textrules.h"

namespace tv {

constexpr long LIBFIRST = 32;   // handles below are "not yet a handle"

namespace {

void number(THREADCTX* ctx, double x) { setresult(ctx, &x, 'N'); }

long whole(THREADCTX* ctx, int i) {
  double x = std::trunc(argnum(ctx, i));
  if (!(x == x)) return 0;
  return x > 1e15 ? long(1e15) : x < -1e15 ? long(-1e15) : long(x);
}

// The library of a file name: as given, then lib<name>.so and <name>.so (the name without
// ".DLL", also in lower case), in the name's directory or on the library path.
void* libopen(const std::string& given) {
  size_t slash = given.rfind('/');
  std::string dir = slash == std::string::npos ? "" : given.substr(0, slash + 1);
  std::string base = given.substr(dir.size());
  if (void* h = dlopen(given.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;   // a bare name: never the working directory
  if (base.size() > 4) {
    std::string ext = base.substr(base.size() - 4);
    big5case(ext.data(), true);
    if (ext == ".DLL") base.resize(base.size() - 4);
  }
  std::string lower = base;
  big5case(lower.data(), false);
  for (const std::string& b : {base, lower})
    for (const std::string& f : {"lib" + b + ".so", b + ".so"})
      if (void* h = dlopen((dir + f).c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
  return nullptr;
}

// The library of handle h, or null.
void* libof(THREADCTX* ctx, long h) {
  std::vector<void*>& libs = outside(ctx).libs;
  return h >= LIBFIRST && h - LIBFIRST < long(libs.size()) ? libs[size_t(h - LIBFIRST)] : nullptr;
}

}  // namespace

// LOAD(name): the name is upper-cased in place and gets ".DLL" when it has no ".".
void h_load(THREADCTX* ctx) {
  if (!checkargs(ctx, 1, "C", "LOAD")) return number(ctx, -1);
  std::string given = argtext(ctx, 1);
  if (argv(ctx)[1]) big5case(static_cast<char*>(argv(ctx)[1]), true);
  std::string name = argtext(ctx, 1);
  if (name.find('.') == std::string::npos) {
    name += ".DLL";
    given += ".DLL";
  }
  void* lib = given.empty() ? nullptr : libopen(given);
  if (!lib) {
    report(ctx, TVM_LOADFAIL, name);
    return number(ctx, 0);
  }
  std::vector<void*>& libs = outside(ctx).libs;
  size_t k = 0;
  while (k < libs.size() && libs[k]) k++;
  if (k == libs.size()) libs.push_back(nullptr);
  libs[k] = lib;
  number(ctx, double(LIBFIRST + long(k)));
}

void h_release(THREADCTX* ctx) {
  long h = whole(ctx, 1);
  if (h < 1) return number(ctx, 0);
  void* lib = libof(ctx, h);
  if (!lib || dlclose(lib) != 0) {
    report(ctx, TVM_FREEFAIL, "");
    return number(ctx, 0);
  }
  outside(ctx).libs[size_t(h - LIBFIRST)] = nullptr;
  number(ctx, 1);
}

// CALL(handle, export, declaration, values...).
void h_call(THREADCTX* ctx) {
  long h = whole(ctx, 1);
  std::string name = argtext(ctx, 2), decl = argtext(ctx, 3);
  char kind = decl.size() > 1 ? decl[1] : 0;
  auto neutral = [&] { kind == '*' ? setresult(ctx, "", 'C') : number(ctx, 0); };
  void* lib = libof(ctx, h);
  if (!lib) return report(ctx, TVM_CALLFAIL, "Handle Not Found");
  if (name.empty()) return report(ctx, TVM_CALLFAIL, "Module Not Define");
  if (decl.empty()) return report(ctx, TVM_CALLFAIL, "Argment Not Define");
  void* address = dlsym(lib, name.c_str());
  if (!address) return report(ctx, TVM_NOEXPORT, name);
  DLLVALUE values[DLLARGSMAX];
  int count = 0;
  for (int i = 4; i <= ctx->argc && count < DLLARGSMAX; i++, count++) {
    values[count].ptr = argv(ctx)[i];
    values[count].text = argt(ctx, i) == 'C' && values[count].ptr;
    values[count].word = argt(ctx, i) == 'N' ? dllword(argnum(ctx, i)) : 0;
  }
  DLLRESULT r = dllinvoke(address, decl, values, count, DLLLETTERS::strict, TEXTMAX);
  if (r.refused || r.faulted || r.overran) {
    report(ctx, TVM_CALLFAIL, r.refused ? "Parameters Mismatch" : r.overran ? "Buffer Overrun" : "Except Error");
    return neutral();
  }
  if (kind == '*') return setresult(ctx, r.text.c_str(), 'C');
  number(ctx, r.number);
}

}  // namespace tv
