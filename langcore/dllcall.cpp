/*
 * Turns a declaration text and a list of values into a libffi call and reports faults and overruns
 * as flags instead of crashing. dllinvoke fills parallel type and slot arrays, copies texts into
 * guarded buffers, has guardedcall run the function, then checks the guards before it narrows the
 * result. A fault jumps from the signal handler back into guardedcall on the same thread. The jump
 * target and guarding flag are per thread, while the installed handlers are process-wide and
 * counted under a lock.
 */
#include "langcore/dllcall.h"

#include <ffi.h>
#include <setjmp.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

thread_local sigjmp_buf faultjump;
thread_local volatile sig_atomic_t guarding = 0;

void faulthandler(int sig) {
  if (guarding) siglongjmp(faultjump, sig);
  // Outside a guarded stretch there is no valid jump target, so the default action is restored and
  // the signal raised again, ending the process.
  signal(sig, SIG_DFL);
  raise(sig);
}

const int FAULTSIGS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// The fault handlers stay installed while any thread is inside a call.
struct HANDLERS {
  std::mutex lock;
  int users = 0;
  struct sigaction old[4];
  void enter() {
    std::lock_guard<std::mutex> hold(lock);
    // Only the change from 0 to 1 installs. A second thread installing again would save
    // faulthandler itself as the old action, and the last leave would restore that.
    if (users++) return;
    struct sigaction sa {};
    sa.sa_handler = faulthandler;
    // The alternate stack lets the handler run even when the callee has exhausted its own stack.
    sa.sa_flags = SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 4; i++) sigaction(FAULTSIGS[i], &sa, &old[i]);
  }
  void leave() {
    std::lock_guard<std::mutex> hold(lock);
    if (--users) return;
    for (int i = 0; i < 4; i++) sigaction(FAULTSIGS[i], &old[i], nullptr);
  }
};
HANDLERS handlers;

// Calls fn through cif; with text, copies the text its pointer result names there, under the
// same guard. False when a fault inside either was caught.
bool guardedcall(ffi_cif* cif, void* fn, void* result, void** values, std::string* text) {
  thread_local std::vector<char> altstack(SIGSTKSZ > 65536 ? SIGSTKSZ : 65536);
  stack_t ss{}, oldss{};
  ss.ss_sp = altstack.data();
  ss.ss_size = altstack.size();
  sigaltstack(&ss, &oldss);
  handlers.enter();
  bool ok = true;
  // A caught fault returns here a second time with the signal number, which is not 0, and takes
  // the else branch; the saved signal mask comes back with it.
  if (sigsetjmp(faultjump, 1) == 0) {
    guarding = 1;
    ffi_call(cif, FFI_FN(fn), result, values);
    if (const char* p = text ? *static_cast<const char**>(result) : nullptr) {
      size_t n = std::strlen(p);
      // A jump out of the allocator could leave its lock held or the string half changed.
      guarding = 0;
      text->resize(n);   // allocated outside the guard
      guarding = 1;
      std::memcpy(text->data(), p, n);
    }
    guarding = 0;
  } else {
    guarding = 0;
    ok = false;
  }
  handlers.leave();
  sigaltstack(&oldss, nullptr);
  return ok;
}

constexpr size_t GUARDBYTES = 4096;
constexpr unsigned char GUARDBYTE = 0xA5;

// A text argument's buffer: the text, room up to textroom bytes and its NUL, then the guard.
struct TEXTBUF {
  std::vector<char> bytes;
  size_t guardat = 0;
  TEXTBUF(const char* text, size_t textroom) {
    size_t n = std::strlen(text);
    // With text "AB" and textroom 10, guardat is 11 and the buffer 4107 bytes: guard bytes fill 11
    // to 4105, and 4106 is the NUL.
    guardat = std::max(n, textroom) + 1;
    bytes.assign(guardat + GUARDBYTES, '\0');
    std::memcpy(bytes.data(), text, n);
    std::memset(bytes.data() + guardat, GUARDBYTE, GUARDBYTES - 1);   // and a NUL: a text read
  }                                                                   // from it ends inside
  bool intact() const {
    for (size_t i = guardat; i + 1 < bytes.size(); i++)
      if ((unsigned char)bytes[i] != GUARDBYTE) return false;
    return bytes.back() == '\0';
  }
};

}  // namespace

int32_t dllword(double x) {
  // The cast drops the fraction, so 2147483647.9 still fits and gives 2147483647.
  if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;   // NaN too
  return static_cast<int32_t>(x);
}

DLLRESULT dllinvoke(void* address, std::string_view decl, const DLLVALUE* values, int count,
                    DLLLETTERS policy, size_t textroom) {
  DLLRESULT out;
  char conv = decl.empty() ? 0 : decl[0];
  char kind = decl.size() > 1 ? decl[1] : 0;
  std::string_view letters = decl.size() > 2 ? decl.substr(2, DLLARGSMAX) : std::string_view();
  int n = int(letters.size());
  ffi_type* types[DLLARGSMAX];
  void* slots[DLLARGSMAX];
  int32_t words[DLLARGSMAX];
  const void* ptrs[DLLARGSMAX];
  std::vector<TEXTBUF> texts;
  texts.reserve(DLLARGSMAX);
  for (int i = 0; i < n; i++) {
    char l = letters[size_t(i)];
    DLLVALUE v = i < count ? values[i] : DLLVALUE{};
    if (l == '*') {
      if (v.ptr && v.text) texts.emplace_back(static_cast<const char*>(v.ptr), textroom);
      ptrs[i] = v.ptr && v.text ? texts.back().bytes.data() : v.ptr;
      types[i] = &ffi_type_pointer;
      slots[i] = &ptrs[i];
      continue;
    }
    if (policy == DLLLETTERS::strict && l != 'C' && l != 'I' && l != 'L') {
      out.refused = true;
      return out;
    }
    int32_t w = v.word;
    // The cut keeps the sign of the narrow type: 200 under "C" is passed as -56.
    if (l == 'C') w = int8_t(uint32_t(w));
    else if (l == 'I') w = int16_t(uint32_t(w));
    words[i] = w;
    types[i] = &ffi_type_sint32;
    slots[i] = &words[i];
  }
  ffi_type* rtype = kind == '*' ? &ffi_type_pointer
                    : kind == 'C' ? &ffi_type_sint8
                    : kind == 'I' ? &ffi_type_sint16
                                  : &ffi_type_sint32;
  // libffi widens integer results smaller than ffi_arg to a full ffi_arg, so the storage must be
  // at least that large.
  union {
    ffi_arg word;
    void* ptr;
    uint64_t pad[2];
  } result{};
  if (conv != '2' || n == 0) {   // convention "2" with arguments calls nothing
    ffi_cif cif;
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, unsigned(n), rtype, types) == FFI_OK &&
        !guardedcall(&cif, address, &result, slots, kind == '*' ? &out.text : nullptr)) {
      std::memset(&result, 0, sizeof result);
      out.text.clear();
      out.faulted = true;
    }
  }
  // Guards are checked after a caught fault too, so faulted and overran can both be set.
  for (const TEXTBUF& t : texts)
    if (!t.intact()) out.overran = true;
  if (out.overran) {
    std::memset(&result, 0, sizeof result);
    out.text.clear();
  }
  if (kind == '*') return out;
  int32_t v = int32_t(uint32_t(result.word));
  if (kind == 'C') v = int8_t(uint32_t(v));
  else if (kind == 'I') v = int16_t(uint32_t(v));
  out.number = v;
  return out;
}
