// Randomized differential test: expressions over numbers, texts and logicals are generated as
// trees, written as source text with only the brackets precedence needs (and some more), then
// compiled and run; the value must equal what a small reference evaluator gives for the tree.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "core/report.h"
#include "lang/eval.h"
#include "lang/exprcomp.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "tests/lang/langtest.h"

namespace {

// The type says which of the other fields counts. The default U stands for no value, and the field
// order matters to the brace lists in VARS.
struct VALUE {
  char type = 'U';   // N, C, L
  double num = 0;
  std::string text;
  bool log = false;
};

// Numbers are compared exactly, without a tolerance: the reference must do the same double
// operations in the same order as the engine.
bool operator==(const VALUE& a, const VALUE& b) {
  if (a.type != b.type) return false;
  if (a.type == 'N') return a.num == b.num;
  if (a.type == 'C') return a.text == b.text;
  return a.log == b.log;
}

// std::to_string prints six decimals, so two numbers that differ further back look alike in a
// failure message.
std::string show(const VALUE& v) {
  if (v.type == 'N') return "N:" + std::to_string(v.num);
  if (v.type == 'C') return "C:[" + v.text + "]";
  if (v.type == 'L') return std::string("L:") + (v.log ? "T" : "F");
  return "U";
}

// Works byte by byte on ASCII letters, so it would also change a small letter that is the second
// byte of a Big5 character. The one such character generated here, \xA4\x5D, has none.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

enum KIND { LIT, VAR, BIN, NEG, NOT, CALL };

// A node owns its operands. Binary nodes use a and b, unary ones and calls only a, and atoms
// neither.
struct NODE {
  KIND kind;
  char type;        // N, C, L
  std::string src;  // LIT and VAR: as written; BIN: the operator as written; CALL: the name
  int code = 0;     // BIN: operator code
  VALUE lit;        // LIT and VAR: the value
  std::unique_ptr<NODE> a, b;
};

// Precedence class of a node as an operand (5: an atom).
int classof(const NODE& n) {
  // A higher class binds tighter: .AND. and .OR. share 0, then .NOT., comparisons (codes 4 to 11),
  // plus and minus, and last times and divide. A sign counts as an atom here, since operand()
  // handles what follows it.
  if (n.kind == NOT) return 1;
  if (n.kind != BIN) return 5;
  if (n.code <= 2) return 0;
  if (n.code <= 11) return 2;
  return n.code <= 13 ? 3 : 4;
}

struct VARDEF {
  const char* name;
  VALUE v;
};
// atom() picks by index, so the order must stay three numbers, three texts, two logicals. Zero and
// the empty text are among them to reach division by zero and the special cases of text
// comparison.
const VARDEF VARS[] = {
    {"N1", {'N', 7, ""}},       {"N2", {'N', -2.5, ""}},     {"N3", {'N', 0, ""}},
    {"C1", {'C', 0, "ab "}},    {"C2", {'C', 0, ""}},        {"C3", {'C', 0, "aB,\xA4\x5D"}},
    {"L1", {'L', 0, "", true}}, {"L2", {'L', 0, "", false}},
};

class GEN {
 public:
  explicit GEN(uint32_t seed) : rng(seed) {}

  std::unique_ptr<NODE> make(char type, int depth) {
    // Depth 0 ends the recursion, and a quarter of the nodes above it stop early as well, so the
    // trees come out uneven.
    if (depth == 0 || pick(4) == 0) return atom(type);
    switch (type) {
      // The operand types always fit the operator, so no tree leads to a type error. Numbers take
      // codes 12 to 15, texts only 12 and 13, and logicals are compared only with "=" and "#".
      case 'N': {
        int r = pick(10);
        if (r < 6) return bin('N', depth, 12 + pick(4), 'N');
        if (r < 7) return unary(NEG, 'N', depth);
        if (r < 8) return call("TWICE", 'N', 'N', depth);
        return call("LEN", 'N', 'C', depth);
      }
      case 'C': {
        int r = pick(5);
        if (r < 4) return bin('C', depth, 12 + pick(2), 'C');
        return call("UPPER", 'C', 'C', depth);
      }
      default: {
        int r = pick(10);
        if (r < 3) return bin('L', depth, 1 + pick(2), 'L');
        if (r < 4) return unary(NOT, 'L', depth);
        if (r < 6) return bin('L', depth, 4 + pick(8), 'N');
        if (r < 9) return bin('L', depth, 4 + pick(8), 'C');
        return bin('L', depth, pick(2) ? 6 : 7, 'L');
      }
    }
  }

