// The keyword table, keyword lookup, user-function rows and the dispatcher: compiled statement
// lines calling built-ins through the table with their arguments in the call frame.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "langcore/coreset.h"
#include "core/report.h"
#include "core/textlist.h"
#include "lang/eval.h"
#include "lang/keyword.h"
#include "lang/langstate.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbflock.h"
#include "table/workarea.h"
#include "tests/lang/dbfbytes.h"
#include "tests/lang/langtest.h"
#include "tests/support/testsupport.h"

namespace {

// The named rows as index, name, argument count and result letter.
const char* const NAMEDROWS =
    "0 ERROR 0 V;1 OPERATE 0 V;2 NONE 0 V;3 ASSIGN 2 V;4 INTSAY 32 V;5 INTREAD 1 V;"
    "6 INTGO 1 V;7 INTGOIF 2 V;8 INTCASE 4 V;9 RETURN 1 V;10 MEMOEDIT 8 L;11 ASET 3 V;"
    "12 SELECT 1 N;13 USE 3 N;14 HLP 1 V;15 GETTAB 2 C;16 ARRAY 2 V;17 AREAD 2 V;18 & 1 V;"
    "19 ACCGROUP 2 L;20 ACCRIGHT 0 L;21 ACTIVE 1 V;22 ABS 1 N;23 ADD 2 L;24 ADEL 3 V;"
    "25 AINS 2 V;26 AFILL 4 V;27 ALIAS 1 C;28 ALLTRIM 1 C;29 APPEND 2 V;30 APPENDSDF 1 V;"
    "31 ASC 1 N;32 AT 3 N;33 AUTONO 5 C;34 BAT 2 L;35 BOF 0 L;36 BOXALIAS 0 C;"
    "37 BOXBATSAVE 1 V;38 BOXERASE 1 V;39 BOXGET 3 V;40 BOXFIELD 0 C;41 BOXMENU 1 V;"
    "42 BOXMENURC 2 V;43 BOXMOVE 0 V;44 BOXPRINT 0 V;45 BOXSAVE 0 V;46 BOXWHILE 1 V;"
    "47 BOXUNIQUE 1 V;48 BOXVALID 2 V;49 BOXZOOM 0 V;50 BROWSE 32 V;51 CALCULATOR 0 V;"
    "52 CALENDAR 0 V;53 CALL 32 V;54 CAPTURE 3 V;55 CARRY 1 V;56 CASE 32 V;57 CDOW 1 C;"
    "58 CHANGE 0 L;59 CHANGEKEY 2 V;60 CHR 1 C;61 CHINNUM 1 C;62 CLEAR 4 V;63 CLIPBOARD 0 V;"
    "64 CLOSE 0 V;65 CLOSEALL 0 V;66 CMONTH 1 C;67 CMPMSG 0 V;68 COL 0 N;69 COLORDSP 2 V;"
    "70 COMCLOSE 1 N;71 COMOPEN 5 N;72 COMREC 1 N;73 COMRECS 1 C;74 COMSEND 2 V;"
    "75 COMSENDS 2 V;76 CONTINUE 0 V;77 CREATE 1 V;78 CREPL 2 C;79 COPY 32 V;80 CSUBSTR 3 C;"
    "81 CTOD 1 D;82 CTOD2 1 D;83 DATE 0 D;84 DAY 1 N;85 RORUZ 0 V;86 DBRUN 0 V;87 DEBUG 0 V;"
    "88 DESCEND 1 C;89 DBFRELA 3 V;90 DBFSIZE 0 N;91 DBFSTRU 0 V;92 DEL 1 V;93 DELCOUNT 1 N;"
    "94 DELETED 0 L;95 DEL_RECA 1 V;96 DEL_RECALL 4 V;97 DEVICE 2 V;98 DICT 2 C;99 DIR 1 C;"
    "100 DISKSPACE 1 N;101 DIVI 2 N;102 DLOCK 1 C;103 DOW 1 N;104 DTOC 1 C;105 DTOC2 1 C;"
    "106 DTOS 1 C;107 DUNLOCK 1 C;108 EDIT 32 V;109 EJECT 1 L;110 EMPTY 1 L;111 ENDCAP 0 V;"
    "112 EOF 0 L;113 ERASE 1 L;114 ERRORLEVEL 1 N;115 ESC 0 V;116 EXP 1 N;117 FILE 1 L;"
    "118 FILEEDIT 8 V;119 FILTER 1 C;120 FIRSTDAY 1 D;121 FLAG 1 V;122 FLOCK 1 L;"
    "123 FOUND 0 L;124 GEN 3 C;125 GENOPEN 3 V;126 GENRELA 4 V;127 GENSTAT 0 V;"
    "128 GETBOX 1 C;129 GETCOLOR 2 C;130 GETCOLORN 2 N;131 GETDBFS 0 C;132 GETENV 1 C;"
    "133 GETGROUP 1 C;134 GETHEAD 2 C;135 GETLINE 3 C;136 GETNAME 1 C;137 GETRECN 2 N;"
    "138 GETREPL 2 N;139 GETRIGHT 1 C;140 GETPARA 3 C;141 GETPRN 1 N;142 GETSCR 2 C;"
    "144 GETTOT 2 N;145 GETTITLE 1 C;146 GETTITLEN 1 N;147 GETUSER 1 V;148 GOBOTTOM 0 V;"
    "149 GOTO 1 V;150 GOTOP 0 V;151 GRAPH 8 V;152 HISTTAB 0 C;153 IF 3 V;154 IIF 3 V;"
    "155 INDEXKEY 1 C;156 INDEXON 32 V;157 INDEXORD 0 N;158 INDEXQTY 0 N;159 INDEXTAG 1 C;"
    "160 INKEY 1 N;161 INQUIRY 1 L;162 INT 1 N;163 INTA 1 N;164 INTP 3 V;165 INTPARA 1 C;"
    "166 ISCOLOR 0 L;167 ISPRINTER 0 L;168 ISREADY 1 L;169 KEYBOARD 1 V;170 LANGUAGE 0 N;"
    "171 LASTMODULE 0 C;172 LASTDAY 1 D;173 LASTKEY 0 N;174 LASTREC 1 N;175 LEN 1 N;"
    "176 LISTMEM 0 V;177 LISTSTAT 0 V;178 LISTSTRU 0 V;179 LOAD 1 V;180 LOCATE 1 V;"
    "181 LOG 1 N;182 LOWER 1 C;183 LTRIM 1 C;184 MAX 2 V;185 MCREATE 1 V;186 MEMOAPPE 2 V;"
    "187 MEMOSUM 5 V;188 MEMOREAD 1 C;189 MEMORY 0 N;190 MEMOWRITE 2 V;191 MENUTO 3 N;"
    "192 MESSAGE 3 V;193 MESSAGE2 4 V;194 MESSAGETO 1 V;195 MIN 2 V;196 MLQTY 1 N;"
    "197 MOD 2 N;198 MODCOPY 0 V;199 MODCOPY1 0 C;200 MODINT 0 V;201 MODLIST 1 C;"
    "202 MODMAP 0 V;203 MODIFY 0 V;204 MODRELA 3 V;205 MODULE 0 C;206 MONTH 1 N;207 MROW 0 N;"
    "208 MSAY 4 V;209 MSR 1 V;210 MTXEXIST 0 L;211 NEXT 0 V;212 NEXTKEY 0 N;213 QUIT 0 V;"
    "214 OLDVALUE 0 V;215 PACK 0 V;216 PACKS 1 V;217 PATH 0 C;218 PCOL 0 N;219 PCOUNT 0 N;"
    "220 PEEK 2 N;221 POKE 3 V;222 POP 1 V;223 POW 2 N;224 PREVIOUS 0 V;225 PROW 0 N;"
    "226 PRTCO 1 V;227 PRTFHED 1 V;228 PRTMEMO 4 V;229 PRTTITLE 1 V;230 PRTWHILE 6 V;"
    "231 PUSH 2 V;232 RAT 3 N;233 RECNO 0 N;234 RECCOUNT 1 N;235 REFLASH 2 V;236 REFORM 3 C;"
    "237 REINDEX 0 V;238 RELATION 32 V;239 RELAFILES 0 C;240 RELEASE 1 V;241 REP 4 V;"
    "242 REPBEGIN 0 V;243 REPBUFF 1 C;244 REPCNT 1 N;245 REPEND 1 V;246 REPINIT 2 L;"
    "247 REPLICATE 2 C;248 REPLACE 32 V;249 REPLALL 5 V;250 RESTSCREEN 5 V;251 RET 0 V;"
    "252 RIGHT 2 C;253 RLOCK 1 L;254 ROUND 2 N;255 ROUNDA 2 N;256 ROUNDD 2 N;257 ROW 0 N;"
    "258 RUN 3 N;259 SAVESCREEN 4 C;260 SAYTOTAL 1 C;261 SCR 2 V;262 SCRCOPY 0 V;"
    "263 SCREDT 2 L;264 SCRVIEW 0 V;265 SCROFF 0 V;266 SCROLL 5 V;267 SCRON 0 V;"
    "268 SCRSAY 4 V;269 SCRSELE 6 C;270 SECONDS 0 N;271 SEEK 1 V;272 SEND 3 V;"
    "273 SEPASEEK 5 C;274 SETBOXPOS 5 V;275 SETCOLOR 1 C;276 SETCURSOR 1 N;277 SETDBXBK 1 N;"
    "278 SETDELE 1 L;279 SETDFT 1 C;280 SETESC 1 V;281 SETEXCL 1 L;282 SETINDEX 1 V;"
    "283 SETKEY 5 V;284 SETLOCAL 0 V;285 SETMTXBK 1 N;286 SETORDER 1 V;287 SETPOS 2 V;"
    "288 SETPRC 2 V;289 SETSAFE 1 L;290 SETSND 1 C;291 SETTALK 1 L;292 SKIP 1 V;"
    "293 SKIPEDIT 1 V;294 SOFTDSP 1 V;295 SOFTSEEK 1 V;296 SPACE 1 C;297 SQRT 1 N;"
    "298 STATION 0 C;299 STOD 1 D;300 STR 3 C;301 STRCOUNT 2 N;302 STRMID 2 C;"
    "303 STRREPL 3 C;304 STRTRAN 3 C;305 STRZERO 3 C;306 STUFF 4 C;307 SUBSTR 3 C;"
    "308 SUM 5 N;309 SURE 3 C;310 TAB 2 V;311 TABCOPY 0 V;312 TABLEFT 0 V;313 TABLINE 0 V;"
    "314 TABFIELD 0 V;315 TABLOCK 0 V;316 TABRIGHT 0 V;317 TABSELE 6 C;318 TABTOTAL 3 V;"
    "319 TIME 0 C;320 TONE 2 V;321 TOSEEK 5 V;322 TOTAL 32 V;323 TRANSFORM 2 C;324 TRIM 1 C;"
    "325 TRS 3 C;326 TYPE 1 C;327 UPPER 1 C;328 VAL 1 N;329 VOID 32 V;330 UICHECK 1 L;"
    "331 UPDATE 3 L;332 UPDATED 0 L;333 USED 1 L;334 UNLOCK 0 V;335 UNSWAP 0 V;336 WAIT 0 V;"
    "337 WARNING 2 C;338 WHILE 2 C;339 WHOAMI 0 C;340 YEAR 1 N;341 ZAP 0 V;342 FOPEN 1 N;"
    "343 FCLOSE 1 V;344 FSEEK 3 N;345 FREAD 2 C;346 FWRITE 3 N;347 BINREAD 2 V;"
    "348 BINWRITE 2 V;349 OS 0 N;350 WDIR 3 C;351 WMESSAGE 4 V;352 WRUN 2 N;353 GETFONT 1 C;"
    "354 DLLDEF 2 V;355 WBOXHANDLE 2 N;356 WCLIPREAD 2 V;357 WCLIPWRITE 2 L;358 WSCRSEND 3 V;"
    "359 GETFILE 1 C;360 WPLAY 2 V;361 SETLOG 3 V;362 DDEON 2 L;363 DDEPOKE 4 L;"
    "364 DDEPEEK 3 C;365 DDEEXEC 3 L;366 DDEOFF 2 L;367 WHLP 2 V;368 WQUIT 1 V;"
    "369 WCURSOR 1 V;370 FAXSEND 3 N;371 COMMIT 0 V;372 CHT 1 L;373 MAILSEND 8 L;"
    "374 SETPRINT 6 L;375 DELFILE 1 V;376 AUTOID 3 C;377 GETPRINT 1 C;";

// A statement line or call step as the module loader splits it.
ARRAY line(const std::string& text) {
  // Splitting "3.ASSIGN", X and |5 at their tabs gives three items: item 0 holds the row number
  // and name, and the arguments follow from item 1.
  ARRAY a;
  splittab(text.c_str(), a);
  return a;
}

// Starts at item 0 with 0 as the last item, which means all the items of the step. A resultslot of
// 0 leaves the choice of slot to the dispatcher, which takes the first free one. The return value
// is 0 when the step was carried out and 1 when it was refused, so a message may be logged while 0
// comes back.
int run(const std::string& text, int32_t resultslot = 0) {
  ARRAY a = line(text);
  return execstmt(a, 0, 0, resultslot);
}

// What the probe handler saw of its call.
struct SEEN {
  // Adds up over the calls of one test, while the other members hold the latest call alone.
  int calls = 0;
  uint32_t argc = 0;
  std::string types;
  std::vector<std::string> texts;
  std::vector<double> nums;
  char declared = 0;
  int32_t resultslot = 0;
};
// Handlers take no parameters, so the probe leaves its findings in this global; the fixture
// empties it before each test.
SEEN seen;

// Reads each argument as a type letter, a text and a number, whatever its type, so a test also
// sees what the unsuited readings give. It answers 42 with the letter X, and the slot then takes
// the letter its row was bound with, N in the frame test below.
void probe() {
  seen.calls++;
  seen.argc = callframe.argc;
  seen.types.clear();
  seen.texts.clear();
  seen.nums.clear();
  // Arguments are counted from 1, and argc is what was passed, not the count the row was bound
  // with.
  for (uint32_t i = 1; i <= callframe.argc; i++) {
    seen.types += argtype(i);
    seen.texts.push_back(argtext(i));
    seen.nums.push_back(argnum(i));
  }
  seen.declared = callframe.declared;
  seen.resultslot = callframe.resultslot;
  double r = 42;
  setresult(&r, 'X');
}

// Answers its first argument's number doubled; anything but a number is a bad argument.
void twice() {
  // The return after kwbadarg matters: the message does not end the handler, and without it a
  // result would be stored for a text argument.
  if (argtype(1) != 'N') {
    kwbadarg();
    return;
  }
  double r = argnum(1) * 2;
  setresult(&r, 'X');
}

// Builds the step's text; args brings its own leading tab before each argument, so an empty args
// makes a call without any.
std::string call(int row, const char* name, const std::string& args) {
  return std::to_string(row) + "." + name + args;
}

// Copies the bytes out instead of casting the pointer, which needs no alignment of the buffer. It
// does not look at the slot's type, so it suits slots known to hold a number.
double slotnum(int32_t slot) {
  double x = 0;
  std::memcpy(&x, membuffvalue(slot), sizeof x);
  return x;
}

class Keyword : public ::testing::Test {
 protected:
  // The engine's state is global and tests rebind rows, fill slots and move the stack top, so it
  // is reset on both sides of a test.
  void SetUp() override { enginereset(); seen = SEEN(); }
  void TearDown() override { enginereset(); }
};

TEST_F(Keyword, NamedRowsHoldTheListedNamesCountsAndLetters) {
  std::istringstream in(NAMEDROWS);
  std::string item;
  int listed = 0;
  while (std::getline(in, item, ';')) {
    if (item.empty()) continue;
    std::istringstream f(item);
    int row = 0, count = 0;
    std::string name;
    char letter = 0;
    f >> row >> name >> count >> letter;
    // Table cells are padded with blanks to at least four characters, so IF is held as "IF" and
    // two blanks, while the resource text checked below stays unpadded.
    std::string cell = name.size() < 4 ? name + std::string(4 - name.size(), ' ') : name;
    SCOPED_TRACE(item);
    EXPECT_STREQ(keywordname(row), cell.c_str());
    EXPECT_STREQ(keywordresource(KWRES + row), name.c_str());
    EXPECT_EQ(kwtable.rows[row].count, count);
    EXPECT_EQ(kwtable.rows[row].letter, letter);
    // ERROR and NONE are the two named rows without a handler; the dispatcher has to deal with
    // them before it calls through the table.
    EXPECT_EQ(kwtable.rows[row].handler == nullptr, row == KW_ERROR || row == KW_NONE);
    EXPECT_EQ(keywordfind(name.c_str()), row) << "every keyword finds its own row";
    listed++;
  }
  // Rows 0 to 377 would be 378 names; row 143 is a gap, which leaves 377.
  EXPECT_EQ(listed, 377);
  // The gap among the named rows and the row between the last name and the free rows are blank: no
  // name, no handler, no resource text.
  for (int row : {143, 378}) {
    EXPECT_STREQ(keywordname(row), "");
    EXPECT_EQ(kwtable.rows[row].handler, nullptr);
    EXPECT_EQ(keywordresource(KWRES + row), nullptr);
  }
  // Free rows share one handler, userrowcall, and carry the letter X until a user function takes
  // them.
  for (int row = KWFREE; row < KWEND; row++) {
    EXPECT_STREQ(keywordname(row), "");
    EXPECT_EQ(kwtable.rows[row].letter, 'X');
    EXPECT_EQ(kwtable.rows[row].count, 0);
    EXPECT_EQ(kwtable.rows[row].handler, &userrowcall);
  }
  EXPECT_EQ(KWEND, 443);
  // The row just past the free ones can be read as well, but its letter is 0 and not X, so it does
  // not pass for a free row.
  EXPECT_EQ(kwtable.rows[KWEND].letter, 0);
  EXPECT_EQ(kwtable.rows[KWEND].handler, nullptr);
}

TEST_F(Keyword, FindCutsToTenPadsToFourAndTheFirstRowWins) {
  struct CASE {
    const char* name;
    int row;
  } cases[] = {
      {"REPL", 247},      {"REPLA", 248},      {"REPLACE", 248},        {"REP", 241},
      {"REPLICATE", 247}, {"REPLACEX", 0},     {"GETT", 15},            {"SETD", 277},
      {"DTOC", 104},      {"DTOC2", 105},      {"USE", 13},             {"USE ", 13},
      {"&", 18},          {"IF", 153},         {"IIF", 154},            {"ASSIGN", 3},
      {"INTGOIF", 7},     {"GETPRINT", 377},   {"DEL_RECALLX", 96},     {"REPLICATEX", 0},
      {"AB", 0},          {"repl", 0},         {"", 0},                 {"ERROR", 0},
  };
  // A name of four or more letters matches the first row that begins with it: REPL finds REPLICATE
  // (247) before REPLACE (248), and REPLA rules the former out. REP is padded to four characters,
  // so it matches REP (241) only, and AB does not reach ABS. DEL_RECALLX is cut to its first ten
  // characters and finds row 96; REPLICATEX has just ten, so nothing is cut and nothing matches.
  for (const CASE& c : cases) EXPECT_EQ(keywordfind(c.name), c.row) << c.name;
  // 0 is the answer for not found, and also the row of ERROR, so a caller cannot tell the two
  // apart.
  EXPECT_EQ(keywordfind(nullptr), 0);
}

TEST_F(Keyword, UserFunctionsTakeTheFreeRows) {
  userfuncadd("MYFUN", 2, 'N');
  EXPECT_EQ(keywordfind("MYFUN"), KWFREE);
  EXPECT_EQ(kwtable.rows[KWFREE].count, 2);
  EXPECT_EQ(kwtable.rows[KWFREE].letter, 'N');
  // A two-letter user name is padded like a built-in's, which lets the same lookup find it.
  userfuncadd("AB", 0, 'C');
  EXPECT_STREQ(keywordname(KWFREE + 1), "AB  ");
  EXPECT_EQ(keywordfind("AB"), KWFREE + 1);

  // Clears the log so that the number and text below can only come from the second MYFUN.
  reportlogreset();
  userfuncadd("MYFUN", 1, 'C');
  EXPECT_EQ(reportlog().num, 81);
  EXPECT_EQ(reportlog().text, "MYFUN");
  userfuncadd("ABS", 1, 'N');
  EXPECT_EQ(reportlog().num, 81) << "a built-in's name is taken too";

  // Two free rows are in use, so numbering goes on from 2. That F63 lands in the last row shows
  // that the refused MYFUN and ABS used up no row.
  for (int i = 2; i < KWFREECOUNT; i++) userfuncadd(("F" + std::to_string(i)).c_str(), 0, 'L');
  EXPECT_EQ(keywordfind("F63"), KWEND - 1);
  reportlogreset();
  userfuncadd("ONEMORE", 0, 'L');
  EXPECT_EQ(reportlog().num, 80);
  EXPECT_EQ(reportlog().text, "USER FUNCTION");
  EXPECT_EQ(keywordfind("ONEMORE"), 0);

  // After the reset a free row's name is a single blank, not the empty text a fresh table has; the
  // letter goes back to X, which makes the row free again.
  userfuncreset();
  for (int row = KWFREE; row < KWEND; row++) {
    EXPECT_STREQ(keywordname(row), " ");
    EXPECT_EQ(kwtable.rows[row].letter, 'X');
  }
  EXPECT_EQ(keywordfind("MYFUN"), 0);
  EXPECT_EQ(keywordfind("ABS"), 22) << "the named rows stay";
}

TEST_F(Keyword, UserFunctionListBindsItsProgramRows) {
  // The list mixes its cases: lines ending in CR LF, in LF and in nothing, an empty line, and
  // lower-case names and letters, which are stored in upper case. The SCR line is passed over
  // without taking a row, so LONGERNAMEX, cut to ten characters, gets the second one. ABS is a
  // built-in's name and is refused with message 81.
  userfunsbind("INT.sumup\t2\tn\r\nSCR.ZMENU\t0\tV\nINT.LONGERNAMEX\t1\tC\n\nINT.ABS\t1\tN");
  EXPECT_EQ(keywordfind("SUMUP"), KWFREE);
  EXPECT_EQ(kwtable.rows[KWFREE].count, 2);
  EXPECT_EQ(kwtable.rows[KWFREE].letter, 'N');
  EXPECT_STREQ(keywordname(KWFREE + 1), "LONGERNAME");
  EXPECT_EQ(keywordfind("ZMENU"), 0);
  EXPECT_EQ(reportlog().num, 81);
  EXPECT_EQ(reportlog().text, "ABS");
}

TEST_F(Keyword, TheFreeRowLetterIsNoResultLetter) {
  // "X" marks a free row: a function bound with it would lose its row to the next one
  reportlogreset();
  // ONE is refused before it takes a row, so TWO gets the first free one. The lower-case x of
  // THREE is refused too, since letters are put in upper case first.
  userfunsbind("INT.ONE\t1\tX\nINT.TWO\t1\tV\nINT.THREE\t0\tx");
  EXPECT_EQ(keywordfind("ONE"), 0);
  EXPECT_EQ(keywordfind("TWO"), KWFREE);
  EXPECT_EQ(keywordfind("THREE"), 0);
  EXPECT_EQ(kwtable.rows[KWFREE + 1].letter, 'X') << "the next row is still free";
  // Two lines were refused; the log's number and text are those of the later one.
  EXPECT_EQ(reportlog().num, 121);
  EXPECT_EQ(reportlog().text, "THREE X");
}

TEST_F(Keyword, UserFunctionNamesKeepTheirBig5Characters) {
  // the second byte of the first character is "m": the name is found as the compiler writes it
  userfunsbind("INT.\xA9\x6Dx\t1\tC");
  // Only the single-byte x is turned into X. Upper-casing byte by byte would also change 6D, the
  // second half of the Big5 character, to 4D and make it another character.
  EXPECT_EQ(keywordfind("\xA9\x6DX"), KWFREE);
}

TEST_F(Keyword, ArgumentsReachTheHandlerThroughTheFrame) {
  int row = bindfunc("PROBE", 32, 'N', probe);
  // Setting a variable at index memvarcount() appends it, as the count is also the next index.
  memvarset(memvarcount(), "X", "hello", 'C');
  double n = 7;
  memvarset(memvarcount(), "N", &n, 'N');
  // A backslash argument counts from slotbase: \2 means slot 5 + 2 = 7, the slot filled on the
  // next line.
  evalstate.slotbase = 5;
  membuffset('C', "temp", 7);
  // Read after slot 7 is filled, so that it is the free slot the call itself will start from.
  int32_t entry = memvar.slots.nextfree;

  // One argument of each written form. A bare name is a variable; | and # lead a number, or a
  // variable to negate, so |-N gives -7. Quotes and the backquote lead a text. Words between dots
  // are logicals, where t counts in either case and an unknown one such as .x. is false. An
  // underscore leads a system variable and a backslash a slot.
  ASSERT_EQ(run(call(row, "PROBE",
                     "\tX\t|12\t|-N\t|-3\t#-1.5\t'abc'\t\"q\"\t`done\t.t.\t.F.\t.x.\t_DATE\t\\2")),
            0);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.argc, 13u);
  EXPECT_EQ(seen.types, "CNNNNCCCLLLNC");
  std::vector<std::string> texts = {"hello", "", "", "", "", "abc", "q", "done", "T", "F", "F", "", "temp"};
  EXPECT_EQ(seen.texts, texts);
  // A reading that does not suit the type gives 0 here and an empty text above; a logical reads as
  // T or F but its number is 0.
  std::vector<double> nums = {0, 12, -7, -3, -1.5, 0, 0, 0, 0, 0, 0, 1, 0};
  EXPECT_EQ(seen.nums, nums);
  EXPECT_EQ(seen.declared, 'N');
  EXPECT_EQ(seen.resultslot, entry) << "no slot given: the first free one";

