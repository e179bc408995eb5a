// The expression reducer: reduces the innermost bracket first, inside it the operators by
// precedence, replacing each reduced part of the text by its temporary until one operand is
// left, and writes the steps (see lang/exprcomp.h for their form). Pure: what it needs of the
// runtime (keyword rows, operand tokens, name binding, the error sink) comes in through
// EXPRHOST, where the runtimes differ on purpose through SYNPOLICY.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "langcore/opwords.h"
#include "langcore/synpolicy.h"

struct EXPRHOST {
  void* ctx;                                          // passed back to the callbacks
  void (*error)(void* ctx, int num, const char* text);   // a compile error
  int (*keyword)(void* ctx, const char* name);         // the keyword row of name, 0 for none
  bool names;          // call steps carry the keyword's name
  bool errordisplay;   // brackets without partner and unknown call names are reported
  // The runtime's own token of a trimmed, non-empty operand; false once it has reported an
  // error. Null: the shared rule.
  bool (*operand)(void* ctx, std::string_view op, std::string& out) = nullptr;
  // Binds the upper-cased name of a call (bracket "(") or array read ("["), which it may
  // rewrite, and gives the call's keyword row; the name is written whatever the row. Null: the
  // keyword rows alone.
  int (*bind)(void* ctx, std::string& name, char bracket) = nullptr;
};

// Appends the steps of text (operator words already translated, blanks trimmed, not empty) to
// out, or its lone operand token. false after a compile error, and then nothing is appended
// (policy.keepsteps: the steps written before it).
bool exprreduce(std::string_view text, const SYNPOLICY& policy, const EXPRHOST& host,
                std::string& out);

// Whether "-" followed by c negates a name (a letter, "_", a temporary's "\\" or a Big5 lead
// byte) rather than starting a number: the reducer writes such an operand as "|-NAME", and the
// runtimes read "|-" tokens back by the same test.
inline bool exprnegname(char c) { return (c >= 'A' && c <= 'z') || uint8_t(c) >= 0x80; }

// An operand's leading signs folded: two minuses cancel, "+" says nothing ("--10", left of
// "-(-10)", is "10"; "+-X" is "-X"); signs with nothing after them stay.
std::string exprsigns(std::string_view op);

enum EXPRNUM { EXPRNUM_NONE, EXPRNUM_TOKEN, EXPRNUM_BAD };
// The token of a number literal (signs folded; a "-" at most): "|" and the literal for a whole
// number of at most four characters, "#" and the literal for any other ("1.5", "12345", "5e9",
// "1E-3"). NONE: no number literal; BAD: an exponent that does not end the literal whole ("1e",
// "5e9x") or a number past what a number holds ("1e400").
EXPRNUM exprnumber(std::string_view op, std::string& out);
