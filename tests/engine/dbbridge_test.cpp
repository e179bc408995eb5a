// The database bridge through the recording host: the guard rule, the calls each data built-in
// makes and their order, field references with "->", the environment guard, the status text,
// the listings, and users and rights passed to the host.
#include <cstring>

#include "engine/tvdb.h"
#include "tests/engine/hosttest.h"

namespace {

// A host with one open table as area 7 of the scope MAIN.
class DbBridge : public HostTest {
 protected:
  // The base SetUp runs first because it makes the host that the next lines use. The two answers
  // explain most expected logs: an area lookup gives 7, and the area number 3 is what a command
  // goes back to after it has selected another area.
  void SetUp() override {
    HostTest::SetUp();
    host->answer["hostarea"] = [](const TvArgs&) { return intptr_t(7); };
    host->answer["hostareano"] = [](const TvArgs&) { return intptr_t(3); };
  }
  // The log is emptied first and stays filled afterwards, so a count taken after this call still
  // refers to the same source text.
  std::vector<std::string> calls(const std::string& source) {
    host->log.clear();
    run(source);
    return host->log;
  }
  // The log without the calls every wrapper makes (sync and area).
  std::vector<std::string> entries(const std::string& source) {
    std::vector<std::string> out;
    // The area lookup is dropped for the scope MAIN alone, so a lookup under another alias would
    // stay in the result. The hostsay calls are dropped by prefix because their text varies.
    for (const std::string& l : calls(source))
      if (l != "hostsync()" && l != "hostarea(MAIN)" && l.rfind("hostsay", 0) != 0) out.push_back(l);
    return out;
  }
  // Host answers are integers, so a string answer travels as its address. The characters must
  // outlive the call that reads them, which the literals passed here do.
  static intptr_t text(const char* s) { return reinterpret_cast<intptr_t>(s); }
};

using V = std::vector<std::string>;

// The neutral value depends on the function and is not simply false or zero: FOUND() gives T where
// EOF() gives F, and INDEXORD() and STATE() give -1 where RECNO() gives 0.
TEST_F(DbBridge, WithoutAScopeKeyQueriesAreNeutralAndCommandsReport135) {
  host->answer.erase("hostarea");
  host->ctx.curalias = nullptr;
  // Each expression starts with a null alias and no output, so a result can't stem from the one
  // before it. The marker stands for an expression that printed nothing and avoids reading the
  // first element of an empty list.
  auto said = [&](const char* expr) {
    host->said.clear();
    host->ctx.curalias = nullptr;
    host->run((std::string("? ") + expr).c_str());
    return host->said.empty() ? std::string("<none>") : host->said[0];
  };
  EXPECT_EQ(said("EOF()"), "F");
  EXPECT_EQ(said("FOUND()"), "T");
  EXPECT_EQ(said("RECNO()"), "0");
  EXPECT_EQ(said("INDEXORD()"), "-1");
  EXPECT_EQ(said("FIELDTYPE('NAME')"), "U");
  EXPECT_EQ(said("STATE(0)"), "-1");
  // The queries were settled before the host was asked for an area at all.
  EXPECT_EQ(host->count("hostarea"), 0);
  host->errors.clear();
  host->run("GOTOP()");
  ASSERT_EQ(host->errors.size(), 1u);
  // Error texts begin with their number and a blank, so comparing the first four characters pins
  // the number and leaves the wording free.
  EXPECT_EQ(host->errors[0].substr(0, 4), "135 ");
  EXPECT_EQ(host->count("hostgotop"), 0);
}

TEST_F(DbBridge, AnAbortingContextReachesNoDataEntry) {
  // The alias is set so that a missing scope key can't be what stops the calls; the abort state
  // alone has to. The literal is lent, must not be written through, and is replaced by null at the
  // end.
  host->ctx.curalias = const_cast<char*>("MAIN");
  host->ctx.abortstate = tv::ABORT;
  host->log.clear();
  EXPECT_FALSE(tv::areaskip(&host->ctx, 1));
  EXPECT_FALSE(tv::areaeof(&host->ctx));
  EXPECT_EQ(host->count("hostarea"), 0);
  EXPECT_EQ(host->count("hostskip"), 0);
  host->ctx.abortstate = 0;
  host->ctx.curalias = nullptr;
}

// RECNO() syncs, looks up the area and then asks. GOTOP() starts with the lookup and repeats it
// before the notification, so the area is resolved twice in one move.
TEST_F(DbBridge, QueriesSyncFirstAndCommandsDoNot) {
  EXPECT_EQ(calls("X = RECNO()"), (V{"hostsync()", "hostarea(MAIN)", "hostrecno(7)"}));
  EXPECT_EQ(calls("GOTOP()"), (V{"hostarea(MAIN)", "hostgotop(7)", "hostarea(MAIN)", "hostmoved(7)"}));
}

// A single letter counts from A, so b becomes area 2; digits are taken as the number itself; a
// longer word is an alias and reaches the host in upper case.
TEST_F(DbBridge, SelectTakesLettersNumbersAndAliases) {
  EXPECT_EQ(entries("SELECT('b')"), (V{"hostselectno(MAIN,2)"}));
  EXPECT_EQ(entries("SELECT('12')"), (V{"hostselectno(MAIN,12)"}));
  EXPECT_EQ(entries("SELECT('cust')"), (V{"hostselectname(MAIN,CUST)"}));
  EXPECT_EQ(run("? SELECT()"), (V{"3"}));
  host->answer["hostaliasof"] = [](const TvArgs&) { return text("ORDERS"); };
  // The alias of another area can only be had by going there: the present number 3 is noted, area
  // 4 is selected and asked, and area 3 is selected again. Without the last step a query would
  // move the program to another table.
  EXPECT_EQ(entries("X = ALIAS(4)"),
            (V{"hostareano(MAIN)", "hostselectno(MAIN,4)", "hostaliasof(MAIN)", "hostselectno(MAIN,3)"}));
}

// SKIP() without an argument moves by one record. The notification comes after the move, so
// whoever handles it finds the new record in place.
TEST_F(DbBridge, MovesEndWithTheMoveNotification) {
  EXPECT_EQ(entries("SKIP()"), (V{"hostskip(7,1)", "hostmoved(7)"}));
  EXPECT_EQ(entries("SEEK('AB')"), (V{"hostseek(7,AB)", "hostmoved(7)"}));
  // a number: the exact search first, its answer unused, then the soft one
  EXPECT_EQ(entries("SOFTSEEK(5)"), (V{"hostseekval(7)", "hostsoftseekval(7)", "hostmoved(7)"}));
}

TEST_F(DbBridge, UseOfATempTableIsExclusiveForTheOpenOnly) {
  // This stands for a setting: -1 reads it, here as 0, and another value sets it and is echoed.
  // The cast to 32 bits recognises -1 whether or not the argument was sign-extended into its wider
  // slot.
  host->answer["hostsetexcl"] = [](const TvArgs& a) { return int32_t(a[0]) == -1 ? intptr_t(0) : a[0]; };
  // Three bytes copy the station with its terminator. It is appended to the table name, so temp1
  // is opened as TEMP101.DBF.
  std::memcpy(host->ctx.station, "01", 3);
  // The old setting is read, exclusive use is switched on just around the open, and the value
  // read, 0, is put back. This happens although the call itself asks for shared.
  EXPECT_EQ(entries("USE('temp1', 'shared', 'SALES')"),
            (V{"hostareano(MAIN)", "hostsetexcl(-1)", "hostsetexcl(1)",
               "hostuse(TEMP101.DBF,SHARED,SALES,MAIN)", "hostsetexcl(0)"}));
  // With area 51 selected CLOSE() is refused: the error carries the area number and the host's
  // close is not reached.
  host->answer["hostareano"] = [](const TvArgs&) { return intptr_t(51); };
  host->errors.clear();
  run("CLOSE()");
  ASSERT_EQ(host->errors.size(), 1u);
  EXPECT_EQ(host->errors[0].substr(0, 7), "93 51 M");
  EXPECT_EQ(host->count("hostclose"), 0);
}

TEST_F(DbBridge, ReplaceChecksEachPairsTypeAndGoesOn) {
  // The letter U answers for a name that is not a field, which is what makes NOFIELD fail below.
  host->answer["hostfieldtype"] = [](const TvArgs& a) {
    std::string f = reinterpret_cast<const char*>(a[1]);
    return intptr_t(f == "AGE" ? 'N' : f == "NOTE" ? 'M' : f == "NAME" ? 'C' : 'U');
  };
  host->errors.clear();
  // The values are texts to be evaluated, hence the inner quotes around character constants. AGE
  // and NOFIELD fail with an error of their own, while NOTE and NAME, which follow them, are still
  // written.
  V log = entries("REPLACE('age', 'x', 'note', \"'memo text'\", 'nofield', '1', 'name', \"'Wu'\")");
  ASSERT_EQ(host->errors.size(), 2u);
  EXPECT_EQ(host->errors[0].substr(0, 8), "122 AGE ");
  EXPECT_EQ(host->errors[1], "137 NOFIELD MAIN(#   1)");
  EXPECT_EQ(host->count("hostfieldset(7,NOTE)"), 1);
  EXPECT_EQ(host->count("hostfieldset(7,NAME)"), 1);
  // Memo and character values go through hostfieldset; hostreplace is the path for numbers, as the
  // write to CUST->AGE in a later test shows.
  EXPECT_EQ(host->count("hostreplace"), 0);
}

TEST_F(DbBridge, DeleteWritesTheOwnerAndRecallKeepsSetDeleted) {
  host->answer["hostfieldtype"] = [](const TvArgs& a) {
    return intptr_t(std::string(reinterpret_cast<const char*>(a[1])) == "OWNER" ? 'C' : 'U');
  };
  std::string owner;
  // The log shows the area and the field name but not the value written, so the value is copied
  // out here while the call is running.
  host->answer["hostfieldset"] = [&](const TvArgs& a) {
    owner = reinterpret_cast<const char*>(a[2]);
    return intptr_t(0);
  };
  std::memcpy(host->ctx.ownertext, "KAO", 4);
  // The type of OWNER is asked before the write, so a table without that field can be told apart.
  // The text written is the context's ownertext.
  EXPECT_EQ(entries("DEL_RECA(0)"), (V{"hostdelete(7)", "hostfieldtype(7,OWNER)", "hostfieldset(7,OWNER)"}));
  EXPECT_EQ(owner, "KAO");
  host->answer["hostsetdeleted"] = [](const TvArgs& a) { return int32_t(a[0]) == -1 ? intptr_t(1) : a[0]; };
  // The recall stands between a read of the deleted setting and a call that sets the value read,
  // here 1. A change to this order could leave the program with another setting than it had.
  EXPECT_EQ(entries("DEL_RECA(1)"), (V{"hostsetdeleted(-1)", "hostrecall(7)", "hostsetdeleted(1)"}));
}

TEST_F(DbBridge, OrdersAndConditions) {
  // No key is provided by the host at this point, and what is printed is a pair of double quotes,
  // not an empty line.
  EXPECT_EQ(run("? INDEXKEY()"), (V{"\"\""}));
  host->answer["hostindexord"] = [](const TvArgs&) { return intptr_t(1); };
  host->answer["hostgetcond"] = [](const TvArgs&) { return text("A"); };
  // the order in control already: the condition pair stays
  EXPECT_EQ(entries("SETORDER(1)"), (V{"hostindexord(7)", "hostsetorder(7,1)"}));
  // Going from order 1 to order 2 first reads the condition pair of the order being left, then
  // clears it with two empty texts, and only then changes the order.
  EXPECT_EQ(entries("SETORDER(2)"),
            (V{"hostindexord(7)", "hostgetcond(7,1)", "hostsetcond(7,,)", "hostsetorder(7,2)"}));
}

TEST_F(DbBridge, FieldReferencesReachTheirAreas) {
  std::string value = "Chen";
  host->answer["hostareabyno"] = [](const TvArgs&) { return intptr_t(2); };
  host->answer["hostfind"] = [](const TvArgs&) { return intptr_t(9); };
  // The host returns a field through two out parameters: the address of the value and its type
  // letter. The string belongs to the test and outlives the reads below.
  host->answer["hostfieldget"] = [&](const TvArgs& a) {
    *reinterpret_cast<const void**>(a[2]) = value.c_str();
    *reinterpret_cast<char*>(a[3]) = 'C';
    return intptr_t(0);
  };
  host->ctx.curalias = const_cast<char*>("MAIN");
  const void* v;
  char t;
  host->log.clear();
  // The result 4 is the length of Chen. The single letter b is resolved as area number 2, while
  // the longer CUST below is looked up by name; neither read selects another area.
  EXPECT_EQ(tv::dbfieldread(&host->ctx, "b->NAME", &v, &t), 4);
  EXPECT_EQ(host->log, (V{"hostsync()", "hostareabyno(MAIN,2)", "hostfieldget(2,b->NAME)"}));
  host->log.clear();
  tv::dbfieldread(&host->ctx, "CUST->NAME", &v, &t);
  EXPECT_EQ(host->log, (V{"hostsync()", "hostfind(MAIN,CUST)", "hostfieldget(9,CUST->NAME)"}));
  EXPECT_EQ(t, 'C');
  // a write through an alias the host does not hold open for editing: the alias's area is
  // asked, edited, written and posted, and the former area selected again
  intptr_t current = 7;
  // These three answers keep a selected area between them: selecting by name moves to 9, selecting
  // by number moves back to 7, and the lookup reports whichever is current. That lets the test see
  // that the write happens in area 9.
  host->answer["hostarea"] = [&](const TvArgs&) { return current; };
  host->answer["hostselectname"] = [&](const TvArgs&) { return current = 9; };
  host->answer["hostselectno"] = [&](const TvArgs&) { return current = 7; };
  host->log.clear();
  double x = 12;
  // The value is passed by address and the letter N says that it points to a double.
  tv::dbfieldwrite(&host->ctx, 'N', "CUST->AGE", &x);
  V writes;
  for (const std::string& l : host->log)
    if (l != "hostsync()" && l != "hostarea(MAIN)") writes.push_back(l);
  // The number 3 noted at the start is what the last call selects again. The post comes before
  // that, while area 9 is still the selected one.
  EXPECT_EQ(writes, (V{"hostareano(MAIN)", "hostselectname(MAIN,CUST)", "hostfieldok(9)", "hostedit(9)",
                       "hostreplace(9,AGE)", "hostpost(9)", "hostselectno(MAIN,3)"}));
  EXPECT_EQ(current, 7);
  host->ctx.curalias = nullptr;
}

TEST_F(DbBridge, SettledHostInterpretations) {
  // the dot prompt answers nothing; what the line shows goes through hostsay
  host->said.clear();
  std::string answer = TV_CALL(&host->ctx, dotprompt)(&host->ctx, "? 6 * 7", "MAIN");
  EXPECT_EQ(answer, "");
  EXPECT_EQ(host->said, (V{"42"}));
  // a [DLL FUNCTION] name has no handler
  host->errors.clear();
  run("X = MSGBOX(0, 'hi', 'there', 0)");
  ASSERT_EQ(host->errors.size(), 1u);
  EXPECT_EQ(host->errors[0].substr(0, 9), "79 MSGBOX");
  // jump targets inside a procedure stand at their source lines
  EXPECT_EQ(run("? TWICE(3)\nRETURN\n:TWICE\nPARAMETERS N\nI = 0\nS = 0\nDO WHILE I < 2\n  S = S + N\n  I = I + 1\nENDDO\nRETURN S\n"),
            (V{"6"}));
}

TEST_F(DbBridge, ACommandThatFailsMidwayRestoresTheEnvironmentOnce) {
  // The number 42 is a handle the test can recognise: the restore must hand back exactly what the
  // save returned.
  host->answer["hostenvsave"] = [](const TvArgs&) { return intptr_t(42); };
  int records = 0;
  // The end is reported after three skips, so a loop over the whole table would stop even if no
  // record failed.
  host->answer["hosteof"] = [&](const TvArgs&) { return intptr_t(records >= 3); };
  host->answer["hostskip"] = [&](const TvArgs&) { return intptr_t(++records); };
  host->errors.clear();
  run("X = SUM(-1, 'A + 1')");   // A is no variable and no field: the first record fails
  EXPECT_FALSE(host->errors.empty());
  EXPECT_EQ(host->count("hostenvsave(7)"), 1);
  EXPECT_EQ(host->count("hostenvrestore(42)"), 1);
  // The simulated table goes back to its start, since the second run needs two records before the
  // end. Adding 1 for each of them gives 2, and the normal path also restores once.
  records = 0;
  host->log.clear();
  run("X = SUM(2, '1')\n? X");
  EXPECT_EQ(host->said, (V{"2"}));
  EXPECT_EQ(host->count("hostenvrestore(42)"), 1);
}

TEST_F(DbBridge, StatusTextIsOneHundredTwentyCharacters) {
  host->answer["hostaliasof"] = [](const TvArgs&) { return text("CUST"); };
  host->answer["hostareano"] = [](const TvArgs&) { return intptr_t(1); };
  host->answer["hostindexord"] = [](const TvArgs&) { return intptr_t(1); };
  host->answer["hostrecno"] = [](const TvArgs&) { return intptr_t(5); };
  host->answer["hostreccount"] = [](const TvArgs&) { return intptr_t(10); };
  host->answer["hostindexkey"] = [](const TvArgs&) { return text("CODE"); };
  std::string s = TV_CALL(&host->ctx, statusline)(&host->ctx, "cust");
  // The visible part takes 39 characters: the numbers are padded to fixed widths, and 81 blanks
  // fill the line up to 120.
  EXPECT_EQ(s, std::string("[ 1]CUST( 1),Rec:     5/    10,Tag:CODE") + std::string(81, ' '));
  EXPECT_EQ(host->count("hostarea(CUST)"), host->count("hostarea("));   // the alias upper-cased
  host->answer["hostserver"] = [](const TvArgs&) { return intptr_t(1); };
  host->answer["hosteof"] = [](const TvArgs&) { return intptr_t(1); };
  s = TV_CALL(&host->ctx, statusline)(&host->ctx, "CUST");
  // With hostserver answering 1 the record number gives way to a word of the same six characters,
  // so the columns after it don't shift. The end mark stands before the tag.
  EXPECT_EQ(s.substr(0, 46), "[ 1]CUST( 1),Rec:Unknow/    10,EOF,Tag:CODE   ");
  EXPECT_EQ(s.size(), 120u);
  // The alias passed in serves this call alone and is not left behind in the context.
  EXPECT_EQ(host->ctx.curalias, nullptr);
}

TEST_F(DbBridge, ScopedCommandsHandTheirTextsToTheHost) {
  // two tags, their options in either order, a repeated word counting once
  EXPECT_EQ(entries("INDEXON('code', 'byCode', 'UNIQ', 'name', 'byName', 'desc', 'Descending')"),
            (V{"hostgetcond(7,1)", "hostindexon(7,BYCODE\tCODE\t0\t1\nBYNAME\tNAME\t1\t0\n)", "hostgotop(7)"}));
  // Mode 3 gets as far as saving the environment and asks the host for no copy.
  EXPECT_EQ(entries("COPY(3, -1, 'OUT')"), (V{"hostenvsave(7)"}));
  host->ctx.defaultdir = strdup("/data/");
  // The directory goes in front of the upper-cased file name, and mode 1 adds the extension TXT.
  // The FOR text is set as a filter before the copy starts.
  EXPECT_EQ(entries("COPY(1, 10, 'out', '', 'AGE > 3')"),
            (V{"hostenvsave(7)", "hostfilterset(7,@AGE > 3)", "hostcopyto3(7,10,/data/OUT.TXT)"}));
  // Without named fields the host gets one hostcopyfields call with null; with names, as in the
  // next call, it gets one call for each field.
  EXPECT_EQ(entries("TOTAL(-1, 'CODE', 'sums')"),
            (V{"hostenvsave(7)", "hostcopyfields(7,<null>)", "hosttotal(7,-1,/data/SUMS.DBF,,CODE)"}));
  EXPECT_EQ(entries("TOTAL(-1, 'CODE', 'sums', 'DB', '', '', 'qty', 'pay')"),
            (V{"hostenvsave(7)", "hostcopyfields(7,QTY)", "hostcopyfields(7,PAY)",
               "hosttotal(7,-1,/data/SUMS.DBF,DB,CODE)"}));
  host->errors.clear();
  run("COPY(0, -1, '')");
  ASSERT_EQ(host->errors.size(), 1u);
  EXPECT_EQ(host->errors[0].substr(0, 9), "121 COPY ");
}

TEST_F(DbBridge, AWhileTextNeedsAnOrderAndTwoSides) {
  host->errors.clear();
  run("X = SUM(-1, '1', '', \"'A' < 'M'\")");   // no order in control
  ASSERT_EQ(host->errors.size(), 1u);
  EXPECT_EQ(host->errors[0].substr(0, 4), "155 ");
  host->answer["hostindexord"] = [](const TvArgs&) { return intptr_t(1); };
  // The host takes a range with both ends included, so the strict comparison with M is passed on
  // as an upper end of L, the character just below it.
  V log = entries("X = SUM(1, '1', '', \"'A' < 'M'\")");
  EXPECT_EQ(host->count("hostsetcond(7,A,L)"), 1);
  host->errors.clear();
  // A text without a comparison has no second side to make a range of, and is refused with 121
  // even though an order is in control.
  run("X = SUM(1, '1', '', \"'A'\")");
  ASSERT_EQ(host->errors.size(), 1u);
  EXPECT_EQ(host->errors[0].substr(0, 4), "121 ");
}

TEST_F(DbBridge, AutonoWithoutTheTableLockHandsOutNothing) {
  host->errors.clear();
  run("X = AUTONO('A', 3, .F.)");
  ASSERT_EQ(host->errors.size(), 1u);
  EXPECT_EQ(host->errors[0].substr(0, 4), "131 ");
  // The error comes before the search for the last key, so no number is worked out that another
  // station could also be given.
  EXPECT_EQ(host->count("hostseek"), 0);
}

TEST_F(DbBridge, UsersAndRightsPassToTheHost) {
  host->answer["hostaliasof"] = [](const TvArgs&) { return text("CUST"); };
  host->answer["hostgetright"] = [](const TvArgs&) { return intptr_t('3'); };
  std::memcpy(host->ctx.copydefault, "SALES", 6);
  std::memcpy(host->ctx.ownertext, "KAO", 4);
  // Without arguments the function fills in the context's copydefault and the alias of the current
  // area; GETGROUP() below uses ownertext in the same way.
  EXPECT_EQ(run("? GETRIGHT()"), (V{"3"}));
  EXPECT_EQ(host->count("hostgetright(SALES,CUST)"), 1);
  run("X = GETGROUP()");
  EXPECT_EQ(host->count("hostgetgroup(KAO)"), 1);
  // Without this answer no table is open, and ACCRIGHT() says false without asking the host.
  host->answer.erase("hostarea");
  EXPECT_EQ(run("? ACCRIGHT()"), (V{"F"}));
  EXPECT_EQ(host->count("hostaccright"), 0);
  host->errors.clear();
  // The third argument is a number where a text belongs, so the call fails with an error naming
  // the function before the host sees it.
  run("X = LOGINDB('SALES', 'KAO', 7)");
  ASSERT_EQ(host->errors.size(), 1u);
  EXPECT_NE(host->errors[0].find("LOGINDB"), std::string::npos);
  EXPECT_EQ(host->count("hostlogindb"), 0);
  host->answer["hostloginqm"] = [](const TvArgs&) { return intptr_t(1); };
  EXPECT_EQ(run("? LOGINQM('KAO', 'secret')"), (V{"T"}));
  EXPECT_EQ(host->count("hostloginqm(KAO,***)"), 1);
}

TEST_F(DbBridge, Listings) {
  host->answer["hostaliasof"] = [](const TvArgs&) { return text("CUST"); };
  host->answer["hoststructure"] = [](const TvArgs&) { return text("NAME,C,10,0\r\n"); };
  EXPECT_EQ(run("LISTSTRU()"), (V{"File Name: CUST", "Field Name,Type,Length,Decimal",
                                  std::string(45, '-'), "NAME,C,10,0\r\n"}));
  host->answer["hostrecno"] = [](const TvArgs&) { return intptr_t(5); };
  host->answer["hostreccount"] = [](const TvArgs&) { return intptr_t(10); };
  host->answer["hostarea"] = [](const TvArgs&) { return intptr_t(0); };
  // only area 2 holds a table, and one whose alias begins with SQL is left out
  int area = 3;
  host->answer["hostselectno"] = [&](const TvArgs& a) { return intptr_t(area = int(a[1])); };
  host->answer["hostarea"] = [&](const TvArgs&) { return intptr_t(area == 2 || area == 4 ? 7 : 0); };
  host->answer["hostaliasof"] = [&](const TvArgs&) { return text(area == 2 ? "CUST" : "SQLTAB"); };
  V said = run("LISTSTAT()");
  EXPECT_EQ(said, (V{"Area  Alias           Currenct   Records   Key Valid", std::string(72, '-'),
                     " 2    CUST                  5         10   "}));
  // The listing selects one area after another and must end where it began, in area 3.
  EXPECT_EQ(host->log.back(), "hostselectno(MAIN,3)");
  said = run("A = 1\nBB = 'xy'\nLISTMEM()");
  ASSERT_GE(said.size(), 4u);
  EXPECT_EQ(said[0], "Varable Name  Type  Content");
  EXPECT_EQ(said[1], std::string(37, '-'));
  // The two variables are compared from the end of the list, which leaves room for others listed
  // before them.
  EXPECT_EQ((V{said.end() - 2, said.end()}), (V{"A             N     1", "BB            C     xy"}));
}

}  // namespace