  // The result lies in the slot at nextfree but is not reserved: the next value stored there
  // replaces it. With a slot given, as in the call with 20 below, nextfree moves past it to 21.
  EXPECT_EQ(memvar.slots.nextfree, entry);
  EXPECT_EQ(membufftype(entry), 'N');
  EXPECT_EQ(slotnum(entry), 42);
  // The stack rests at a top of 1, not 0, and the call's frame is emptied again when it returns.
  EXPECT_EQ(evalstack.top, 1u);
  EXPECT_EQ(callframe.argc, 0u);
  EXPECT_EQ(callframe.resultslot, 0);

  ASSERT_EQ(run(call(row, "PROBE", "\t|1"), 20), 0);
  EXPECT_EQ(seen.resultslot, 20);
  EXPECT_EQ(slotnum(20), 42);
  EXPECT_EQ(memvar.slots.nextfree, 21);
}

TEST_F(Keyword, QuotedTextsStayWholeWhenTheStepRunsAgain) {
  int row = bindfunc("PROBE", 32, 'N', probe);
  // a Big5 character whose second byte is a backquote, at the end of a text
  ARRAY a = line(call(row, "PROBE", "\t'ab`'\t'\xA5\x60'\t\"x\"\t''\t'"));
  // A program loop runs the same split step again and again, so taking off the quotes must leave
  // the step as it was. Were the closing quote cut from the item itself, the next pass would meet
  // a text ending in a backquote and could take that for its closing mark. The last item, a lone
  // quote, is an empty text.
  for (int pass = 0; pass < 3; pass++) {
    ASSERT_EQ(execstmt(a, 0, 0, 0), 0);
    std::vector<std::string> texts = {"ab`", "\xA5\x60", "x", "", ""};
    EXPECT_EQ(seen.texts, texts) << "pass " << pass;
  }
}

