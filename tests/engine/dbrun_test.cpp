// Data programs through tarvikrun over our table layer (CDX edition), on tables python3-dbf
// writes; python3-dbf and Perl's XBase read the results back.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
    // pointer to a literal.
    char t[] = "/tmp/tvdbrunXXXXXX";
    path = mkdtemp(t) ? t : "/tmp";
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
};
// Binary mode keeps the bytes as they are. A file that can't be opened gives an empty string and
// no error of its own.
std::string readbytes(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
// The stream is a temporary that closes at the end of the statement, so the bytes are written out
// before a program started next reads the file.
void writebytes(const std::string& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
std::string shellquote(const std::string& s) {
  std::string q = "'";
  // Inside single quotes the shell has no escape, so a quote in the text closes the string, adds
  // an escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}
// This collects standard output alone, which is why callers add 2>&1 when messages matter. The
// exit status is dropped, and a command that can't be started gives an empty string.
std::string runoutput(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

const char* PYTHON = "/usr/bin/python3";

class DbRun : public ::testing::Test {
 protected:
  // Both readers are tried before a test body runs. A skip returns from here at once and keeps the
  // body from running. Python's print adds a line end and Perl's does not, hence the two different
  // comparisons.
  void SetUp() override {
    if (runoutput(std::string(PYTHON) + " -c 'import dbf; print(1)' 2>/dev/null") != "1\n")
      GTEST_SKIP() << "python3-dbf not installed";
    if (runoutput("perl -MXBase -e 'print 1' 2>/dev/null") != "1") GTEST_SKIP() << "Perl's XBase not installed";
  }
  // Runs python3 on a script in the test directory.
  std::string python(const std::string& script) {
    // The script runs inside the test directory, so it can name tables without a path. Error
    // output is joined to the result, so a failing script shows up in the comparison.
    writebytes(dir.file("script.py"), "import dbf, datetime\n" + script);
    return runoutput("cd " + shellquote(dir.path) + " && " + PYTHON + " script.py 2>&1");
  }
  // The records of a table as Perl's XBase reads them: the deletion flag, then the fields,
  // separated by "|", one record a line.
  std::string xbase(const std::string& table) {
    // The loop counts records from 0, while the programs under test count from 1. A blank number
    // comes back undefined and is printed as nothing, so it can be told from a stored 0.
    writebytes(dir.file("dump.pl"),
               "use XBase;\nmy $t = new XBase $ARGV[0] or die XBase->errstr;\n"
               "for my $i (0 .. $t->last_record) {\n  my @r = $t->get_record($i);\n"
               "  print join('|', map { defined $_ ? $_ : '' } @r), \"\\n\";\n}\n");
    return runoutput("perl " + shellquote(dir.file("dump.pl")) + " " + shellquote(dir.file(table)) + " 2>&1");
  }
  // The keys and record numbers of a CDX tag as Perl's XBase walks it (not checked without
  // its index reader).
  void expectwalk(const std::string& index, const std::string& tag, const std::string& keys) {
    if (access("/usr/bin/index_dump", X_OK) != 0) return;
    EXPECT_EQ(runoutput("perl /usr/bin/index_dump -type=char " + shellquote(dir.file(index)) + " " + tag + " 2>&1"),
              keys) << index << " " << tag;
  }
  struct Result {
    int code;
    std::string out, err;
  };
  // The extra text goes into the command line as it stands, so a caller has to quote the paths in
  // it. Output and errors go to separate files so that a test can compare them apart.
  Result tarvikrun(const std::string& program, const std::string& extra = "") {
    writebytes(dir.file("prog.prg"), program);
    std::string cmd = std::string(TARVIKRUN) + " -d " + TV_DATA + "/app.def -m " + TV_DATA +
                      "/MESSAGE.txt -D " + shellquote(dir.path) + " " + extra + " " +
                      shellquote(dir.file("prog.prg")) + " >" + shellquote(dir.file("out")) +
                      " 2>" + shellquote(dir.file("err"));
    int rc = std::system(cmd.c_str());
    // A run that did not end by a normal exit, for example by a signal, gives -1, which no exit
    // status can be.
    return Result{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, readbytes(dir.file("out")), readbytes(dir.file("err"))};
  }
  // GoogleTest makes a new fixture object for each test, so each gets a directory of its own and
  // tables of the same name don't meet.
  TempDir dir;
};

TEST_F(DbRun, AProgramLoopsReplacesAndSumsATableOthersReadBack) {
  python(
      "t = dbf.Table('PEOPLE.DBF', 'NAME C(10); AGE N(5,0); PAY N(8,2); BORN D; OK L; NOTE M', dbf_type='db3')\n"
      "t.open(dbf.READ_WRITE)\n"
      "for n, a, p in [('Chen', 41, 100.5), ('Wu', 30, 200.25), ('Lin', 25, 50), ('Wang', 60, 1000)]:\n"
      "    t.append((n, a, p, datetime.date(1990, 1, 2), True, 'memo ' + n))\n"
      "t.close()\n");
  // The program passes values in two ways: AGE + 1 is worked out before the call and arrives as a
  // number, while 'PAY * 2' arrives as text and is evaluated by REPLACE. Chen's record ends with
  // 42 and 201 either way.
  Result r = tarvikrun(
      "USE('people')\n"
      "N = 0\n"
      "DO WHILE .NOT. EOF()\n"
      "  REPLACE('AGE', AGE + 1, 'PAY', 'PAY * 2', 'NOTE', \"'seen'\", 'OK', '.F.')\n"
      "  N = N + 1\n"
      "  SKIP()\n"
      "ENDDO\n"
      "? N\n"
      "? SUM(-1, 'PAY', 'AGE > 30')\n"
      "GOTO(3)\n"
      "REPLACE('BORN', STOD('20240131'), 'NAME', \"'Lo'\")\n"
      "SELECT('B')\n"
      "? RECNO()\n"
      "SELECT('A')\n"
      "? RECNO()\n"
      "? RECCOUNT()\n"
      "GOTO(2)\n"
      "DEL_RECA(0)\n"
      "? DELETED()\n");
  EXPECT_EQ(r.code, 0) << r.err;
  // After the loop the ages are 42, 31, 26 and 61, so the sum over 30 leaves Lin out: 201 + 400.5
  // + 2000 = 2601.5. The empty area B has record 0, and going back to A finds record 3 still
  // current.
  EXPECT_EQ(r.out, "4\n2601.5\n0\n3\n4\nT\n");
  EXPECT_EQ(r.err, "");
  // Wu is still listed because a deletion only marks the record. The sum shows that each change
  // reached the file before the program ended.
  EXPECT_EQ(python("t = dbf.Table('PEOPLE.DBF')\nt.open()\n"
                   "for r in t:\n"
                   "    print(r.name.strip(), r.age, r.pay, r.born, r.ok, r.note.strip(), dbf.is_deleted(r))\n"),
            "Chen 42 201.0 1990-01-02 False seen False\n"
            "Wu 31 400.5 1990-01-02 False seen True\n"
            "Lo 26 100.0 2024-01-31 False seen False\n"
            "Wang 61 2000.0 1990-01-02 False seen False\n");
  // The second reader shows the same records in its own form: the deletion flag first, false as 0,
  // dates as eight digits and numbers without trailing zeros.
  EXPECT_EQ(xbase("PEOPLE.DBF"),
            "0|Chen|42|201|19900102|0|seen\n"
            "1|Wu|31|400.5|19900102|0|seen\n"
            "0|Lo|26|100|20240131|0|seen\n"
            "0|Wang|61|2000|19900102|0|seen\n");
}

TEST_F(DbRun, ScopedCommandsKeyLookupsAndSumsOverDbfAndCdx) {
  // The quantities 1, 2, 10, 20 and 100 make sums that tell which records went in. SUMS starts
  // empty, so its lines at the end come from STATIST alone.
  python(
      "t = dbf.Table('ITEMS.DBF', 'CODE C(4); GRP C(1); QTY N(5,0); PRICE N(8,2)', dbf_type='db3')\n"
      "t.open(dbf.READ_WRITE)\n"
      "for c, g, q in [('A001', 'A', 1), ('A002', 'A', 2), ('B001', 'B', 10), ('B002', 'B', 20), ('C001', 'C', 100)]:\n"
      "    t.append((c, g, q, 0))\n"
      "t.close()\n"
      "t = dbf.Table('PRICES.DBF', 'CODE C(4); RATE N(6,2)', dbf_type='db3')\n"
      "t.open(dbf.READ_WRITE)\n"
      "for c, r in [('A001', 1.5), ('B001', 2.25)]:\n"
      "    t.append((c, r))\n"
      "t.close()\n"
      "t = dbf.Table('SUMS.DBF', 'GRP C(1); FIELD13 N(10,0); FIELDA5 N(10,0); AMOUNT N(10,0)', dbf_type='db3')\n"
      "t.open(dbf.READ_WRITE)\n"
      "t.close()\n");
  // The order matters: prices are set before the copy and the total, AUTONO adds its record before
  // the total, and the lookups need the tags made on the other tables. Order 0 is chosen before
  // the deletions, so that counts of records follow their numbers.
  Result r = tarvikrun(
      "USE('items')\n"
      "? SUM(-1, 'QTY', 'QTY > 5')\n"
      "REPLALL(-1, 'PRICE', 'QTY * 2', 'QTY >= 10')\n"
      "COPY(0, -1, 'cheap', '', 'QTY < 50')\n"
      "COPY(3, -1, 'none')\n"
      "INDEXON('GRP', 'GRP', 'CODE', 'CODE')\n"
      "? INDEXQTY()\n"
      "? INDEXKEY(2)\n"
      "SETORDER(2)\n"
      "GOTOP()\n"
      "? SUM(-1, 'QTY', '', \"CODE < 'B'\")\n"
      "? GETRECN('B')\n"
      "? AUTONO('A', 3, .T.)\n"
      "? AUTONO('D', 3, .F.)\n"
      "? RECCOUNT()\n"
      "SETORDER(1)\n"
      "TOTAL(-1, 'GRP', 'bygrp')\n"
      "SELECT('B')\n"
      "USE('prices')\n"
      "INDEXON('CODE', 'CODE')\n"
      "SELECT('C')\n"
      "USE('sums')\n"
      "INDEXON('GRP', 'GRP')\n"
      "SELECT('A')\n"
      "? TOSEEK('prices', 'B001', 'RATE')\n"
      "? TOSEEK('prices', 'Z999', 'RATE', 'T')\n"
      "? ALIAS()\n"
      "? TOSEEK('OTHER.prices', 'A001', 'RATE')\n"   // a scope key of its own: MAIN stays in area 1
      "? SELECT()\n"
      "STATIST('items', 'sums', 'GRP', '13', 'QTY', 'T')\n"
      "STATIST('items', 'sums', 'GRP', '105', '1', 'F')\n"
      "SETORDER(0)\n"
      "DEL_RECALL(0, -1, 'QTY = 2')\n"
      "GOTO(1)\n"
      "DEL_RECALL(0, 2)\n"
      "? RECNO()\n"
      "GOTO(1)\n"
      "DEL_RECALL(1, 1)\n"
      "? DELETED()\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The two AUTONO calls print A003 and D001, yet the record count rises from 5 to 6: the call
  // with .T. adds a record, the one with .F. just gives the next number.
  EXPECT_EQ(r.out,
            "130\n"         // SUM with FOR
            "2\nCODE\n"     // INDEXON's two tags
            "3\n"           // SUM with WHILE CODE < 'B': A001 and A002
            "2\n"           // GETRECN over the B keys
            "A003\nD001\n"  // AUTONO after A002, and for a prefix without keys
            "6\n"
            "2.25\n0\n"     // TOSEEK found, and added (a new blank rate)
            "ITEMS\n"
            "1.5\n1\n"
            "3\n"           // DEL_RECALL of two records from record 1 ends on record 3
            "T\n");        // the recall of record 1 moved on to record 2, deleted by the FOR
  // Quantities from 10 up got a doubled price, 20, 40 and 200. The record added by AUTONO holds
  // its code and leaves the other fields blank.
  EXPECT_EQ(xbase("ITEMS.DBF"),
            "0|A001|A|1|0\n"   // deleted by DEL_RECALL(0, 2), recalled by DEL_RECALL(1, 1)
            "1|A002|A|2|0\n"
            "0|B001|B|10|20\n"
            "0|B002|B|20|40\n"
            "0|C001|C|100|200\n"
            "0|A003|||\n");
  EXPECT_EQ(xbase("CHEAP.DBF"), "0|A001|A|1|0\n0|A002|A|2|0\n0|B001|B|10|20\n0|B002|B|20|40\n");
  // A003 has a blank group, which sorts before A and gets a line of its own. Group A adds 1 and 2,
  // group B adds 10 and 20 with prices 20 and 40.
  EXPECT_EQ(xbase("BYGRP.DBF"), "0|A003||0|0\n0|A001|A|3|0\n0|B001|B|30|60\n0|C001|C|100|200\n");
  // The lookup of Z999 with T added the record, so a rate is blank there and the program printed 0
  // for it.
  EXPECT_EQ(xbase("PRICES.DBF"), "0|A001|1.5\n0|B001|2.25\n0|Z999|\n");
  // FIELD13 sums the quantities, FIELDA5 (105) counts the records, AMOUNT follows FIELD13
  EXPECT_EQ(xbase("SUMS.DBF"), "0|A|3|2|3\n0|B|30|2|30\n0|C|100|1|100\n");
  // Mode 3 of COPY must leave no file behind.
  EXPECT_FALSE(access(dir.file("NONE.DBF").c_str(), F_OK) == 0);
  // Record 6 stands between records 2 and 3, which shows that the tag was kept up to date when
  // AUTONO appended after the index was made.
  expectwalk("ITEMS.CDX", "CODE", "A001 1\nA002 2\nA003 6\nB001 3\nB002 4\nC001 5\n");
  expectwalk("PRICES.CDX", "CODE", "A001 1\nB001 2\nZ999 3\n");
}

TEST_F(DbRun, ListingsFiltersRangesKeyChangesAndWholeTableCommands) {
  python(
      "t = dbf.Table('ITEMS.DBF', 'CODE C(4); GRP C(1); QTY N(5,0)', dbf_type='db3')\n"
      "t.open(dbf.READ_WRITE)\n"
      "for c, g, q in [('A001', 'A', 1), ('A002', 'A', 2), ('B001', 'B', 10), ('B002', 'B', 20), ('C001', 'C', 100)]:\n"
      "    t.append((c, g, q))\n"
      "t.close()\n");
  // The text has no separators and is cut by field widths: four characters of code, one of group,
  // five of quantity, so the first line gives D002, B and 7.
  writebytes(dir.file("MORE.TXT"), "D002B    7\r\nD003B    8\r\n");
  // The filter and the key range are both taken off again before the key change and the append,
  // since the later steps are meant to see the whole table.
  Result r = tarvikrun(
      "USE('items')\n"
      "INDEXON('CODE', 'CODE')\n"
      "DISPLAY(2, 'CODE', 'QTY', 'GRP')\n"
      "FILTER('QTY > 5')\n"
      "? FILTER()\n"
      "GOTOP()\n"
      "? CODE\n"
      "FILTER('')\n"
      "WHILE('B', 'B')\n"
      "? WHILE()\n"
      "GOTOP()\n"
      "? CODE\n"
      "GOBOTTOM()\n"
      "? CODE\n"
      "WHILE('', '')\n"
      "CHANGEKEY('C0', 'D001')\n"
      "APPENDSDF('more')\n"
      "? RECCOUNT()\n"
      "DEL_RECALL(0, -1, \"GRP = 'A'\")\n"
      "PACK()\n"
      "? RECCOUNT()\n"
      "LISTSTRU()\n"
      "DISPLAY(-1, 'CODE')\n"
      "? USED('items')\n"
      "? USED('nosuch')\n"
      "CLOSEALL()\n"
      "? USED()\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The range from B to B matches by the start of the key, so it runs from B001 to B002. The five
  // records grow to 7 with the text file, and removing the two of group A leaves 5.
  EXPECT_EQ(r.out,
            " A001     1 A\n A002     2 A\n"   // DISPLAY of two records from the top
            "QTY > 5\nB001\n"               // the filter
            "B\nB001\nB002\n"               // the key range
            "7\n5\n"                        // two records from the text file; two packed away
            "File Name: ITEMS\nField Name,Type,Length,Decimal\n" + std::string(45, '-') +
                "\nCODE,C,4,0\r\nGRP,C,1,0\r\nQTY,N,5,0\r\n\n"
            " B001\n B002\n D001\n D002\n D003\n"   // in key order, C001 now D001
            "T\nF\nF\n");
  // PACK closes the gaps, so B001 moves from record 3 to record 1. The tag checked next must carry
  // the new numbers, or a search would land on the wrong record.
  EXPECT_EQ(xbase("ITEMS.DBF"), "0|B001|B|10\n0|B002|B|20\n0|D001|C|100\n0|D002|B|7\n0|D003|B|8\n");
  expectwalk("ITEMS.CDX", "CODE", "B001 1\nB002 2\nD001 3\nD002 4\nD003 5\n");
}

TEST_F(DbRun, LoginsAndRightsFollowTheMatchedUser) {
  python(
      "t = dbf.Table('ITEMS.DBF', 'CODE C(4)', dbf_type='db3')\nt.open(dbf.READ_WRITE)\nt.append(('A001',))\nt.close()\n"
      "t = dbf.Table('PRICES.DBF', 'CODE C(4)', dbf_type='db3')\nt.open(dbf.READ_WRITE)\nt.close()\n");
  // A line holds the user, the password, the group and the rights, separated by tabs. Rights are
  // given by table name, and a star covers tables that are not named.
  writebytes(dir.file("users"),
             "KAO\tsecret1\tSALES\tITEMS=3,PRICES=0\n"
             "LEE\tpw2\tSTOCK\t*=2\n");
  // The first three logins fail for a wrong password, an empty user and a blank user with a
  // password that does exist. After that the rights change with the user: KAO has 0 for PRICES,
  // LEE gets 2 through the star.
  Result r = tarvikrun(
      "? LOGINQM('kao', 'wrong')\n"
      "? LOGINQM('', 'secret1')\n"
      "? LOGINDB('SALES', '  ', 'pw2')\n"
      "? LOGINQM('kao', 'secret1')\n"
      "? GETRIGHT('ITEMS')\n"
      "? GETRIGHT('PRICES')\n"
      "? GETGROUP('kao')\n"
      "? ACCGROUP('sales')\n"
      "? LOGOUTQM()\n"
      "? LOGINDB('SALES', 'lee', 'pw2')\n"
      "? GETRIGHT('PRICES')\n"
      "? ACCGROUP('sales')\n"
      "USE('prices')\n"
      "? ACCRIGHT()\n"
      "? LOGINQM('kao', 'secret1')\n"
      "USE('items')\n"
      "? ACCRIGHT()\n"
      "SELECT('B')\n"
      "USE('prices')\n"
      "? 'not reached'\n",
      "-u " + shellquote(dir.file("users")));
  EXPECT_EQ(r.code, 1);
  // The names match in either case, so kao finds KAO. ACCGROUP('sales') is true for KAO and false
  // for LEE, whose group is STOCK. The list ends before the last line of the program.
  EXPECT_EQ(r.out, "F\nF\nF\nT\n3\n0\nSALES\nT\nT\nT\n2\nF\nT\nT\nT\n");
  // KAO's right of 0 makes the open of PRICES fail with error 74, which ends the program with exit
  // code 1.
  EXPECT_EQ(r.err.substr(0, 9), "ERROR 74 ") << r.err;
  EXPECT_NE(r.err.find("PRICES"), std::string::npos) << r.err;
  // Neither stream may repeat a password, and that holds for the rejected one as well as for those
  // in the file.
  for (const char* pw : {"secret1", "pw2", "wrong"}) {
    EXPECT_EQ(r.out.find(pw), std::string::npos) << pw;
    EXPECT_EQ(r.err.find(pw), std::string::npos) << pw;
  }
}

}  // namespace
