#!/usr/bin/env bash
# A developer's first application, made headless in an empty folder through the generator by
# keys alone (README, "Your first application"): kstmkcat only makes the empty catalogue; every
# step is one run of KESTRA with KST_UI=headless and KST_KEYS, its last screen kept as
# DIR/step-<name>.txt. The programs come from KESTRA_BIN when it is set, else from the build of
# scripts/kestra.sh (build-kestra/apps). With --second it makes the second application of the
# README ("A second application": orders and their items, a report with totals per order).
#
#   scripts/first-app.sh [--second] [--edition cdx|mdx|mtx] DIR
#   scripts/first-app.sh [--second] --steps
#
# Exit code 0 when every step ended cleanly with nothing in ERROR.LOG; 1 with the failing step
# named on stderr; 2 for a wrong call. --steps runs nothing and prints each step as a line: its
# name, switch, keys and how it ends, parted by TABs (for a walk of the same keys in a window).
set -uo pipefail

edition=cdx
dir=
list=0
second=0
while [ $# -gt 0 ]; do
  case "$1" in
    --edition) edition=${2:-}; shift 2 ;;
    --steps) list=1; shift ;;
    --second) second=1; shift ;;
    -*) echo "usage: first-app.sh [--second] [--edition cdx|mdx|mtx] DIR" >&2; exit 2 ;;
    *) dir=$1; shift ;;
  esac
done
case "$edition" in cdx|mdx|mtx) ;; *) echo "first-app.sh: no edition $edition" >&2; exit 2 ;; esac
if [ $list = 0 ]; then
  [ -n "$dir" ] || { echo "usage: first-app.sh [--second] [--edition cdx|mdx|mtx] DIR" >&2; exit 2; }
  mkdir -p "$dir" && dir=$(cd "$dir" && pwd) || exit 2
  [ -z "$(ls -A "$dir")" ] || { echo "first-app.sh: $dir is not empty" >&2; exit 2; }

  root=$(cd "$(dirname "$0")/.." && pwd)
  bin=${KESTRA_BIN:-$root/build-kestra/apps}
  kestra=$bin/kestra-$edition
  [ -x "$kestra" ] && [ -x "$bin/kstmkcat" ] || { echo "first-app.sh: no programs in $bin" >&2; exit 2; }

  "$bin/kstmkcat" -o "$dir" -e "${edition^^}" || exit 1
fi

# One run of KESTRA in DIR: the step's name, the start switch, the keys. A generator session
# ends as a developer leaves it: Esc back to the main menu and out of the generator, any key for
# the (still empty) main program, Y to the exit question.
# A step whose fourth argument is "waiting" ends when its keys run out (exit code 3: the normal
# exit, tables closed).
step() {
  local name=$1 switch=$2 keys=$3 ends=${4:-}
  if [ $list = 1 ]; then
    printf '%s\t%s\t%s\t%s\n' "$name" "$switch" "$keys" "$ends"
    return
  fi
  (cd "$dir" && KST_UI=headless KST_KEYS="$keys" KST_SCREENDUMP="$dir/step-$name.txt" \
     timeout -k 5 300 "$kestra" $switch 2>"$dir/step-$name.err")
  local rc=$?
  [ "$ends" = waiting ] && [ $rc -eq 3 ] && rc=0
  if [ $rc -ne 0 ] || [ -e "$dir/ERROR.LOG" ]; then
    echo "first-app.sh: step $name failed (exit code $rc); its screen: $dir/step-$name.txt" >&2
    exit 1
  fi
  echo "step $name: done"
}
leave="<ESC> <ESC> <ESC> <ESC> Y"

# Program text as keys: each line typed (a blank as <SPACE>), Enter between lines.
textkeys() {
  local line out= first=1
  while IFS= read -r line; do
    [ $first = 1 ] || out+=" <ENTER> "
    first=0
    out+=$(printf '%s' "$line" | sed 's/ / <SPACE> /g')
  done
  printf '%s' "$out"
}