TEST_F(Keyword, ArgumentsBeyondTheRowsCountAreNotPassed) {
  // The count is an upper limit: of four arguments two are passed, while one or none are passed as
  // they are, without a message.
  int row = bindfunc("PROBE", 2, 'C', probe);
  ASSERT_EQ(run(call(row, "PROBE", "\t|1\t|2\t|3\t|4")), 0);
  EXPECT_EQ(seen.argc, 2u);
  ASSERT_EQ(run(call(row, "PROBE", "\t|1")), 0);
  EXPECT_EQ(seen.argc, 1u);
  ASSERT_EQ(run(call(row, "PROBE", "")), 0);
  EXPECT_EQ(seen.argc, 0u);
  ARRAY a = line(call(row, "PROBE", "\t|1\t|2\t|3"));
  // The third parameter is the index of the last item to use. Item 0 is the call, so 1 leaves a
  // single argument.
  ASSERT_EQ(execstmt(a, 0, 1, 0), 0) << "the last item given";
  EXPECT_EQ(seen.argc, 1u);
}

TEST_F(Keyword, ACallStepOfAnExpressionStartsAtItsSecondItem) {
  int row = bindfunc("TWICE", 1, 'N', twice);
  // An expression's step begins with the slot its result is meant for, so the call is item 1 and
  // execution starts there. The result still goes to the slot passed in, here 9, and 21 doubled is
  // 42.
  ARRAY step = line("\\0\t" + call(row, "TWICE", "\t|21"));
  ASSERT_EQ(execstmt(step, 1, 0, 9), 0);
  EXPECT_EQ(slotnum(9), 42);
}