  // Spelling, gaps and extra brackets are drawn while writing, so rendering one tree twice may
  // give two texts. They have the same value, and the test renders once and keeps the text.
  std::string render(const NODE& n) {
    switch (n.kind) {
      case LIT: case VAR: return n.src;
      // Class 6 lies above all real ones and tells operand() that a sign stands in front.
      case NEG: return "-" + operand(*n.a, 6, false);
      case NOT: return (pick(2) ? ".NOT." : "!") + operand(*n.a, 1, false);
      case CALL: return n.src + "(" + render(*n.a) + ")";
      case BIN: {
        int c = classof(n);
        std::string gap = pick(3) ? "" : " ";
        return operand(*n.a, c, false) + gap + n.src + gap + operand(*n.b, c, true);
      }
    }
    return "";
  }

 private:
  std::mt19937 rng;

  // Gives 0 to n-1, and n must be above 0. A plain remainder is used because the numbers of
  // mt19937 are fixed by the standard, while the library distributions may differ between
  // platforms.
  int pick(int n) { return int(rng() % uint32_t(n)); }

  // An operand of an operator of class c: brackets where the precedence needs them, and now
  // and then where it does not.
  std::string operand(const NODE& n, int c, bool right) {
    int k = classof(n);
    // Operators of one class group from the left, so an equal class needs brackets only on the
    // right: 7-2-1 is (7-2)-1, and 7-(2-1) must be written out.
    bool need = right ? k <= c : k < c;
    if (n.kind == NOT && c >= 1) need = true;   // "A=!B" and "!!A" are not written bare
    // Replaces the rules above: behind a sign only a literal, a variable or a call may stand bare.
    if (c == 6) need = n.kind != LIT && n.kind != VAR && n.kind != CALL;   // after a sign
    if (!need && n.kind != LIT && pick(5) == 0) need = true;
    return need ? "(" + render(n) + ")" : render(n);
  }

  std::unique_ptr<NODE> atom(char type) {
    auto n = std::make_unique<NODE>();
    n->type = type;
    if (pick(3) == 0) {   // a variable
      int first = type == 'N' ? 0 : type == 'C' ? 3 : 6;
      // Together with first this covers the entries 0 to 2, 3 to 5 and 6 to 7 of VARS.
      int count = type == 'L' ? 2 : 3;
      const VARDEF& v = VARS[first + pick(count)];
      n->kind = VAR;
      n->src = v.name;
      n->lit = v.v;
      return n;
    }
    n->kind = LIT;
    n->lit.type = type;
    if (type == 'N') {
      char buf[32];
      if (pick(2)) {
        // Mostly one or two digits, with up to five now and then, so both ways in which the
        // compiler marks numbers occur.
        int x = pick(4) ? pick(100) : pick(100000);
        n->src = std::to_string(x);
      } else {
        // Quarters from 0 to 999.75 are exact both in binary and with two decimals.
        double x = pick(4000) / 4.0;
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 2);
        n->src.assign(buf, end);
      }
      // Read back from the written text, so the reference works with just what the source says.
      std::from_chars(n->src.data(), n->src.data() + n->src.size(), n->lit.num);
    } else if (type == 'C') {
      // Neither quote character is in the list, so the text can go between either kind without
      // doubling. The length runs from 0 to 4, and empty texts do occur.
      static const char* const bits[] = {"a", "B", " ", ",", ".", "\xA4\x5D", "x"};
      int len = pick(5);
      for (int i = 0; i < len; i++) n->lit.text += bits[pick(7)];
      char q = pick(2) ? '\'' : '"';
      n->src = q + n->lit.text + q;
    } else {
      n->lit.log = pick(2);
      n->src = n->lit.log ? (pick(2) ? ".T." : ".t.") : ".F.";
    }
    return n;
  }