# The second application (README, "A second application"): orders and their items.
second() {
  # The table ORDERS (its tag ORDNO) and its relation rule: kind 2, one to many, to the items
  # of the order's number (deleting an order deletes its items).
  step ordertable G "D <INS> ORDERS <ENTER> <ENTER> \
F ORDNO <ENTER> C <ENTER> 6 <ENTER> 0 <ENTER> 訂單號碼 <DOWN> \
CUSTNAME <ENTER> C <ENTER> 20 <ENTER> 0 <ENTER> 客戶 <DOWN> \
ODATE <ENTER> D <ENTER> 8 <ENTER> 0 <ENTER> 日期 <CTRL-W> Y Y \
X ORDNO <ENTER> ORDNO <CTRL-W> I Y \
L 2 <ENTER> ITEMS <ENTER> ORDNO <CTRL-W> $leave"

  # The table ITEMS (its tag ORDNO, the numbers with their pictures) and its fill rule: kind 5,
  # a new item's ORDNO is the current order's number.
  step itemtable G "D <INS> ITEMS <ENTER> <ENTER> \
F ORDNO <ENTER> C <ENTER> 6 <ENTER> 0 <ENTER> 訂單號碼 <DOWN> \
PRODUCT <ENTER> C <ENTER> 20 <ENTER> 0 <ENTER> 品名 <DOWN> \
QTY <ENTER> N <ENTER> 5 <ENTER> 0 <ENTER> 數量 <ENTER> \"99999\" <DOWN> \
PRICE <ENTER> N <ENTER> 8 <ENTER> 2 <ENTER> 單價 <ENTER> \"99999.99\" <CTRL-W> Y Y \
X ORDNO <ENTER> ORDNO <CTRL-W> I Y \
L 5 <ENTER> <RIGHT> <RIGHT> ORDNO <ENTER> ORDERS->ORDNO <CTRL-W> $leave"

  # The settings program opens the items, then the orders, each with its rules (DBFRELA()).
  local sysvar
  sysvar=$(textkeys <<'PRG'
USE ITEMS ORDER ORDNO
DBFRELA()
SELECT 2
USE ORDERS ORDER ORDNO
DBFRELA()
PRG
)
  step sysvar G "P <DOWN> <ENTER> E <CTRL-N> $sysvar <CTRL-W> $leave"

  # The form SCR.ORDERS from the table's fields; its menu rows: A adds an order, N and P move,
  # I shows the current order's items: the browse ITEMS over the key of the order's number
  # (its switches 1111: rows added, edited cell by cell and deleted).
  step form G "S <INS> ORDERS <ENTER> <ESC> <ENTER> D ORDERS <ENTER> <CTRL-W> \
U 1 <ENTER> 新增 <ENTER> 新增一筆訂單 <ENTER> A <ENTER> ADD() <DOWN> \
1 <ENTER> 下一筆 <ENTER> 下一筆訂單 <ENTER> N <ENTER> NEXT() <DOWN> \
1 <ENTER> 上一筆 <ENTER> 上一筆訂單 <ENTER> P <ENTER> PREVIOUS() <DOWN> \
1 <ENTER> 明細 <ENTER> 這筆訂單的品項 <ENTER> I <ENTER> TABSELE(\"ITEMS\",ORDNO,\"\",\"1111\") <CTRL-W> $leave"

  # The browse TAB.ITEMS: the items' fields as its columns but the order's number (Del).
  step browse G "B <INS> ITEMS <ENTER> <ESC> <ENTER> D ITEMS <ENTER> <DEL> <CTRL-W> $leave"

  # The report REP.ORDERS: 42 columns wide (E), so that the items' fields taken over side by
  # side fill it (D, ITEMS, N: their captions as the heading over a rule); saved.
  step report G "R <INS> ORDERS <ENTER> <ESC> <ENTER> E <ENTER> <ENTER> 42 <CTRL-W> D ITEMS <ENTER> N <CTRL-W> $leave"

  # The report's design: 54 columns, the totals' titles (the grand total's, then each order's);
  # in the item list (Enter on an item of the layout) the item rows of the items' fields print
  # at level 2 (band 2), the order's number at level 1; Ins adds the computed amount, totalled
  # per order and for the report (totals 11); Ctrl+W back to the layout, where the heading and
  # the rule get the amount's; Ctrl+W saves.
  step reportdesign G "R <ENTER> E <ENTER> <ENTER> 54 <ENTER> <ENTER> <ENTER> \"總計\",\"小計\" <CTRL-W> \
D <DOWN> <DOWN> <ENTER> <DOWN> 2 <DOWN> 2 <DOWN> 2 <ENTER> \
<INS> 2 <ENTER> 3 <ENTER> 44 <ENTER> 10 <ENTER> QTY*PRICE <ENTER> \"9999999.99\" <ENTER> \"金額\" <ENTER> <RIGHT> <RIGHT> 11 <ENTER> <CTRL-W> \
<UP> <UP> <END> <SPACE> <SPACE> <SPACE> <SPACE> <SPACE> <SPACE> 金額 <DOWN> <END> <SPACE> ---------- <CTRL-W> $leave"

  # The report's record loop (L): the orders from the first (level 1, WHILE .NOT.EOF()), under
  # each its items whose ORDNO is the order's (level 2).
  step reportloop G "R <ENTER> L ORDERS <DOWN> ITEMS <ENTER> ORDNO <CTRL-W> $leave"

  # The main program: O the orders' form, R the report, Esc ends.
  local main
  main=$(textkeys <<'PRG'
K = 0
DO WHILE .NOT. K = 27
CLEAR()
@ 2 2 SAY "O 訂單  R 報表  Esc 結束"
K = INKEY(0)
IF K = 79 .OR. K = 111
MSR("ORDERS")
ENDIF
IF K = 82 .OR. K = 114
REP("ORDERS")
ENDIF
ENDDO
RETURN .F.
PRG
)
  step main G "P <ENTER> E $(printf '<CTRL-Y> %.0s' $(seq 11)) $main <CTRL-W> $leave"

  # As the user: O opens the form, A adds an order (number, customer, date), I shows its items
  # (none yet: a new row at once), each typed cell by cell (Right to the next cell, Ins a new
  # row), Esc back to the form; then the second order and its items.
  step orders U "O A A001 <ENTER> 王小明 <ENTER> 011524 \
I 筆記本 <ENTER> <RIGHT> 2 <ENTER> <RIGHT> 35 <ENTER> <INS> 原子筆 <ENTER> <RIGHT> 10 <ENTER> <RIGHT> 8.5 <ENTER> <ESC> \
A B002 <ENTER> 陳大華 <ENTER> 020324 \
I 資料夾 <ENTER> <RIGHT> 5 <ENTER> <RIGHT> 12 <ENTER> <INS> 膠水 <ENTER> <RIGHT> 3 <ENTER> <RIGHT> 20.25 <ENTER> <ESC> \
<ESC> <ESC> Y"

  # The report printed to DIR/ORDERS.PDF, as in the first application.
  step print U "R <ENTER> <ENTER> <ENTER> <CTRL-Y> ORDERS.PDF <ENTER>" waiting
  [ $list = 1 ] && return 0
  [ -s "$dir/ORDERS.PDF" ] || { echo "first-app.sh: step print wrote no $dir/ORDERS.PDF" >&2; return 1; }
  echo "first-app.sh: the application is in $dir"
}