namespace {

TEST_F(DbBridge, TextLinesPiecesScramblingAndRunningTotals) {
  // The line ends are mixed on purpose of the test: a carriage return with line feed after the
  // first line, a bare line feed after the second.
  TV_CALL(&host->ctx, setvariable)(&host->ctx, "T3", "one\r\ntwo\nthree", 'C');
  TV_CALL(&host->ctx, setvariable)(&host->ctx, "TT", "a\tb", 'C');
  EXPECT_EQ(run("? GETLINE(T3, 2, 5)\n? GETLINE(TT, 1)\n? GETLINE(T3, 4)"),
            (V{"two\r\nthree", "a        b", ""}));
  // Pieces count from 0 and are cut at commas unless a third argument names another separator. A
  // number past the last piece gives an empty text.
  EXPECT_EQ(run("? GETPARA('x,\"y,z\",w', 0)"), (V{"x"}));
  EXPECT_EQ(run("? GETPARA('x,\"y,z\",w', 2)"), (V{"z\""}));   // quotes are not respected
  EXPECT_EQ(run("? GETPARA('a;b', 1, ';')"), (V{"b"}));
  EXPECT_EQ(run("? GETPARA('a;b', 5, ';')"), (V{""}));
  // The first output shows that the locked text differs from the original, the second that the
  // same key brings it back.
  EXPECT_EQ(run("X = DLOCK('secret text', 'KEY')\n? X == 'secret text'\n? DUNLOCK(X, 'KEY')"),
            (V{"F", "secret text"}));
  EXPECT_EQ(run("X = DLOCK('abc')\n? DUNLOCK(X)"), (V{"abc"}));
  // two amounts for one key make one line with their total; another key adds a line
  EXPECT_EQ(run("M = ''\nMEMOSUM('M', 'K1', 5)\nMEMOSUM('M', 'K2', 1000)\nMEMOSUM('m', 'K1', 7)\n? M"),
            (V{"K1     12\r\nK2  1,000\r\n"}));
  // The picture 9999 makes the total four characters wide, and the fifth argument 2 puts it in
  // front of the key: 3 and 4 give 7.
  EXPECT_EQ(run("M = ''\nMEMOSUM('M', 'AB', 3, '9999', 2)\nMEMOSUM('M', 'AB', 4, '9999', 2)\n? M"),
            (V{"   7 AB\r\n"}));
  host->errors.clear();
  run("MEMOSUM('NOSUCH', 'K', 1)");
  ASSERT_EQ(host->errors.size(), 1u);
  EXPECT_EQ(host->errors[0].substr(0, 13), "88 MEMOSUM() ");
}

}  // namespace

