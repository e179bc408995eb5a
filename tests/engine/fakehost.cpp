/*
 * Gives a script engine a host made of recording stubs, so tests can see what the engine asks for
 * and decide what it gets back. The constructor fills the context's entry table and registers the
 * context's address in a global map; a stub receives only that address and uses the map to find
 * its FakeHost. Every stub ends in record(), which logs the call, sorts some texts into their own
 * lists and returns the scripted answer or a default. The mutex covers the map alone, so a test
 * running the engine on another thread should join it before reading the lists.
 */
#include "tests/engine/fakehost.h"

#include <cstring>
#include <fstream>
#include <mutex>
#include <utility>

#include "engine/tvint.h"
#include "tests/tools/tvprocs.h"

TvApi tvlinked() { return TvApi{newthread, exprun, delthread}; }

namespace {

std::mutex g_mutex;
// Callers hold g_mutex while they use the returned map.
std::map<const THREADCTX*, FakeHost*>& hosts() {
  static std::map<const THREADCTX*, FakeHost*> h;
  return h;
}
// Null for a context that is not registered. The lock ends with the lookup, so the FakeHost has to
// outlive the engine's calls.
FakeHost* hostof(const THREADCTX* ctx) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = hosts().find(ctx);
  return it == hosts().end() ? nullptr : it->second;
}

#define TV_NAME(name, off) {TV_##name, #name},
// Holds just the indexes listed in TV_ENTRIES. record() can use at() on it because fill() installs
// stubs for no other index.
const std::map<int, const char*>& names() {
  static const std::map<int, const char*> n = {TV_ENTRIES(TV_NAME)};
  return n;
}

// Which arguments to log, per entry: s text, i number, h handle.
const char* format(const std::string& n) {
  // Letter i describes argument i after the context: "hi" with handle 7 and number 5 logs
  // "hostgoto(7,5)". A name missing here is logged without arguments, as "name()".
  static const std::map<std::string, const char*> f = {
      {"hostfind", "ss"},      {"hostobjitem", "hs"},  {"hostobjcall", "hs"},
      {"hostmember", "hs"},    {"hosterror", "iss"},   {"hostmessage", "is"},
      {"hostcompileerr", "iis"}, {"hostmsgtext", "i"}, {"hostsay", "s"},
      {"hostcallproc", "ssi"}, {"hoststep", "ssi"},    {"hostarea", "s"},
      {"hostfieldtype", "hs"}, {"hostfieldget", "hs"}, {"hostfieldset", "hs"},
      {"hostsysvarget", "i"},  {"hostknowsmember", "hs"}, {"hostgetevent", "i"},
      {"hostsetevent", "i"},   {"hostmethod", "hsi"},  {"hostwhoami", "s"},
      {"hostitemset", "hs"},   {"hostsysvarset", "i"}, {"useronerror", "i"},
      // data entries; "*" masks a password
      {"hostselectno", "si"},  {"hostselectname", "ss"}, {"hostareabyno", "si"},
      {"hostaliasof", "s"},    {"hostareano", "s"},    {"hostuse", "ssss"},
      {"hostclose", "s"},      {"hostskip", "hi"},     {"hostgoto", "hi"},
      {"hostgotop", "h"},      {"hostgobottom", "h"},  {"hostrecno", "h"},
      {"hosteof", "h"},        {"hostbof", "h"},       {"hostseek", "hs"},
      {"hostsoftseek", "hs"},  {"hostseekval", "h"},   {"hostsoftseekval", "h"},
      {"hostsetcond", "hss"},  {"hostgetcond", "hi"},  {"hostfilterset", "hs"},
      {"hostindexkey", "hi"},  {"hostindextag", "hi"}, {"hostsetorder", "hi"},
      {"hostindexord", "h"},   {"hostcopyfields", "hs"}, {"hostcopyto", "hiss"},
      {"hostcopyto2", "hss"},  {"hostcopyto3", "his"}, {"hosttotal", "hisss"},
      {"hostindexon", "hs"},   {"hostflock", "hi"},    {"hostrlock", "hi"},
      {"hostunlock", "h"},     {"hostdelete", "h"},    {"hostrecall", "h"},
      {"hostappend", "h"},     {"hostreplace", "hs"},  {"hostfieldlen", "hs"},
      {"hostedit", "h"},       {"hostpost", "h"},      {"hostmoved", "h"},
      {"hostenvsave", "h"},    {"hostenvrestore", "i"}, {"hostsetdeleted", "i"},
      {"hostsettalk", "i"},    {"hostsetexcl", "i"},   {"hostused", "ss"},
      {"hostgetright", "ss"},  {"hostgetgroup", "s"},  {"hostaccgroup", "ss"},
      {"hostaccright", "h"},   {"hostloginqm", "s*"},  {"hostlogindb", "ss*"},
      {"hostlogoutdb", "s"},   {"hostprogress", "s"},  {"hostdisable", "h"},
      {"hostenable", "h"},     {"hoststate", "h"},     {"hostdeleted", "h"},
      {"hostfieldok", "h"},
  };
  auto it = f.find(n);
  return it == f.end() ? "" : it->second;
}