TEST_F(Keyword, ABadArgumentIsMessage121WithTheFunctionsName) {
  int row = bindfunc("TWICE", 1, 'N', twice);
  // The step returns 0 although the argument was bad: the message is logged, but the statement
  // counts as carried out.
  ASSERT_EQ(run(call(row, "TWICE", "\t'text'")), 0);
  EXPECT_EQ(reportlog().num, 121);
  EXPECT_EQ(reportlog().text, "TWICE()");
  // The message needs the name without the blanks of its padded cell, IF() and not IF with two
  // blanks before the brackets.
  kwtable.rows[153].handler = twice;   // a built-in row: IF, whose cell is "IF  "
  reportlogreset();
  ASSERT_EQ(run("153.IF\t.T."), 0);
  EXPECT_EQ(reportlog().text, "IF()");
}

TEST_F(Keyword, DispatcherRowsAndRowsNotYetBuilt) {
  // Row 151 is a real row, so the step returns 0 after message 79; an unknown name in row 0 gives
  // the same message but returns 1.
  ASSERT_EQ(run("151.GRAPH\t|4"), 0);
  EXPECT_EQ(reportlog().num, 79) << "a built-in that is not available yet";
  EXPECT_EQ(reportlog().text, "GRAPH");

  reportlogreset();
  EXPECT_EQ(run("0.NOSUCH\t|1"), 1);
  EXPECT_EQ(reportlog().num, 79);
  EXPECT_EQ(reportlog().text, "NOSUCH");
  // Turning the display off silences the message only; the unknown function still returns 1.
  lang.errordisplay = 0;
  reportlogreset();
  EXPECT_EQ(run("0.NOSUCH\t|1"), 1);
  EXPECT_EQ(reportlog().count, 0);
  lang.errordisplay = 1;

  // Row numbers come from the step's text, so they are checked before the table is indexed: the
  // gap, the blank row, the end row, one far past the table and a negative one are each refused.
  for (const char* damaged : {"143.\t|1", "378.X", "443.END", "9999.BIG", "-4.NEG"}) {
    reportlogreset();
    EXPECT_EQ(run(damaged), 1) << damaged;
    EXPECT_EQ(reportlog().num, 79) << damaged;
  }

  reportlogreset();
  // NONE does not resolve its arguments; otherwise the undefined name would be reported with
  // message 82.
  EXPECT_EQ(run("2.NONE\tUNDEFINED\t|1"), 0);
  EXPECT_EQ(run("1.OPERATE\t|1\t|2"), 0);
  EXPECT_EQ(reportlog().count, 0);
  EXPECT_EQ(evalstack.top, 1u);
}