namespace {

TEST_F(DbBridge, ToseekWithKeepLeavesTheLookedUpAreaWhereItWas) {
  host->answer["hostrecno"] = [](const TvArgs&) { return intptr_t(5); };
  host->answer["hosteof"] = [](const TvArgs&) { return intptr_t(0); };
  EXPECT_EQ(run("? TOSEEK('cust', 'K1', '', 'F', 'T')"), (V{"T"}));
  EXPECT_EQ(host->count("hostseek(7,K1)"), 1);
  EXPECT_EQ(host->count("hostmoved"), 0);
  // The record number 5, read before the search, is where the area is sent back to. No move is
  // reported, since for the program the table has not moved.
  EXPECT_EQ(host->count("hostgoto(7,5)"), 1);
  EXPECT_EQ(host->log[host->log.size() - 2], "hostselectno(MAIN,3)");   // before the line is said
}

TEST_F(DbBridge, SetTalkReportsTheProgressOfARecordLoop) {
  int talk = 0;
  // A negative argument reads the setting and leaves it alone; 0 or more stores it first.
  host->answer["hostsettalk"] = [&](const TvArgs& a) {
    if (int32_t(a[0]) >= 0) talk = int(a[0]);
    return intptr_t(talk);
  };
  host->answer["hostmsgtext"] = [](const TvArgs&) { return text("Working"); };
  EXPECT_EQ(run("SETTALK(1)\n? SETTALK()"), (V{"T"}));
  host->log.clear();
  run("DEL_RECALL(0, 2)");
  std::vector<std::string> progress;
  for (const std::string& l : host->log)
    if (l.rfind("hostprogress", 0) == 0) progress.push_back(l);
  // the start with message 60's text, one call per record, the end
  EXPECT_EQ(progress, (V{"hostprogress(Working)", "hostprogress(<null>)", "hostprogress(<null>)",
                         "hostprogress(<null>)"}));
  EXPECT_EQ(host->count("hostdelete(7)"), 2);
}

}  // namespace
