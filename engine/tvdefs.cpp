// The keyword table, the statement tokenizer and the definition file ([DEFINE], [DLL FUNCTION],
// [COMMAND SYNTAX]) that the first context of the process reads and all contexts share.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/tvdb.h"
#include "engine/tvint.h"
#include "langcore/stmtwords.h"

namespace tv {

// ---------------------------------------------------------------- keyword table

static Handler handlerfor(const char* n) {
  struct H {
    const char* name;
    Handler h;
  };
  static const H table[] = {
      {"INTSAY", h_intsay},   {"USERFUN", h_userfun},   {"INTGO", h_intgo},
      {"INTGOIF", h_intgoif}, {"INTCASE", h_intcase},   {"RETURN", h_return},
      {"USERDLL", h_userdll}, {"USERMETHOD", h_usermethod}, {"INTTRY", h_inttry},
      {"RAISEERR", h_raiseerr}, {"IF", h_if},           {"IIF", h_if},
      {"CASE", h_case},       {"VOID", h_void},         {"&", h_macro},
      {"PCOUNT", h_pcount},   {"PUBLIC", h_public},     {"WHOAMI", h_whoami},
      {"GETIPADDR", h_getipaddr}, {"SETLEVEL", h_setlevel}, {"TRANSFORM", h_transform},
      {"STR", h_str},         {"AREAD", h_aread},       {"ASET", h_aset},
      {"ARRAY", h_array},     {"ABS", h_abs},           {"INT", h_int},
      {"INTA", h_inta},       {"MOD", h_mod},           {"DIVI", h_divi},
      {"POW", h_pow},         {"SQRT", h_sqrt},         {"EXP", h_exp},
      {"LOG", h_log},         {"ROUND", h_round},       {"ROUNDA", h_rounda},
      {"ROUNDD", h_roundd},   {"MAX", h_max},           {"MIN", h_min},
      {"RANDOM", h_random},
      {"DATE", h_date}, {"SERVERDATE", h_serverdate}, {"SERVERTIME", h_servertime}, {"TIME", h_time}, {"SECONDS", h_seconds}, {"CTOD", h_ctod}, {"CTOD2", h_ctod2}, {"DTOC", h_dtoc}, {"DTOC2", h_dtoc2}, {"DTOS", h_dtos}, {"STOD", h_stod}, {"YEAR", h_year}, {"MONTH", h_month}, {"DAY", h_day}, {"DOW", h_dow}, {"CDOW", h_cdow}, {"CMONTH", h_cmonth}, {"FIRSTDAY", h_firstday}, {"LASTDAY", h_lastday}, {"DTON", h_dton}, {"NTOD", h_ntod},
      {"CHINNUM", h_chinnum}, {"SAYTOTAL", h_saytotal}, {"HEXTODEC", h_hextodec}, {"DECTOHEX", h_dectohex}, {"SIN", h_sin}, {"COS", h_cos}, {"TAN", h_tan}, {"ASIN", h_asin}, {"ACOS", h_acos}, {"ATAN", h_atan}, {"FILESIZE", h_filesize}, {"ALIASPATH", h_aliaspath},
      // text and arrays
      {"ALLTRIM", h_alltrim}, {"LTRIM", h_ltrim}, {"TRIM", h_trim}, {"UPPER", h_upper}, {"LOWER", h_lower},
      {"DESCEND", h_descend}, {"ASC", h_asc}, {"CHR", h_chr}, {"AT", h_at}, {"RAT", h_rat}, {"LEN", h_len},
      {"CSUBSTR", h_csubstr}, {"SUBSTR", h_substr}, {"RIGHT", h_right}, {"STRMID", h_strmid},
      {"STUFF", h_stuff}, {"STRREPL", h_strrepl}, {"STRTRAN", h_strrepl}, {"STRCOUNT", h_strcount},
      {"GETREPL", h_getrepl}, {"SPACE", h_space}, {"REPLICATE", h_replicate}, {"CREPL", h_replicate},
      {"STRZERO", h_strzero}, {"VAL", h_val}, {"REFORM", h_reform}, {"MLQTY", h_mlqty},
      {"GETENV", h_getenv}, {"TYPE", h_type}, {"EMPTY", h_empty},
      {"AINS", h_ains}, {"ADEL", h_adel}, {"AFILL", h_afill}, {"MTOA", h_mtoa}, {"ATOM", h_atom},
      // files, directories, memory, counters and libraries
      {"FILE", h_file}, {"FOPEN", h_fopen}, {"FCLOSE", h_fclose}, {"FSEEK", h_fseek}, {"FTELL", h_ftell},
      {"FREAD", h_fread}, {"FWRITE", h_fwrite}, {"MEMOREAD", h_memoread}, {"MEMOWRITE", h_memowrite},
      {"MEMOAPPE", h_memoappe}, {"DELFILE", h_delfile}, {"MAKEDIR", h_makedir}, {"GETDIR", h_getdir},
      {"DISKSPACE", h_diskspace}, {"ISREADY", h_isready}, {"COPYFILE", h_copyfile}, {"PEEK", h_peek},
      {"POKE", h_poke}, {"MEMCPY", h_memcpy}, {"AUTOID", h_autoid}, {"GETSTRU", h_getstru},
      {"LOAD", h_load}, {"RELEASE", h_release}, {"CALL", h_call},
      // host hand-offs and system
      {"MESSAGE", h_message}, {"WARNING", h_warning}, {"WAIT", h_wait}, {"MESSAGE2", h_message2},
      {"SURE", h_sure}, {"INKEY", h_inkey}, {"WCURSOR", h_wcursor}, {"TONE", h_tone}, {"QUIT", h_quit},
      {"CALCULATOR", h_calculator}, {"CALENDAR", h_calendar}, {"CLOCK", h_clock}, {"WATCH", h_watch},
      {"USERINFO", h_userinfo}, {"PHRASE", h_phrase}, {"PACKSWIN", h_packswin}, {"LOCKTIME", h_locktime},
      {"STRTOCOLOR", h_strtocolor}, {"STRTOKEY", h_strtokey}, {"GETPRINT", h_getprint},
      {"QMHANDLE", h_qmhandle}, {"QMSCOPY", h_qmscopy}, {"QMSLIST", h_qmslist}, {"WHLP", h_whlp},
      {"RUN", h_run}, {"WRUN", h_run}, {"OS", h_os}, {"MEMORY", h_memory}, {"STATION", h_station},
      {"NEWFORM", h_newform}, {"NEWREP", h_newrep}, {"NEWOBJ", h_newobj}, {"GETOBJ", h_getobj},
      {"GETDICT", h_getdict}, {"DELFORM", h_delform}, {"DELREP", h_delform}, {"DELOBJ", h_delobj},
      {"ACTIVE", h_active}, {"SETEVENT", h_setevent}, {"GETEVENT", h_getevent}, {"INCLUDE", h_include},
      {"EXCLUDE", h_exclude}, {"ISMEMBER", h_ismember}, {"UNION", h_union}, {"DIFFERENCE", h_difference},
      {"INTERSECT", h_intersect}, {"ADDALIAS", h_addalias}, {"DELALIAS", h_delalias},
      {"UPDALIAS", h_updalias}, {"SAVESTRU", h_savestru}, {"RESTSTRU", h_reststru},
  };
  for (const H& h : table)
    if (!std::strcmp(h.name, n)) return h.h;
  // These names get a null handler on purpose. A row without a handler never gets the form RUNCALL
  // in stmtform, so such a statement stays with RUNGENERAL or the form chosen for its row number.
  static const char* const own[] = {"ERROR", "OPERATE", "NONE", "ASSIGN", "USERMACRO"};
  for (const char* o : own)
    if (!std::strcmp(o, n)) return nullptr;
  // Names not in the table above are looked up among the database built-ins. The fallback is a
  // real handler, not null, so a keyword nobody implements is still decoded as a call and ends in
  // builtinmissing.
  if (Handler h = dbhandlerfor(n)) return h;
  return builtinmissing;
}

// The number i is dropped: a keyword's row number is its position in the array, so the order of
// the lines in keywords.def must not change. Code such as stmtform tests fixed row numbers.
#define KW(i, n, a, r) {n, handlerfor(n), a, r},
const Keyword keywords[] = {
#include "engine/keywords.def"
    {"", nullptr, 0, ' '},
};
#undef KW
// The closing row is left out of the count; its blank result is what ends the search in
// keywordfind.
const int keywordcount = int(sizeof keywords / sizeof keywords[0]) - 1;

// Finds a keyword by its full name or by an abbreviation of at least four letters, and returns its
// row number. The first fitting row wins, so table order decides between names that share the
// given start. The result 0 means not found.
int keywordfind(const char* name) {
  if (!name || !*name) return 0;
  char key[11];
  size_t len = strnlen(name, 10);
  std::memset(key, ' ', 10);
  std::memcpy(key, name, len);
  key[10] = 0;
  // At least four bytes are compared, padding included, so short names must match whole: "STR" is
  // compared as "STR " and does not hit STRZERO, while "SUBS" does hit SUBSTR. Bytes past the
  // tenth are ignored.
  size_t n = len < 4 ? 4 : len;
  for (int i = 0; keywords[i].result != ' '; i++) {
    char row[12];
    // The blank-filled row holds 11 bytes of name, so a name in keywords.def must not be longer
    // than that.
    std::memset(row, ' ', 11);
    size_t rl = std::strlen(keywords[i].name);
    std::memcpy(row, keywords[i].name, rl);
    row[11] = 0;
    if (!std::memcmp(row, key, n)) return i;
  }
  return 0;
}

// ---------------------------------------------------------------- tokenizer

bool stmtsplit(THREADCTX*, const std::string& line, std::vector<std::string>& words) {
  return stmtwords(line, words, synengine);
}

// ---------------------------------------------------------------- definition data

static Defs g_defs;
// Held through the whole of loaddefs and defsreset, so a second context that starts during the
// first read waits until the lists are complete.
static std::mutex g_defsmutex;
static bool g_defsread = false;

// The reference stays good for the life of the process, but the lists behind it do not: defsreset
// frees them, so a list pointer taken earlier must not be used after it.
const Defs& defs() { return g_defs; }

// The fresh Defs also drops the freed pointers and the collected names, so a later call does not
// free the same lists again.
static void freedefs() {
  arrayfree(g_defs.define);
  arrayfree(g_defs.dll);
  arrayfree(g_defs.syntax);
  g_defs = Defs{};
}

namespace {
// Frees the lists at process exit. It is declared after g_defs and so destroyed before it, while
// the pointers can still be read.
struct DefsOwner {
  ~DefsOwner() { freedefs(); }
} g_defsowner;
}  // namespace

// Clearing the flag along with the lists lets the next loaddefs read a definition file again.
void defsreset() {
  std::lock_guard<std::mutex> lock(g_defsmutex);
  freedefs();
  g_defsread = false;
}

// Makes one row per line and one cell per word. An empty line still gives a row, so row numbers
// follow line numbers; a section's heading is row 0 when the text starts with it.
static Array* syntaxsplit(THREADCTX* ctx, const std::string& text) {
  Array* rows = arraynew();
  long k = 0;
  size_t p = 0;
  while (p <= text.size()) {
    size_t e = text.find_first_of("\r\n", p);
    std::string line = text.substr(p, e == std::string::npos ? std::string::npos : e - p);
    std::vector<std::string> words;
    stmtsplit(ctx, line, words);
    Array* row = arraynew();
    for (size_t w = 0; w < words.size(); w++) arraysetstr(ctx, row, long(w), words[w].c_str());
    arrayadopt(ctx, rows, k, row);
    k++;
    if (e == std::string::npos) break;
    p = e + 1;
    // A "\r\n" pair counts as one line break. A break at the very end of the text adds no empty
    // row.
    if (text[e] == '\r' && p < text.size() && text[p] == '\n') p++;
    if (p >= text.size()) break;
  }
  return rows;
}

void fileerrorreport(THREADCTX* ctx, const char* name, int err) {
  int code = err == ENOENT ? TVM_FILENOTFOUND
           : (err == EMFILE || err == ENFILE) ? TVM_TOOMANYFILES
           : (err == EACCES || err == EPERM) ? TVM_FILEDENIED
           : err == EINVAL ? TVM_BADFILENAME : TVM_FILEERROR;
  report(ctx, code, name ? name : "");
}

// Sections are cut off from the end of the text, so they must stand in the order [DEFINE], [DLL
// FUNCTION], [COMMAND SYNTAX]; a heading out of order stays inside the section before it. All
// three lists are made first, so they exist even for an empty text.
static void parsedefs(THREADCTX* ctx, std::string text) {
  freedefs();
  g_defs.define = arraynew();
  g_defs.dll = arraynew();
  g_defs.syntax = arraynew();
  if (text.empty()) return;
  std::string syn, dll;
  size_t h = text.find("[COMMAND SYNTAX]");
  if (h != std::string::npos) {
    syn = text.substr(h);
    // Also drops the byte before the heading, normally the "\n" of the previous line. A "\r" left
    // there ends the last line and adds no row. The test on h keeps a heading at position 0 from
    // wrapping around.
    text.resize(h ? h - 1 : 0);
  }
  h = text.find("[DLL FUNCTION]");
  if (h != std::string::npos) {
    dll = text.substr(h);
    text.resize(h ? h - 1 : 0);
  }
  std::string def = text.find("[DEFINE]") != std::string::npos ? text : std::string();
  if (!def.empty()) {
    arrayfree(g_defs.define);
    g_defs.define = syntaxsplit(ctx, def);
  }
  if (!dll.empty()) {
    arrayfree(g_defs.dll);
    g_defs.dll = syntaxsplit(ctx, dll);
  }
  if (!syn.empty()) {
    arrayfree(g_defs.syntax);
    g_defs.syntax = syntaxsplit(ctx, syn);
  }
  // Row 0 is the heading and is skipped. Each name is padded or cut to 12 bytes and followed by a
  // comma, so the entry of row k starts at byte (k - 1) * 13.
  for (long k = 1; k < arraycount(g_defs.define); k++) {
    std::string w = arraytext(arraynest(g_defs.define, k), 0);
    w.resize(12, ' ');
    g_defs.definenames += w + ",";
  }
}

void loaddefs(THREADCTX* ctx, const char* path) {
  std::lock_guard<std::mutex> lock(g_defsmutex);
  if (g_defsread) return;
  // Set before the reading, so a file that fails is reported once and not tried again by later
  // contexts; they share the empty lists until defsreset.
  g_defsread = true;
  if (!path) {
    parsedefs(ctx, "");
    return;
  }
  std::string text;
  // An argument of 256 bytes or more is not opened as a file but taken as the definition text
  // itself.
  if (std::strlen(path) < 256) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
      // errno is saved first because the calls inside parsedefs may change it before the report is
      // made.
      int err = errno;
      parsedefs(ctx, "");
      fileerrorreport(ctx, path, err);
      return;
    }
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
      text.append(buf, got);
      // Reading stops once the limit is reached, and the text is then refused whole, not cut:
      // 65530 bytes pass, 65531 do not.
      if (text.size() >= 65531) break;
    }
    std::fclose(f);
    if (text.size() >= 65531) {
      parsedefs(ctx, "");
      report(ctx, TVM_TOOLONG, path);
      return;
    }
    // The text ends at the first Ctrl-Z, the old DOS end-of-file mark; whatever follows it is
    // dropped.
    size_t eof = text.find('\x1A');
    if (eof != std::string::npos) text.resize(eof);
  } else {
    text = path;
  }
  parsedefs(ctx, text);
}

}  // namespace tv