[ $second = 1 ] && { second; exit $?; }

# The table CUST: its definition added by name, the field list typed cell by cell (Enter goes on
# to the next cell, Down to a new row), saved with Ctrl+W (the table made: two questions), the
# tag CODE, the index built.
step table G "D <INS> CUST <ENTER> <ENTER> \
F CODE <ENTER> C <ENTER> 6 <ENTER> 0 <ENTER> 代碼 <DOWN> \
NAME <ENTER> C <ENTER> 20 <ENTER> 0 <ENTER> 名稱 <DOWN> \
AMOUNT <ENTER> N <ENTER> 10 <ENTER> 2 <ENTER> 金額 <DOWN> \
SINCE <ENTER> D <ENTER> 8 <ENTER> 0 <ENTER> 日期 <CTRL-W> Y Y \
X CODE <ENTER> CODE <CTRL-W> I Y $leave"

# The application's settings program opens the table in its order for every start (and for
# the designers of its screens and browses).
step sysvar G "P <DOWN> <ENTER> E <CTRL-N> USE <SPACE> CUST <SPACE> ORDER <SPACE> CODE <CTRL-W> $leave"

# The form SCR.CUST: added by name (no template), its layout taken over from the table's fields,
# saved; U gives it its menu rows (level, prompt, status line help, hot key, action): A adds a
# customer, N and P move to the next and previous one.
step form G "S <INS> CUST <ENTER> <ESC> <ENTER> D CUST <ENTER> <CTRL-W> \
U 1 <ENTER> 新增 <ENTER> 新增一位客戶 <ENTER> A <ENTER> ADD() <DOWN> \
1 <ENTER> 下一位 <ENTER> 下一位客戶 <ENTER> N <ENTER> NEXT() <DOWN> \
1 <ENTER> 上一位 <ENTER> 上一位客戶 <ENTER> P <ENTER> PREVIOUS() <CTRL-W> $leave"

