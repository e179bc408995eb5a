// Calls of user code: a user function, an object's method, and the argument checks of built-ins.
#include <cstdlib>
#include <string>

#include "engine/tvrun.h"

namespace tv {

// Takes calls from running code out to user code and brings the answers back. For a user function
// named scope.name the host supplies the text, which runs as module code with the scope as current
// alias and the caller's result slot as its target. A method call first settles on an object
// handle, through variables or the host, then turns the host's answer into the result. Both change
// the context for the duration and put it back. Built-ins pass their arguments through checkargs
// before using them.
void h_userfun(THREADCTX* ctx) {
  std::string call = ctx->callname ? ctx->callname : "";
  size_t dot = call.find('.');
  if (dot == std::string::npos) {
    report(ctx, TVM_UNKNOWNCALL, call);
    return;
  }
  std::string scope = call.substr(0, dot), name = call.substr(dot + 1);
  char* savedalias = ctx->curalias;
  uint8_t savedmode = ctx->compilemode;
  ctx->compilemode = 0;
  // The alias borrows scope's buffer, so it must be put back before this method returns and the
  // string is destroyed.
  ctx->curalias = const_cast<char*>(scope.c_str());
  const char* text = TV_CALL(ctx, hostcallproc)(ctx, scope.c_str(), name.c_str(), 1);
  std::string copy = text ? text : "";
  runmodulecode(ctx, call, copy.c_str(), ctx->resultslot);
  ctx->curalias = savedalias;
  ctx->compilemode = savedmode;
}

void h_usermethod(THREADCTX* ctx) {
  std::string call = ctx->callname ? ctx->callname : "";
  size_t d1 = call.find('.');
  // The alias is required as well as the dot, because a plain object name may be looked up under
  // it below.
  if (d1 == std::string::npos || !ctx->curalias || !*ctx->curalias) {
    report(ctx, TVM_UNKNOWNCALL, call);
    return;
  }
  std::string obj = call.substr(0, d1), rest = call.substr(d1 + 1);
  size_t d2 = rest.find('.');
  TVHANDLE h = 0;
  std::string method;
  if (d2 != std::string::npos) {
    std::string sub = rest.substr(0, d2);
    method = rest.substr(d2 + 1);
    h = TV_CALL(ctx, hostfind)(ctx, obj.c_str(), sub.c_str());
    if (!h) {
      int32_t p = memvarfind(memvarof(ctx), obj);
      char t = arraytype(memvarof(ctx)->values, p);
      if (p && (t == 'P' || t == 'a'))
        h = TV_CALL(ctx, hostobjitem)(ctx, TVHANDLE(arrayvalue(memvarof(ctx)->values, p)), sub.c_str());
    }
    if (!h) {
      report(ctx, TVM_NOMEMBEROBJ, sub);
      return;
    }
  } else {
    method = rest;
    // A name with a leading underscore skips these lookups and keeps handle 0; its call goes out
    // by name through hostmethod2.
    int32_t p = obj[0] == '_' ? 0 : memvarfind(memvarof(ctx), obj);
    if (p) {
      char t = arraytype(memvarof(ctx)->values, p);
      // A variable hides host objects of the same name: if it holds no handle, the call fails
      // instead of searching on.
      if (t != 'P' && t != 'a') {
        report(ctx, TVM_NOOBJECT, obj);
        return;
      }
      h = TVHANDLE(arrayvalue(memvarof(ctx)->values, p));
    } else if (obj[0] != '_') {
      h = TV_CALL(ctx, hostfind)(ctx, obj.c_str(), "NONE");
      if (!h) h = TV_CALL(ctx, hostfind)(ctx, ctx->curalias, obj.c_str());
      if (!h) {
        report(ctx, TVM_NOMEMBEROBJ, obj);
        return;
      }
    }
  }
  TVHANDLE saved = ctx->curobject;
  ctx->curobject = h;
  const char* answer = nullptr;
  void** args = static_cast<void**>(ctx->args);
  if (obj[0] == '_') {
    // The argument block: 32 words of byte offsets (word i for argument i), the values, then
    // the type letters and a zero.
    std::string block(128, '\0');
    std::string letters;
    // Word 0 stays zero, so 32 words serve 31 arguments; further ones are dropped.
    int argc = ctx->argc > 31 ? 31 : ctx->argc;
    for (int i = 1; i <= argc; i++) {
      // Taken before the value is appended: a first text "ab" lies at 128 and fills 3 bytes with
      // its zero, so the next value starts at 131.
      uint32_t off = uint32_t(block.size());
      std::memcpy(&block[size_t(i) * 4], &off, 4);
      char t = ctx->argtypes[i];
      const char* v = static_cast<const char*>(args[i]);
      if (t == 'C' || t == 'D') {
        std::string s = v ? (t == 'D' ? std::string(v, 8) : std::string(v)) : "";
        block += s;
        block += '\0';
      } else if (t == 'L') {
        block += v ? v[0] : 'F';
        block += '\0';
      } else if (t == 'N') {
        // The length is explicit because a number's 8 raw bytes may contain zeros; no zero is
        // added behind them.
        block.append(v ? v : "\0\0\0\0\0\0\0\0", 8);
      } else {
        report(ctx, TVM_WRONGTYPE, "P/B Type");
        ctx->curobject = saved;
        setresult(ctx, nullptr, 'U');
        return;
      }
      letters += t;
    }
    block += letters;
    block += '\0';
    // The blank in front puts the letter of argument 1 at index 1.
    std::string types = " " + letters;
    answer = TV_CALL(ctx, hostmethod2)(ctx, TVHANDLE(0), (obj + "." + method).c_str(), types.c_str(),
                                       int32_t(block.size()), block.data());
  } else {
    answer = TV_CALL(ctx, hostmethod)(ctx, h, method.c_str(), ctx->argc, ctx->argtypes, args);
  }
  ctx->curobject = saved;
  if (!answer || !*answer) {
    setresult(ctx, nullptr, 'U');
    return;
  }
  // The first character is the type, the rest the value: "N12.5" gives the number 12.5 and "P77"
  // the handle 77.
  char t = answer[0];
  if (t == 'N') {
    double x = texttonum(answer + 1);
    setresult(ctx, &x, 'N');
  } else if (t == 'P' || t == 'p') {
    TVHANDLE hh = TVHANDLE(std::strtoll(answer + 1, nullptr, 10));
    setresult(ctx, reinterpret_cast<void*>(hh), 'P');
  } else {
    setresult(ctx, answer + 1, t);
  }
}

void h_userdll(THREADCTX* ctx) {
  // A [DLL FUNCTION] name: the definition line names no library or declaration the engine
  // could call through, so the call is refused as an unknown function.
  report(ctx, TVM_UNKNOWNCALL, ctx->callname ? ctx->callname : "");
}

void builtinmissing(THREADCTX* ctx) {
  report(ctx, TVM_UNKNOWNCALL, keywords[memvarof(ctx)->keyword].name);
}

// Letter i of sig is the type wanted for argument i, and X accepts any type. Letters beyond the
// arguments given are not compared, so min 2 with "CCN" makes the third argument optional, but a
// number when present.
bool checkargs(THREADCTX* ctx, int min, const char* sig, const char* name) {
  if (ctx->argc < min) {
    report(ctx, TVM_BADARG, name);
    return false;
  }
  void** args = static_cast<void**>(ctx->args);
  for (int i = 1; sig && sig[i - 1]; i++) {
    if (ctx->argc < 1 || !args[1]) {
      report(ctx, TVM_BADARG, name);
      return false;
    }
    if (i <= ctx->argc && ctx->argtypes[i] != sig[i - 1] && sig[i - 1] != 'X') {
      report(ctx, TVM_WRONGTYPE, name);
      return false;
    }
  }
  return true;
}

}  // namespace tv