TEST_F(Keyword, ANameThatResolvesToNothing) {
  int row = bindfunc("PROBE", 32, 'N', probe);
  int32_t entry = memvar.slots.nextfree;
  // Arguments are resolved from left to right before the handler runs. _DATE has taken a slot for
  // its value by the time NOSUCH fails, and that slot must be released or each failed call would
  // use one up.
  EXPECT_EQ(run(call(row, "PROBE", "\t_DATE\tNOSUCH")), 1);
  EXPECT_EQ(reportlog().num, 82);
  EXPECT_EQ(reportlog().text, "NOSUCH");
  EXPECT_EQ(seen.calls, 0);
  EXPECT_EQ(memvar.slots.nextfree, entry) << "the system variable's slot is given back";
  EXPECT_EQ(evalstack.top, 1u);

  EXPECT_EQ(run(call(row, "PROBE", "\t_NOSUCH")), 1);
  EXPECT_EQ(reportlog().num, 82);

  lang.errordisplay = 0;
  reportlogreset();
  // With the display off an undefined name is passed on with the type U, and the handler runs and
  // has to cope with it.
  EXPECT_EQ(run(call(row, "PROBE", "\tNOSUCH\t|1")), 0);
  EXPECT_EQ(seen.types, "UN");
  EXPECT_EQ(reportlog().count, 0);
}