# The browse TAB.CUST: added by name; its empty designer asks whose fields to take over as its
# columns: CUST, each field a column with its caption; Ctrl+W saves.
step browse G "B <INS> CUST <ENTER> <ESC> <ENTER> D CUST <ENTER> <CTRL-W> $leave"

# The report REP.CUST: added by name (a list on an 80 x 66 page); its empty layout takes over
# the table CUST's fields side by side (N: not one a line), their captions as the heading, and
# its record loop over the table in the tag's order; Ctrl+W saves.
step report G "R <INS> CUST <ENTER> <ESC> <ENTER> D CUST <ENTER> N <CTRL-W> $leave"

# The main program INT.MAIN: its text replaced (Ctrl+Y takes a line) by a menu of keys that opens
# the form, the browse (its switches 1111: customers added, changed cell by cell and deleted)
# and the report until Esc.
main=$(textkeys <<'PRG'
K = 0
DO WHILE .NOT. K = 27
CLEAR()
@ 2 2 SAY "F 客戶  B 一覽  R 報表  Esc 結束"
K = INKEY(0)
IF K = 70 .OR. K = 102
MSR("CUST")
ENDIF
IF K = 66 .OR. K = 98
TABSELE("CUST","","","1111")
ENDIF
IF K = 82 .OR. K = 114
REP("CUST")
ENDIF
ENDDO
RETURN .F.
PRG
)
dellines=$(printf '<CTRL-Y> %.0s' $(seq 16))
step main G "P <ENTER> E $dellines $main <CTRL-W> $leave"

# F10 in the generator runs the application: its menu, F the form (no customer yet), Esc back
# to the menu and out of it; N to the exit question goes back to the generator, left as usual.
step run G "<F10> F <ESC> <ESC> N <ESC> <ESC> Y"

# As the user (U): the main menu's F opens the form, A adds each customer (a filled item goes on
# to the next by itself, the date as MM/DD/YY), Esc back to the menu and out.
step customers U "F A A001 <ENTER> 王小明 <ENTER> 1234.5 <ENTER> 011524 \
A B002 <ENTER> 陳大華 <ENTER> 500 <ENTER> 063023 \
A C003 <ENTER> 林美玲 <ENTER> 78.25 120122 <ESC> <ESC> <ESC> Y"

# As the user again: B shows the customers in the browse (Esc back), R prints the report: the
# print settings as they are (printer 0: the print dialog, which headless asks the PDF file:
# Ctrl+Y empties the offered name), to DIR/CUST.PDF; the status bar says where.
step print U "B <ESC> R <ENTER> <ENTER> <ENTER> <CTRL-Y> CUST.PDF <ENTER>" waiting
[ $list = 1 ] && exit 0
[ -s "$dir/CUST.PDF" ] || { echo "first-app.sh: step print wrote no $dir/CUST.PDF" >&2; exit 1; }

echo "first-app.sh: the application is in $dir"
