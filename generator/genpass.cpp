// The generator password.
#include "table/dbflock.h"
#include "generator/genpass.h"

#include <algorithm>
#include <cstring>
#include <string.h>
#include <vector>

#include "console/getread.h"
#include "console/keys.h"
#include "console/msgbox.h"
#include "console/sysinit.h"
#include "console/winstate.h"
#include "core/ctype.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "core/scramble.h"
#include "core/textlist.h"
#include "catalog/catalogue.h"
#include "catalog/modload.h"
#include "lang/errors.h"
#include "lang/memvar.h"
#include "table/cur.h"

namespace {

// Wipes a text that held a password before it is let go; a store the optimiser keeps.
void wipe(std::string& s) {
  // Clearing the string alone would only reset its length and leave the characters in its buffer.
  explicit_bzero(s.data(), s.size());
  s.clear();
}

// The stored SIGN3 bytes of the current record (its first 8).
std::string storedsign() {
  CTYPE v = fieldtext("SIGN3");
  std::string s(ctypetext(v));
  // Brings a shorter or longer field text to exactly 8 bytes, the length genpassscramble gives, so
  // the two can be compared directly.
  s.resize(GENPASSW, ' ');
  return s;
}

// An empty text counts as blank too, since the search then finds nothing.
bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

}  // namespace

std::string genpassscramble(const char* plain) {
  char buf[GENPASSW + 1];
  std::memset(buf, ' ', GENPASSW);
  buf[GENPASSW] = 0;
  // "abc" becomes "ABC" and five blanks before scrambling; of a longer text only the first 8 bytes
  // count.
  size_t n = std::min(std::strlen(plain ? plain : ""), size_t(GENPASSW));
  std::memcpy(buf, plain, n);
  upperbig5(buf);
  fieldencode(buf);
  std::string out(buf, GENPASSW);
  explicit_bzero(buf, sizeof buf);
  return out;
}

namespace {

// The scrambled password in force: SYS.COLOR's, else that of the setting for a catalogue
// without the record.
std::string sign() {
  char name[] = "COLOR";
  MODSTATE state = modload(name, "SYS", MODMISS_QUIET);
  std::string stored;
  // The start-up setting counts only while the record is missing; a record with a blank SIGN3
  // means no password, whatever the setting says.
  if (state.status == 0) {
    stored = storedsign();
  } else {
    std::string plain = genpassworddefault();
    stored = genpassscramble(plain.c_str());
    wipe(plain);
  }
  modrestore(state);
  return stored;
}

}  // namespace

bool genpassset() {
  std::string stored = sign();
  bool set = !blank(stored);
  wipe(stored);
  return set;
}

bool genpasscheck(const char* typed) {
  std::string stored = sign();
  if (blank(stored)) return true;
  // Typed text takes the same path as the stored one, so case and trailing blanks make no
  // difference: "abc" matches a stored "ABC".
  std::string given = genpassscramble(typed);
  bool same = given == stored;
  wipe(given);
  wipe(stored);
  return same;
}

namespace {

bool syscolorhas() {
  char name[] = "COLOR";
  MODSTATE state = modload(name, "SYS", MODMISS_QUIET);
  bool have = state.status == 0;
  modrestore(state);
  return have;
}

}  // namespace

int genpassrecord() {
  if (syscolorhas()) return 0;
  std::string plain = genpassworddefault();   // none: the record alone
  // With no default password the record is created empty; otherwise genpassstore creates it and
  // fills it in one go.
  int err = blank(plain) ? modulewrite("SYS.COLOR", nullptr, nullptr, nullptr) : genpassstore(plain.c_str());
  wipe(plain);
  return err;
}