TEST_F(Keyword, ACallAfterTheModuleWasStoppedDoesNotRun) {
  int row = bindfunc("PROBE", 32, 'N', probe);
  // The stop is tested before the handler is called, and the step returns 1 as a refused one does.
  lang.modstep = STEPSTOP;
  EXPECT_EQ(run(call(row, "PROBE", "\t|1")), 1);
  EXPECT_EQ(seen.calls, 0);
}

TEST_F(Keyword, AssignStoresIntoVariablesAndSystemVariables) {
  memvarset(memvarcount(), "X", "old", 'C');
  ASSERT_EQ(run("3.ASSIGN\tX\t|5"), 0);
  void* v = nullptr;
  // The first variable has index 1. Its type follows the value: X was a text and is a number after
  // the assignment.
  ASSERT_EQ(varvalue(1, &v), 'N');
  EXPECT_EQ(*static_cast<double*>(v), 5);
  ASSERT_EQ(run("3.ASSIGN\tX\t'text'"), 0);
  EXPECT_EQ(varvalue(1, &v), 'C');
  EXPECT_STREQ(static_cast<char*>(v), "text");
  // Source and target share the same stored value here, so it must survive being replaced by
  // itself.
  ASSERT_EQ(run("3.ASSIGN\tX\tX"), 0) << "a variable assigned to itself";
  EXPECT_EQ(varvalue(1, &v), 'C');
  EXPECT_STREQ(static_cast<char*>(v), "text");

  // Assigning to a system variable writes through to the engine's own setting.
  ASSERT_EQ(run("3.ASSIGN\t_DATE_TYPE\t|3"), 0);
  EXPECT_EQ(coreset.datetype, 3);

  lang.errordisplay = 0;
  EXPECT_EQ(run("3.ASSIGN\tNOSUCH\t|1"), 0) << "nothing to assign to, quietly";
  // The count was 2 with X alone, so no variable was created for NOSUCH; nextfree at 1 shows that
  // the assignments left no slot taken.
  EXPECT_EQ(memvarcount(), 2);
  EXPECT_EQ(memvar.slots.nextfree, 1);
}