  std::unique_ptr<NODE> bin(char type, int depth, int code, char operands) {
    // Indexed by operator code. Rows 0 and 3 hold null pointers, and a string can't be built from
    // those, so callers must pass only 1, 2 and 4 to 15.
    static const char* const spelled[16][3] = {
        {}, {".AND.", ".and.", ".And."}, {".OR.", ".or.", ".OR."}, {},
        {">", ">", ">"}, {"<", "<", "<"}, {"=", "=", "="}, {"#", "<>", "!="},
        {">=", ">=", "}"}, {"<=", "<=", "{"}, {"$", "$", "$"}, {"==", "==", "?"},
        {"+", "+", "+"}, {"-", "-", "-"}, {"*", "*", "*"}, {"/", "/", "/"}};
    auto n = std::make_unique<NODE>();
    n->kind = BIN;
    n->type = type;
    n->code = code;
    n->src = spelled[code][pick(3)];
    n->a = make(operands, depth - 1);
    n->b = make(operands, depth - 1);
    return n;
  }

  std::unique_ptr<NODE> unary(KIND kind, char type, int depth) {
    auto n = std::make_unique<NODE>();
    n->kind = kind;
    n->type = type;
    n->a = make(type, depth - 1);
    // The inner sign is replaced by a fresh atom, which is never a sign itself.
    if (kind == NEG && n->a->kind == NEG) n->a = atom(type);   // no "--X"
    return n;
  }

  std::unique_ptr<NODE> call(const char* name, char type, char arg, int depth) {
    auto n = std::make_unique<NODE>();
    n->kind = CALL;
    n->type = type;
    n->src = name;
    n->a = make(arg, depth - 1);
    return n;
  }
};

// The reference evaluator.
VALUE ref(const NODE& n) {
  // Works on the tree alone and never sees the source text, so a mistake in brackets or precedence
  // can't cancel out on both sides.
  VALUE v;
  v.type = n.type;
  switch (n.kind) {
    case LIT: case VAR: return n.lit;
    case NEG: {
      double x = ref(*n.a).num;
      // A negated zero stays a plain 0, not -0.
      v.num = x == 0 ? 0 : -x;
      return v;
    }
    case NOT: v.log = !ref(*n.a).log; return v;
    case CALL: {
      VALUE a = ref(*n.a);
      if (n.src == "LEN") v.num = double(a.text.size());
      else if (n.src == "UPPER") v.text = upper(a.text);
      else v.num = a.num * 2;
      return v;
    }
    case BIN: break;
  }
  VALUE l = ref(*n.a), r = ref(*n.b);
  if (n.type == 'N') {
    switch (n.code) {
      case 12: v.num = l.num + r.num; break;
      case 13: v.num = l.num - r.num; break;
      case 14: v.num = l.num * r.num; break;
      // The language gives 0 for a division by zero, where C++ doubles would give infinity or NaN.
      default: v.num = r.num == 0 ? 0 : l.num / r.num; break;
    }
    return v;
  }
  if (n.type == 'C') {
    std::string left = l.text;
    // For a text of blanks only, find_last_not_of returns npos, and npos + 1 wraps to 0, so the
    // whole text is erased.
    if (n.code == 13) left.erase(left.find_last_not_of(' ') + 1);
    v.text = left + r.text;
    return v;
  }
  switch (l.type) {
    case 'L':
      if (n.code == 1) v.log = l.log && r.log;
      else if (n.code == 2) v.log = l.log || r.log;
      else v.log = (l.log == r.log) == (n.code != 7);
      return v;
    case 'N': {
      double a = l.num, b = r.num;
      switch (n.code) {
        case 4: v.log = a > b; break;
        case 5: v.log = a < b; break;
        case 7: v.log = a != b; break;
        case 8: v.log = a >= b; break;
        case 9: v.log = a <= b; break;
        case 10: v.log = false; break;
        default: v.log = a == b; break;
      }
      return v;
    }
    default: {
      const std::string& a = l.text;
      const std::string& b = r.text;
      // "ABC" against "AB" gives 0 and "AB" against "ABC" gives less than 0. An empty right text
      // gives 0, so it equals anything.
      int head = a.substr(0, b.size()).compare(b);   // over the right text's length
      switch (n.code) {
        // ">" and "<" compare the full texts, unlike the four operators that use head. So
        // 'ABC'>'AB' and 'ABC'<='AB' are both true.
        case 4: v.log = a.compare(b) > 0; break;
        case 5: v.log = a.compare(b) < 0; break;
        case 6: v.log = head == 0; break;
        case 7: v.log = head != 0; break;
        case 8: v.log = head >= 0; break;
        case 9: v.log = head <= 0; break;
        case 10: v.log = !a.empty() && b.find(a) != std::string::npos; break;   // never an empty text
        default: v.log = a == b; break;
      }
      return v;
    }
  }
}

