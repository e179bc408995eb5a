// The operator type rules: what each operator code makes of its operand types.
#include <gtest/gtest.h>

#include "langcore/optype.h"

// The result depends on the code and on both types in order: two dates are a difference under 13
// but fault 89 under 12, and two logicals compare under 7 but fault 87 under 4.
TEST(Oprule, KindsAndMessages) {
  struct Case {
    int code;
    char lt, rt;
    OPKIND kind;
    int msg;
    // True where the fault is laid to the left operand alone, as for code 3 with N on the left; U
    // against U under code 6 also expects it.
    bool leftonly;
  } cases[] = {
      {1, 'L', 'L', OPLOGIC, 0, false},      {2, 'L', 'N', OPFAULT, 86, false},
      {3, 'L', 'U', OPNOT, 0, false},        {3, 'N', 'L', OPFAULT, 86, true},
      {4, 'C', 'C', OPTEXTCMP, 0, false},    {6, 'D', 'N', OPTEXTCMP, 0, false},   // a date left
      {6, 'N', 'C', OPNUMCMP, 0, false},     // a text right passes, the left type chooses
      {4, 'N', 'L', OPFAULT, 87, false},     {7, 'L', 'L', OPLOGCMP, 0, false},
      {4, 'L', 'L', OPFAULT, 87, false},     {6, 'U', 'U', OPFAULT, 87, true},
      {11, 'P', 'P', OPHANDLECMP, 0, false},
      {12, 'D', 'N', OPDATEDAYS, 0, false},  {13, 'D', 'D', OPDATEDIFF, 0, false},
      {12, 'D', 'D', OPFAULT, 89, false},    {12, 'N', 'C', OPFAULT, 90, false},
      {13, 'C', 'C', OPJOIN, 0, false},      {12, 'L', 'L', OPNOVALUE, 0, false},
      {15, 'N', 'N', OPNUMARITH, 0, false},  {14, 'N', 'D', OPFAULT, 92, false},
  };
  for (const Case& c : cases) {
    OPRULE r = oprule(c.code, c.lt, c.rt);
    EXPECT_EQ(r.kind, c.kind) << c.code << c.lt << c.rt;
    // Message and side are compared for faults only, so the 0 and false in the other rows are
    // fillers that check nothing.
    if (c.kind == OPFAULT) {
      EXPECT_EQ(r.msg, c.msg) << c.code << c.lt << c.rt;
      EXPECT_EQ(r.leftonly, c.leftonly) << c.code << c.lt << c.rt;
    }
  }
}