TEST_F(Keyword, AssignToAFieldReplacesItInTheCurrentRecord) {
  TempDir dir;
  std::string path = dir.file("ITEMS.DBF");
  writebytes(path, dbfbytes({{"NAME", 'C', 8}, {"QTY", 'N', 5}}, {{"PEN", "3"}, {"INK", "4"}}));
  arealistreset();
  editionset(EDITION_CDX);
  ASSERT_EQ(curuse(path.c_str()), 0);
  // Stands on the second record, so that a change written to the first one would show in the check
  // at the end.
  curgoto(2);
  ASSERT_EQ(run("3.ASSIGN\tNAME\t'PAPER'"), 0);
  ASSERT_EQ(run("3.ASSIGN\tQTY\t|12"), 0);
  // The field comes back at its full width: PAPER and three blanks fill the 8 characters.
  EXPECT_EQ(std::string(fieldtext("NAME").text), "PAPER   ");
  EXPECT_EQ(fieldnum("QTY"), 12);
  curgoto(1);
  EXPECT_EQ(std::string(fieldtext("NAME").text), "PEN     ");
  // The temporary folder goes away at the end of this body, before TearDown runs, so the areas are
  // reset here while the file still exists.
  arealistreset();
}

TEST_F(Keyword, AssignToAFieldKeepsTheProgramsOwnLocks) {
  TempDir dir;
  std::string path = dir.file("ITEMS.DBF");
  writebytes(path, dbfbytes({{"QTY", 'N', 5}}, {{"1"}, {"2"}}));
  arealistreset();
  editionset(EDITION_CDX);
  // Exclusive use is turned off before the table is opened, so that changes have to take locks;
  // the check of lockcapable guards against testing without them.
  exclset(0);
  ASSERT_EQ(curuse(path.c_str()), 0);
  WORKAREA* w = arealist.cur;
  ASSERT_TRUE(w->lockcapable);

  curgoto(2);
  ASSERT_EQ(run("3.ASSIGN\tQTY\t|5"), 0);
  EXPECT_EQ(fieldnum("QTY"), 5);
  // -1 means that no record is locked; otherwise the member holds the record's number, as the 2
  // below shows.
  EXPECT_EQ(w->lockedrec, -1) << "the lock taken for the change is given back";

  ASSERT_TRUE(currlock(LOCKWAIT));
  ASSERT_EQ(run("3.ASSIGN\tQTY\t|6"), 0);
  EXPECT_EQ(w->lockedrec, 2) << "the program's record lock stays";

  ASSERT_TRUE(curflock(LOCKWAIT));
  ASSERT_EQ(run("3.ASSIGN\tQTY\t|7"), 0);
  EXPECT_EQ(w->tablelocked, 1) << "the program's table lock stays";
  EXPECT_EQ(fieldnum("QTY"), 7);
  arealistreset();
}