VALUE valueat(int32_t pos) {
  VALUE v;
  // Position 0 keeps the type U, which no generated tree has, so an expression that ends without a
  // value always fails the comparison.
  if (!pos) return v;
  void* p = nullptr;
  v.type = varvalue(pos, &p);
  if (v.type == 'N') std::memcpy(&v.num, p, sizeof v.num);
  if (v.type == 'C') v.text = static_cast<const char*>(p);
  if (v.type == 'L') v.log = static_cast<const char*>(p)[0] == 'T';
  return v;
}

class ExprFuzz : public ::testing::Test {
 protected:
  void SetUp() override {
    enginereset();
    // test built-ins on the rows of LEN and UPPER and on a free row (TWICE)
    kwtable.rows[175].handler = testlen;
    kwtable.rows[327].handler = testupper;
    bindfunc("TWICE", 1, 'N', testtwice);
    for (const VARDEF& v : VARS) {
      // The current count is the next free position, so each variable is appended behind the last.
      int32_t pos = memvarcount();
      if (v.v.type == 'N') memvarset(pos, v.name, &v.v.num, 'N');
      else if (v.v.type == 'C') memvarset(pos, v.name, v.v.text.c_str(), 'C');
      else memvarset(pos, v.name, v.v.log ? "T" : "F", 'L');
    }
  }
  void TearDown() override {
    keywordreset();
    memvarinit();
  }
};

TEST_F(ExprFuzz, CompiledExpressionsAgreeWithTheReferenceEvaluator) {
  // The seed is fixed, so a failure comes back on the next run.
  GEN gen(20240601);
  const char types[] = {'N', 'C', 'L'};
  int checked = 0;
  for (int i = 0; i < 4000; i++) {
    // Three types and four depths have no common factor, so all twelve pairs take turns.
    auto tree = gen.make(types[i % 3], 1 + i % 4);
    std::string source = gen.render(*tree);
    VALUE want = ref(*tree);

    int32_t entry = memvar.slots.nextfree;
    // valueat copies the text out before the slots are given back on the next line.
    VALUE got = valueat(exprun(source.c_str(), '&'));
    memvar.slots.nextfree = entry;
    ASSERT_TRUE(got == want) << source << "\n  got " << show(got) << "\n want " << show(want)
                             << "\n report " << reportlog().num << " " << reportlog().text;

    std::string text = source;   // compiled once, run twice: quoted texts are cut only once
    ARRAY steps;
    ASSERT_TRUE(exprcompile(text.data(), steps)) << source;
    for (int pass = 0; pass < 2; pass++) {
      // The second pass must match the first, which shows that a run leaves the compiled steps fit
      // for use again.
      VALUE again = valueat(exprun(steps, 'A'));
      memvar.slots.nextfree = entry;
      ASSERT_TRUE(again == want) << source << " pass " << pass << ": " << show(again);
    }
    checked++;
  }
  EXPECT_EQ(checked, 4000);
  // Every tree is well typed, so any message is a fault even if the values agree. The stack and
  // the depth below must also be back at rest after all the runs.
  EXPECT_EQ(reportlog().count, 0);
  EXPECT_EQ(evalstack.top, 1u);
  EXPECT_EQ(evalstate.depth, 0);
}

}  // namespace