int genpassstore(const char* plain) {
  if (!syscolorhas())
    if (int err = modulewrite("SYS.COLOR", nullptr, nullptr, nullptr)) return err;
  char name[] = "COLOR";
  MODSTATE state = modload(name, "SYS", MODMISS_REPORT);
  int err = 0;
  if (state.status != 0) {
    err = MSG_MODMISSING;
  } else if (!currlock(LOCKWAIT)) {
    err = MSG_LOCKREFUSED;
    errorreport(err, "SYS.COLOR");
  } else {
    std::string sign3 = genpassscramble(plain);
    // fieldencode works in place on a zero-terminated buffer, so the scrambled text is copied and
    // terminated before its second pass, which gives SIGN2.
    std::vector<char> again(sign3.begin(), sign3.end());
    again.push_back(0);
    fieldencode(again.data());
    // Both old values are read under the lock and before the first write, for putting back if a
    // write or the commit fails.
    std::string was3 = fieldbytes("SIGN3"), was2 = fieldbytes("SIGN2");
    lasterror = 0;
    curreplace("SIGN3", sign3.c_str());
    if (lasterror == 0) curreplace("SIGN2", again.data());
    if (lasterror == 0) curcommit();
    err = lasterror;   // reported by the table layer; the caller keeps the password it had
    if (err) {   // the record buffer (and a write cache) hold the stored password again
      curreplace("SIGN3", was3.c_str());
      curreplace("SIGN2", was2.c_str());
      // Putting the old values back may change lasterror, so the first failure is set again.
      lasterror = err;
    }
    wipe(was3);
    wipe(was2);
    curunlock();
    wipe(sign3);
    explicit_bzero(again.data(), again.size());
  }
  modrestore(state);
  return err;
}

bool genpassask(const char* prompt, std::string& typed) {
  CTYPE value = ctypeblank(GENPASSW);
  GETSTATE kept = getstate;
  getstate.secret = true;
  getstate.mask = true;
  // the keys typed here stay out of a key recording
  uint8_t macro = keys.macromode;
  // Only a recording is suspended; another macro mode stays as it is. Afterwards the recording
  // resumes only if nothing else changed the mode during the prompt.
  if (macro == MACRORECORD) keys.macromode = MACRONONE;
  bool ok = boxask(prompt, value, "!!!!!!!!", GENPASSW);
  if (macro == MACRORECORD && keys.macromode == MACRONONE) keys.macromode = macro;
  getstate.secret = kept.secret;
  getstate.mask = kept.mask;
  typed.assign(ctypetext(value));
  // The input buffer is cleared before the result is looked at, so an answer given up with Esc is
  // wiped as well.
  if (value.text) explicit_bzero(value.text, value.length);
  if (!ok) {
    wipe(typed);
    return false;
  }
  // An answer of blanks alone becomes the empty string, because npos plus one is 0.
  typed.erase(typed.find_last_not_of(' ') + 1);
  return true;
}

void genpassword() {
  std::string old;
  // Without a password in force the old one is not asked for, and the command starts with the new
  // one.
  if (genpassset()) {
    if (!genpassask(msgpiece(MSG_PASSPROMPTS, 1).c_str(), old)) return;
    bool ok = genpasscheck(old.c_str());
    wipe(old);
    if (!ok) {
      warnbox(msgpiece(MSG_LOGINFAIL, 1).c_str());
      return;
    }
  }
  std::string first, second;
  if (!genpassask(msgpiece(MSG_PASSPROMPTS, 0).c_str(), first)) return;
  if (!genpassask(msgpiece(MSG_PASSPROMPTS, 2).c_str(), second)) {
    wipe(first);
    return;
  }
  // Compared as typed, before any scrambling; the second copy is then no longer needed and is
  // wiped on both paths.
  bool same = first == second;
  wipe(second);
  if (!same) {
    wipe(first);
    warnmsg(MSG_PASSDIFFER, "");
    return;
  }
  // The password in memory changes only after the catalogue took the new one, so a failed store
  // leaves both at the old. It is kept upper-cased, as genpassscramble treats it.
  if (genpassstore(first.c_str()) == 0) {
    std::string upper = first;
    upperbig5(upper.data());
    wipe(syssettings.password);
    syssettings.password = upper;
    wipe(upper);
  }
  wipe(first);
}