TEST_F(Keyword, AFreeRowBoundToAUserFunctionRunsItsModule) {
  userfunsbind("INT.MYFUN\t2\tN");
  ASSERT_EQ(keywordfind("MYFUN"), KWFREE);
  // The free row's shared handler finds the module from the row's name and puts INT. before it, as
  // the text of the message shows.
  ASSERT_EQ(run(call(KWFREE, "MYFUN", "\t|1\t|2")), 0);
  // no module catalogue in this build: the module runner reports it missing
  EXPECT_EQ(reportlog().num, 83);
  EXPECT_EQ(reportlog().text, "INT.MYFUN");
}

// Calls the probe row (in the free row after its own) from inside its own call.
int nestedrow = 0;
// Filled by outer once its inner call is back, to show which frame it then sees.
uint32_t argcafter = 0;
std::string textafter;
void outer() {
  ARRAY a = line(call(nestedrow, "PROBE", "\t|1\t|2\t|3"));
  execstmt(a, 0, 0, 0);
  // The inner call had three arguments, so 1 and the text mine can only be read here if the outer
  // call's frame was put back.
  argcafter = callframe.argc;
  textafter = argtext(1);
  double r = 1;
  setresult(&r, 'N');
}

TEST_F(Keyword, NestedCallsLeaveTheFrameAsTheyFoundIt) {
  int row = bindfunc("OUTER", 32, 'N', outer);
  // The row must be known before the outer call runs, since outer builds its inner step from it.
  nestedrow = bindfunc("PROBE", 32, 'N', probe);
  ASSERT_EQ(run(call(row, "OUTER", "\t'mine'")), 0);
  EXPECT_EQ(seen.argc, 3u);
  EXPECT_EQ(argcafter, 1u);
  EXPECT_EQ(textafter, "mine");
  EXPECT_EQ(evalstack.top, 1u);

  keepswitch = 0;   // the caller reads the arguments of the call just made
  ARRAY a = line(call(nestedrow, "PROBE", "\t'first'\t'second'"));
  ASSERT_EQ(execstmt(a, 0, 0, 0), 0);
  // With keepswitch at 0 the frame outlives the call; otherwise argc would be 0 by now.
  EXPECT_EQ(callframe.argc, 2u);
  EXPECT_STREQ(argtext(2), "second");
}

// Fills the log the tests read, then returns to the caller. The default reporter ends the program
// on message 111, which would leave no return value to check.
void quiet(int num, const char* text) {
  reportlog().num = num;
  reportlog().text = text ? text : "";
}

TEST_F(Keyword, TheStackKeepsThirtyTwoEntriesFree) {
  int row = bindfunc("PROBE", 32, 'N', probe);
  // The limit itself still passes: 32 free entries are enough. One entry fewer, below, is refused
  // before the handler is reached, so the probe's count stays at 1.
  evalstack.top = evalstack.capacity - EVALSTACKRESERVE;
  EXPECT_EQ(run(call(row, "PROBE", "\t|1")), 0) << "exactly 32 free entries";
  EXPECT_EQ(seen.calls, 1);

  errorhook(quiet);   // a reporter that returns
  evalstack.top = evalstack.capacity - EVALSTACKRESERVE + 1;
  EXPECT_EQ(run(call(row, "PROBE", "\t|1")), 1);
  EXPECT_EQ(reportlog().num, 111);
  EXPECT_EQ(reportlog().text, "STACK");
  EXPECT_EQ(seen.calls, 1);
}

TEST(KeywordDeathTest, AStackWithFewerThanThirtyTwoFreeEntriesEndsTheProgram) {
  // The threadsafe style starts the test program anew for the child process instead of going on
  // from a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  enginereset();
  // Of 100 entries 69 are in use, which leaves 31, one too few. The statement runs in a child
  // process, so the small stack does not carry over to other tests.
  EXPECT_EXIT(
      {
        evalstackinit(100);
        evalstack.top = 69;
        run("22.ABS\t|1");
      },
      ::testing::ExitedWithCode(1), "111 , STACK");
}

}  // namespace