intptr_t record(int index, THREADCTX* ctx, const TvArgs& args) {
  FakeHost* h = hostof(ctx);
  if (!h) return 0;
  std::string name = names().at(index);
  std::string line = name + "(";
  const char* f = format(name);
  // Ends with the format string, so words the format does not describe stay out of the log.
  for (size_t i = 0; f[i] && i < args.size(); i++) {
    if (i) line += ",";
    if (f[i] == '*') line += "***";
    else if (f[i] == 's') line += args[i] ? reinterpret_cast<const char*>(args[i]) : "<null>";
    else if (f[i] == 'i') line += std::to_string(int32_t(args[i]));
    else line += std::to_string(args[i]);
  }
  line += ")";
  // Logged before any scripted answer runs, so an answer that looks at the log finds its own call
  // there.
  h->log.push_back(line);
  auto text = [&](size_t i) { return args[i] ? std::string(reinterpret_cast<const char*>(args[i])) : ""; };
  if (name == "hostsay") h->said.push_back(text(0));
  if (name == "hosterror") h->errors.push_back(std::to_string(args[0]) + " " + text(1) + " " + text(2));
  if (name == "hostcompileerr")
    h->compileerrors.push_back(std::to_string(args[0]) + " " + std::to_string(args[1]) + " " + text(2));
  if (name == "hostmessage") h->messages.push_back(std::to_string(args[0]) + " " + text(1));
  // A scripted answer replaces the defaults below, but the lists above have been filled by then.
  auto it = h->answer.find(name);
  if (it != h->answer.end()) return it->second(args);
  // Procedures are found by upper-case name. With 1 as third argument the result points at the
  // text inside procs, valid until that entry changes; otherwise 1 just says the name is known.
  if (name == "hostcallproc") {
    std::string proc = text(1);
    for (char& c : proc) c = char(std::toupper(static_cast<unsigned char>(c)));
    auto p = h->procs.find(proc);
    if (p == h->procs.end()) return 0;
    return args[2] == 1 ? reinterpret_cast<intptr_t>(p->second.c_str()) : 1;
  }
  if (name == "hostfieldtype") return 'U';
  return 0;
}

// The entry's index is a template argument because the call itself does not say which entry was
// used; each index so gets its own function.
template <int I>
intptr_t stub(THREADCTX* ctx, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f) {
  return record(I, ctx, TvArgs{a, b, c, d, e, f});
}

template <int... I>
void fill(THREADCTX* ctx, std::integer_sequence<int, I...>) {
  ((ctx->entry[I] = names().count(I) ? reinterpret_cast<TVENTRY>(stub<I>) : nullptr), ...);
}

}  // namespace

FakeHost::FakeHost(const char* defs, int level, TvApi a) : api(a) {
  ctx.level = int16_t(level);
  ctx.name = const_cast<char*>("TEST");
  ctx.path = defs ? const_cast<char*>(keep(defs)) : nullptr;
  fill(&ctx, std::make_integer_sequence<int, TV_NENTRIES>{});
  // Must come after fill(), so that this entry stays empty whatever fill() put there.
  ctx.entry[TV_useronerror] = nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  hosts()[&ctx] = this;
}

FakeHost::~FakeHost() {
  // Stops while still registered, so calls made during delthread are recorded, and before locking,
  // since hostof() takes the same non-recursive mutex.
  stop();
  std::lock_guard<std::mutex> lock(g_mutex);
  hosts().erase(&ctx);
}

void FakeHost::start() {
  api.newthread(&ctx);
  started = true;
}

void FakeHost::stop() {
  // The flag makes a second stop harmless, as when a test stops the host and the destructor
  // follows.
  if (started) api.delthread(&ctx);
  started = false;
}

const char* FakeHost::keep(std::string s) {
  texts.push_back(std::move(s));
  return texts.back().c_str();
}

int32_t FakeHost::run(const char* code, int mode) { return api.exprun(&ctx, code, mode); }

std::string FakeHost::compile(const char* source, const char* scope) {
  const char* r = TV_CALL(&ctx, compiletotext)(&ctx, source, scope, 0);
  return r ? r : "";
}

// True means compiled; run-time errors show up in errors. Since compileerrors is not cleared here,
// an entry left from an earlier compile also gives false.
bool FakeHost::runprogram(const std::string& source) {
  // Registered with empty texts first, so a hostcallproc during compilation finds them; the
  // compiled texts replace the whole map below.
  for (const std::string& n : tvprocnames(source)) procs[n] = "";
  std::string obj = compile(source.c_str(), "MAIN");
  if (!compileerrors.empty()) return false;
  TvProgram p = tvcut(obj);
  procs = p.procs;
  TV_CALL(&ctx, assignin)(&ctx, "", "MAIN");   // drops the modules cached under MAIN
  TV_CALL(&ctx, runmodule)(&ctx, "MAIN", p.main.c_str(), "MAIN", source.c_str());
  return true;
}

std::string FakeHost::value(int32_t pos) { return tv::valuetext(&ctx, pos); }

char FakeHost::type(int32_t pos) {
  const void* v;
  char t;
  tv::varvalue(&ctx, pos, &v, &t);
  return t;
}

// A bare name also matches longer ones: "hostgoto" counts just that entry, but "hostmessage"
// counts hostmessage2 too unless "(" is added.
int FakeHost::count(const std::string& prefix) const {
  int n = 0;
  for (const std::string& l : log)
    if (l.rfind(prefix, 0) == 0) n++;
  return n;
}

std::string readfile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::string s;
  if (f) s.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return s;
}
