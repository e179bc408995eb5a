// The context record's two layouts and the library's exports: the 32-bit offset model against
// the offsets the interface was defined with, the entry table's indexes, and the exports seen
// by nm and by dlopen.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "engine/tarvik32.h"
#include "tests/engine/fakehost.h"

namespace {

// Every entry of the table has a typed signature (a missing one fails to compile).
#define TV_TYPED(name, off) static_assert(sizeof(TVF_##name) == sizeof(TVENTRY), #name);
// The entry table stores each function pointer as a plain TVENTRY, and callers cast the slot back
// to its TVF_ type. That round trip needs both pointer types to have one size, so the check runs
// at compile time, once per entry. The offset argument plays no part here.
TV_ENTRIES(TV_TYPED)
#undef TV_TYPED

struct Field {
  const char* name;
  // Both numbers belong to the 32-bit model and are not taken from the compiled struct. A pointer
  // therefore counts as 4 bytes here even where the build's own pointers are wider.
  int off, width;
};
// Drops the kind and turns the field's name into text, which serves as the key into fieldoffsets
// and as the label in failure messages.
#define TV_FIELDROW(kind, n, off, w) {#n, off, w},
// The rows keep the order of TV_FIELDS. The running sum in the first test depends on that order,
// so these must not be sorted.
const Field fields[] = {TV_FIELDS(TV_FIELDROW)};

// Offsets of the host entries and engine services, as the interface lists them.
const std::map<std::string, int> entryoffsets = {
    {"hostfind", 795},
    {"hostobjitem", 799},
    {"hostobjcall", 803},
    {"hostnewform", 807},
    {"hostnewobj", 811},
    {"hostdelform", 815},
    {"hostdelobj", 819},
    {"hostitemset", 823},
    {"hostitemsetnum", 827},
    {"hostmember", 831},
    {"hosterror", 835},
    {"hostmessage", 839},
    {"hostcompileerr", 843},
    {"hostmsgtext", 847},
    {"hostsay", 851},
    {"hostsure", 855},
    {"hostinkey", 859},
    {"hostcallproc", 863},
    {"hostphrase", 867},
    {"hostcalculator", 871},
    {"hostcalendar", 875},
    {"hostclock", 879},
    {"hoststep", 883},
    {"hostitemcount", 887},
    {"hostselectno", 891},
    {"hostselectname", 895},
    {"hostareabyno", 903},
    {"hostaliasof", 907},
    {"hostarea", 911},
    {"hostareano", 915},
    {"hostuse", 919},
    {"hostclose", 923},
    {"hostgetdict", 927},
    {"hostskip", 931},
    {"hostgoto", 935},
    {"hostgotop", 939},
    {"hostgobottom", 943},
    {"hostrecno", 947},
    {"hosteof", 951},
    {"hostbof", 955},
    {"hostflock", 959},
    {"hostrlock", 963},
    {"hostunlock", 967},
    {"hostreccount", 971},
    {"hostfieldget", 975},
    {"hostfieldset", 979},
    {"hostfieldtype", 983},
    {"hostseek", 987},
    {"hostsoftseek", 991},
    {"hostsetcond", 995},
    {"hostgetcond", 999},
    {"hostdelete", 1003},
    {"hostappend", 1007},
    {"hostappendfrom", 1011},
    {"hostappendsdf", 1015},
    {"hostcopyto", 1019},
    {"hostcopyto2", 1023},
    {"hostcopyto3", 1027},
    {"hostfilterset", 1031},
    {"hostindexord", 1035},
    {"hostsetorder", 1039},
    {"hostsetindex", 1043},
    {"hostindexkey", 1047},
    {"hostindextag", 1051},
    {"hostindexqty", 1055},
    {"hoststructure", 1063},
    {"hostpack", 1067},
    {"hostzap", 1071},
    {"hosttotal", 1075},
    {"hostfieldlen", 1079},
    {"hostsetlevel", 1091},
    {"hostmethod", 1095},
    {"hostsysvarget", 1099},
    {"hostsysvarset", 1103},
    {"hostgetuser", 1111},
    {"hostaccright", 1119},
    {"hostquit", 1123},
    {"hostcopyfields", 1131},
    {"hostedit", 1135},
    {"hostpost", 1139},
    {"hostenable", 1143},
    {"hostdisable", 1147},
    {"hostknowsmember", 1151},
    {"hostmessage2", 1155},
    {"hostserver", 1159},
    {"hostwatch", 1163},
    {"hostbrowse", 1167},
    {"hostpackswin", 1171},
    {"hostuserinfo", 1175},
    {"hostwcursor", 1179},
    {"hostqmhandle", 1183},
    {"hostcancel", 1187},
    {"hosttoseek", 1191},
    {"hoststate", 1195},
    {"hostiteminsert", 1199},
    {"hostitemdelete", 1203},
    {"hoststrtocolor", 1207},
    {"hoststrtokey", 1211},
    {"hostgetevent", 1215},
    {"hostlocktime", 1219},
    {"hostaddalias", 1223},
    {"hostdelalias", 1227},
    {"hostsavestru", 1231},
    {"hostreststru", 1235},
    {"hostcopyfile", 1239},
    {"hostsetevent", 1243},
    {"hostinclude", 1247},
    {"hostexclude", 1251},
    {"hostismember", 1255},
    {"hostunion", 1259},
    {"hostdifference", 1263},
    {"hostintersect", 1267},
    {"hostsync", 1271},
    {"useronerror", 1275},
    {"hostenvsave", 1279},
    {"hostenvrestore", 1283},
    {"hostsetdeleted", 1299},
    {"hostsettalk", 1303},
    {"hostsetexcl", 1315},
    {"hostindexexists", 1319},
    {"hostseekval", 1323},
    {"hostsoftseekval", 1327},
    {"hostreplace", 1331},
    {"hostrecall", 1335},
    {"hostmoved", 1351},
    {"hostused", 1355},
    {"hostdeleted", 1359},
    {"hostfieldok", 1363},
    {"hostindexon", 1367},
    {"hostgetfilter", 1371},
    {"hostprogress", 1535},
    {"hostaccgroup", 1547},
    {"hostgetright", 1551},
    {"hostloginqm", 1555},
    {"hostlogoutqm", 1559},
    {"hostlogindb", 1563},
    {"hostlogoutdb", 1567},
    {"hostwhoami", 1571},
    {"hostgetipaddr", 1575},
    {"hostaliaspath", 1579},
    {"hostgetgroup", 1587},
    {"hostupdalias", 1591},
    {"hostgetprint", 1595},
    {"hostqmscopy", 1599},
    {"hostqmslist", 1603},
    {"hostrecruns", 1607},
    {"hostserverdate", 1631},
    {"hostservertime", 1635},
    {"hostmethod2", 1651},
    {"fileerror", 1379},
    {"errorreport", 1383},
    {"compiletext", 1387},
    {"runquiet", 1391},
    {"evallogical", 1395},
    {"evalnumber", 1399},
    {"evaltext", 1403},
    {"arraycreate", 1407},
    {"arraydestroy", 1411},
    {"getvalue", 1415},
    {"dotprompt", 1419},
    {"objfile", 1427},
    {"compiletotext", 1435},
    {"compileprogram", 1439},
    {"freeprogram", 1443},
    {"runmodule", 1447},
    {"assignin", 1451},
    {"assigntext", 1455},
    {"varcount", 1459},
    {"setvarlevel", 1463},
    {"setvariable", 1467},
    {"clearabort", 1471},
    {"svcraise", 1475},
    {"setabort", 1479},
    {"svctransform", 1483},
    {"svcpicture", 1487},
    {"svctemplate", 1491},
    {"calltrace", 1495},
    {"settrace", 1499},
    {"statusline", 1507},
    {"svcgetright", 1511},
    {"svcencode", 1515},
    {"svcdecode", 1519},
    {"levelof", 1523},
    {"stackcall", 1531},
    {"svcalloc", 1539},
    {"svcfree", 1543},
    {"stackeval", 1655}
};

// Offsets of the named fields, as the interface lists them.
const std::map<std::string, int> fieldoffsets = {
    {"level", 0}, {"name", 2}, {"path", 6}, {"oninit", 10}, {"onexit", 14}, {"memvar", 26},
    {"argbuf", 30}, {"argtypebuf", 34}, {"argscratch", 38}, {"modnames", 42}, {"modcode", 46},
    {"modules", 50}, {"curalias", 54}, {"copydefault", 58}, {"curobject", 90}, {"callname", 94},
    {"macrotext", 98}, {"defaultdir", 102}, {"stackdepth", 106}, {"stmtindex", 108},
    {"abortstate", 110}, {"resultslot", 112}, {"slotbase", 114}, {"hostwindow", 116},
    {"compileline", 120}, {"ownertext", 185}, {"datetype", 214}, {"decimals", 215},
    {"traceflag", 216}, {"compilemode", 217}, {"valueonly", 218}, {"errreport", 220},
    {"latebind", 221}, {"argtypes", 224}, {"args", 228}, {"argc", 232}, {"rettype", 234},
    {"restoreargs", 235}, {"compwork", 265}, {"servicetext", 271}, {"assigncode", 275},
    {"rtext", 279}, {"ltext", 283}, {"rnum", 287}, {"lnum", 295}, {"rlog", 303}, {"llog", 304},
    {"rtype", 305}, {"ltype", 306}, {"yearpivot", 307}, {"errcode", 329}, {"errtext1", 331},
    {"errtext2", 335}, {"lantype", 340}, {"picbuf", 469}, {"datebuf", 713}, {"station", 725},
    {"strbuf", 734}, {"dottext", 773}, {"entry", 795}, {"keypad", 1659},
};

// Walks the rows with a running end position, so a gap, an overlap or a wrong width shows up at
// the field that comes next. For example, onexit is at 14 and memvar at 26, so the rows from
// onexit up to memvar must add up to 12 bytes.
TEST(TvAbi, OffsetModelMatchesTheInterfaceAndTotals1669) {
  int at = 0;
  std::set<std::string> seen;
  for (const Field& f : fields) {
    // Compared before the width is added, while at still holds the end of the previous field, or 0
    // for the first one.
    EXPECT_EQ(f.off, at) << f.name << " does not follow the field before it";
    at += f.width;
    seen.insert(f.name);
    // A field without a row in fieldoffsets is accepted: it is held in place only by the running
    // sum.
    auto it = fieldoffsets.find(f.name);
    if (it != fieldoffsets.end()) {
      EXPECT_EQ(f.off, it->second) << f.name;
    }
  }
  // The sum is checked against the header's constant and against the literal, so changing the
  // fields and the constant together still fails. The last field, keypad, starts at 1659 and its
  // 10 bytes end at 1669.
  EXPECT_EQ(at, TV_SIZE32);
  EXPECT_EQ(at, 1669);
  // The opposite direction: the loop above passes over names it cannot find in the map, so a
  // listed field that was dropped or renamed in TV_FIELDS is noticed only here.
  for (const auto& [name, off] : fieldoffsets) EXPECT_TRUE(seen.count(name)) << name << " missing";
}

// In the 32-bit model the table starts at byte 795 and has 4-byte slots, so useronerror at 1275
// gives (1275 - 795) / 4 = 120. Not every slot has a name: nothing is listed at 899, between
// hostselectname and hostareabyno.
TEST(TvAbi, EntryIndexesAreOffsetMinus795Over4) {
// A name that is missing from entryoffsets makes at() throw, which fails the test instead of
// comparing with a default of 0.
#define TV_CHECK(name, off) \
  EXPECT_EQ(TV_##name, (entryoffsets.at(#name) - 795) / 4) << #name; \
  EXPECT_EQ(off, entryoffsets.at(#name)) << #name;
  TV_ENTRIES(TV_CHECK)
  EXPECT_EQ(entryoffsets.size(), 187u);
  EXPECT_EQ(TV_hostfind, 0);
  EXPECT_EQ(TV_useronerror, 120);
  EXPECT_EQ(TV_fileerror, 146);
  EXPECT_EQ(TV_hostprogress, 185);
  EXPECT_EQ(TV_stackeval, 215);
  // 216 slots of 4 bytes fill 795 up to 1659, exactly where keypad begins. The last index is
  // therefore 215, that of stackeval.
  EXPECT_EQ(TV_NENTRIES * 4, 864);
}

// Pointers may be wider than 4 bytes in this build, so offsets after them shift and only their
// order is compared. Exact sizes are checked just for the byte fields, whose size does not depend
// on the platform.
TEST(TvAbi, NativeLayoutKeepsOrderAndWidensPointers) {
  EXPECT_EQ(offsetof(THREADCTX, level), 0u);
  EXPECT_LT(offsetof(THREADCTX, curalias), offsetof(THREADCTX, copydefault));
  EXPECT_LT(offsetof(THREADCTX, entry), offsetof(THREADCTX, keypad));
  // The null pointer is never followed, because sizeof does not evaluate its operand.
  EXPECT_EQ(sizeof(((THREADCTX*)nullptr)->entry[0]), sizeof(void*));
  EXPECT_EQ(sizeof(((THREADCTX*)nullptr)->ownertext), 21u);
  EXPECT_EQ(sizeof(((THREADCTX*)nullptr)->copydefault), 32u);
  EXPECT_EQ(sizeof(((THREADCTX*)nullptr)->station), 7u);
  EXPECT_EQ(sizeof(((THREADCTX*)nullptr)->keypad), 10u);
  EXPECT_EQ(sizeof(TVHANDLE), sizeof(void*));
}

TEST(TvAbi, SharedLibraryExportsExactlyThreeNames) {
  std::string cmd = std::string("nm -D --defined-only ") + TV_SO;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    // Each buffer is one byte longer than its width in the sscanf format, which leaves room for
    // the closing zero.
    char addr[64], kind[8], name[400];
    if (std::sscanf(line, "%63s %7s %399s", addr, kind, name) == 3) names.insert(name);
  }
  // popen succeeds even if the shell cannot run nm, so the exit status is what tells a failed
  // command from a library without exports.
  ASSERT_EQ(pclose(p), 0);
  // Comparing whole sets makes an extra export fail just as a missing one does, whatever order nm
  // prints them in.
  EXPECT_EQ(names, (std::set<std::string>{"delthread", "exprun", "newthread"}));
}

TEST(TvAbi, LoadedLibraryRunsAContextWithTheRecordingHost) {
  // RTLD_NOW makes an unresolved function fail here rather than at its first call, and RTLD_LOCAL
  // keeps the library's names out of later symbol lookups.
  void* lib = dlopen(TV_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  TvApi api{reinterpret_cast<TVF_newthread>(dlsym(lib, "newthread")),
            reinterpret_cast<TVF_exprun>(dlsym(lib, "exprun")),
            reinterpret_cast<TVF_delthread>(dlsym(lib, "delthread"))};
  {
    // Level 210 differs from TARVIK_LEVEL, which is what brings message 63. The host holds
    // pointers into the library, so its block must end before dlclose.
    FakeHost h(nullptr, 210, api);
    h.start();
    // Must be an ASSERT, since the next line reads messages[0].
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_EQ(h.messages[0], "63 TARVIK.DLL");
    EXPECT_EQ(h.log.back(), "hostmessage(63,TARVIK.DLL)");
    EXPECT_LT(h.run("#5", 0), 0);
    // Called through the slot in the context's own table; the level is still the caller's 210
    // after the mismatch was reported.
    EXPECT_EQ(TV_CALL(&h.ctx, levelof)(&h.ctx), 210);
  }
  dlclose(lib);
}

}  // namespace
