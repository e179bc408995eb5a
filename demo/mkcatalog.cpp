// kstmkcat: builds a module catalogue (SYSTEM.DBF without its index, which KESTRA builds at its
// first start) and the application's tables from text files, with our own table code.
//
//   kstmkcat -o DIR [-e CDX|MDX|MTX] [-m MESSAGES] [-s SYNTAX] [-t TABLE] [-S SYSMODS] [-d DATE] FILE ...
//
// MESSAGES (Big5 bytes) becomes SYS.MESSAGE in both languages (REMARK1 and REMARK2), SYNTAX
// TAB.INTSYX; without -m and -s the shipped ones (MESSAGE.txt and INTSYX.txt of the system's
// data folder) are added as system modules, unless SYSMODS brings them. A FILE named "KIND.NAME.ext" becomes the module record KIND.NAME: its text (UTF-8,
// stored as Big5) goes into REMARK3 for a program (INT), into REMARK1 for any other kind. A FILE
// ending in ".tbl" becomes the table DIR/<base name>.DBF with its index in the edition (-e,
// default CDX); its lines (UTF-8, "#" starts a comment), cells separated by TAB:
//   FIELD name type width decimals     one per field, in order
//   TAG   name expression [descending [unique]]
//   ROW   value ...                    one per record, values in field order (an empty cell:
//                                      the field's empty value)
// A FILE named "KIND.NAME.fld" sets fields of that module record instead, one line a field:
//   name value                          the value up to the line's end (TABs kept); the lines of
//                                       a field named again are joined with CR LF
// A FILE named "TAB.NAME.tab" is a browse module: its lines (UTF-8, "#" a comment), cells
// separated by TAB:
//   SET   field value                  a field of the module record (SIGN2, NAME, NO1, REMARK1 ...);
//                                      the lines of a field set again are joined with CR LF
//   ITEM  cell ...                     one column's item row, into REMARK3 (compiled at start)
//   EN    SET ... / ITEM ...           the module's English form (language 2), the record
//                                      "KIND.NAME@2": its SET lines replace the field's, its
//                                      ITEM rows (when any) the item rows
// -t names the catalogue's table file (default SYSTEM.DBF; an update is shipped as "$UPDATE.DBF");
// -d stamps the module records of the files after it with that DATE (YYYYMMDD) instead of today's.
// Every module file of the folder SYSMODS (the system's own modules; default: share/kestra/sysmod
// beside an installed kstmkcat, else the source tree's data/sysmod) whose module the files did
// not bring is added too, stamped with the system-module date; each ".tbl" there (the empty
// error help SYSERR) becomes its table in DIR unless DIR has that table.
// Exit code 0, or 2 with a message on stderr naming the file (its line, the module) that stopped
// the build. A file with a NUL byte, or a UTF-8 file with bytes that are not UTF-8 or a
// character Big5 lacks, is refused; a table's name is 1 to 8 letters, digits or "_".
// Everything is made in a folder inside DIR and moved into DIR only when the whole build
// succeeded: a build that fails leaves DIR as it was.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "console/sysinit.h"
#include "langcore/numtext.h"
#include "catalog/catalogue.h"
#include "catalog/modload.h"
#include "lang/editioninstall.h"
#include "lang/errors.h"
#include "lang/memvar.h"
#include "lang/sysvar.h"
#include "core/report.h"
#include "platform/big5check.h"
#include "platform/big5conv.h"
#include "platform/pfile.h"
#include "platform/pui.h"
#include "table/arealist.h"
#include "table/cur.h"
#include "table/dbfcreate.h"
#include "table/dbflock.h"
#include "table/indexbind.h"
#include "table/workarea.h"

namespace fs = std::filesystem;

namespace {

int fail(const std::string& text) {
  std::fprintf(stderr, "kstmkcat: %s\n", text.c_str());
  return 2;
}

// The message the table or catalogue layer reported last, for a failure's line.
std::string lastmessage() {
  const REPORTLOG& r = reportlog();
  if (!r.num) return "";
  return " (message " + std::to_string(r.num) + (r.text.empty() ? "" : ": " + big5toutf8(r.text)) + ")";
}

// A module record that could not be written: the file and the module named.
int notwritten(const std::string& file, const std::string& key) {
  return fail(file + ": module " + key + " not written" + lastmessage());
}

// A source file's text into out: Big5 bytes as they are, or (utf8) UTF-8 text as Big5. A NUL
// byte, and in UTF-8 text bytes that are not UTF-8 or a character Big5 lacks, are refused
// naming the file and line.
int readsource(const std::string& file, bool utf8, std::string& out) {
  std::string text;
  if (!pfreadwhole(file, text)) return fail("cannot read " + file);
  reportlogreset();   // a failure with this file names its own message
  out.clear();
  int line = 1;
  for (size_t at = 0; at < text.size(); line++) {
    size_t nl = text.find('\n', at);
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    std::string_view piece(text.data() + at, end - at);
    std::string where = file + ":" + std::to_string(line) + ": ";
    if (piece.find('\0') != std::string_view::npos) return fail(where + "a NUL byte");
    std::string big5;
    if (utf8 && !big5encode(piece, big5)) return fail(where + "bytes that are not UTF-8 or a character Big5 lacks");
    out += utf8 ? big5 : std::string(piece);
    at = end;
  }
  return 0;
}

// A table's name is a file name: 1 to 8 letters, digits or "_".
bool tablename(const std::string& name) {
  return !name.empty() && name.size() <= 8 &&
         std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// The folder inside DIR that the build is made in, moved into DIR only whole; removed at any
// exit, so that a build that fails leaves DIR as it was.
std::string g_scratch;
void removescratch() {
  std::error_code ec;
  if (!g_scratch.empty()) fs::remove_all(g_scratch, ec);
  g_scratch.clear();
}

// A value into a field of the current record as REPLACE writes it: a number right-aligned with
// the field's decimals (a blank text leaves it blank), any other type as text. Answers 0, or
// the table layer's message number.
int putvalue(const std::string& field, char type, const std::string& text) {
  if (type != 'N' || text.find_first_not_of(' ') == std::string::npos) curreplace(field.c_str(), text.c_str());
  else curreplacenum(field.c_str(), numread(text.c_str(), text.size()));
  return lasterror;
}

std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> out;
  size_t p = 0;
  for (;;) {
    size_t e = line.find('\t', p);
    out.push_back(line.substr(p, e == std::string::npos ? std::string::npos : e - p));
    if (e == std::string::npos) return out;
    p = e + 1;
  }
}

int maketable(const std::string& dir, const std::string& file) {
  std::string name = fs::path(file).stem().string();
  if (!tablename(name)) return fail(file + ": a table's name is 1 to 8 letters, digits or _");
  std::string text;
  if (int r = readsource(file, true, text)) return r;
  std::string structure, tags;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> fields;
  std::vector<char> types;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> c = cells(line);
    if (c[0] == "FIELD" && c.size() >= 5) {
      if (!structure.empty()) structure += '\n';
      structure += c[1] + '\t' + c[2] + '\t' + c[3] + '\t' + c[4];
      fields.push_back(c[1]);
      types.push_back(char(std::toupper(static_cast<unsigned char>(c[2].empty() ? ' ' : c[2][0]))));
    } else if (c[0] == "TAG" && c.size() >= 3) {
      tags += c[1] + '\t' + c[2] + '\t' + (c.size() > 3 ? c[3] : "0") + '\t' +
              (c.size() > 4 ? c[4] : "0") + '\n';
    } else if (c[0] == "ROW") {
      rows.emplace_back(c.begin() + 1, c.end());
    } else {
      return fail(file + ": a line that is no FIELD, TAG or ROW: " + big5toutf8(line));
    }
  }
  std::string path = dir + "/" + name + ".DBF";
  if (dbfcreatetext(path.c_str(), structure.c_str())) return fail(file + ": cannot create the table " + name + lastmessage());
  selectno(1);
  exclset(1);
  if (curuse(path.c_str())) return fail(file + ": cannot open the table " + name);
  for (const auto& r : rows) {
    curappend();
    for (size_t i = 0; i < r.size() && i < fields.size(); i++)   // an empty cell: the new record's empty value
      if (!r[i].empty() && putvalue(fields[i], types[i], r[i]))
        return fail(file + ": " + fields[i] + " does not take " + big5toutf8(r[i]) + lastmessage());
  }
  if (!tags.empty() && curindexbuild(arealist.cur, tags.c_str(), BUILDPROD))
    return fail(file + ": cannot index the table " + name + lastmessage());
  curclose();
  return 0;
}

// The field settings of a ".fld" file into the module record key (created when missing).
int setfields(const std::string& key, const std::string& file) {
  std::string text;
  if (int r = readsource(file, true, text)) return r;
  std::vector<std::pair<std::string, std::string>> values;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    size_t tab = line.find('\t');
    std::string name = line.substr(0, tab), value = tab == std::string::npos ? "" : line.substr(tab + 1);
    auto at = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
    if (at == values.end()) values.emplace_back(name, value);
    else at->second += "\r\n" + value;
  }
  if (modulewrite(key.c_str(), nullptr, nullptr, nullptr)) return notwritten(file, key);
  for (const auto& [name, value] : values) {
    std::string padded = key;
    padded.resize(MODNAMEW + 4);
    MODSTATE st = modload(padded.data() + 4, key.substr(0, 3).c_str(), MODMISS_QUIET);
    char type = st.status ? 'U' : fieldtypeof(name.c_str());
    int bad = type != 'M' && type != 'U' ? putvalue(name, type, value) : 0;
    modrestore(st);
    if (type == 'U') return fail(file + ": no field " + name);
    if (bad) return fail(file + ": " + name + " does not take " + big5toutf8(value) + lastmessage());
    if (type == 'M' && modulewrite(key.c_str(), name.c_str(), value.c_str(), nullptr)) return notwritten(file, key);
  }
  return 0;
}

// "KIND.NAME" (upper case) of a file named "KIND.NAME.ext"; empty for any other name.
std::string modulekey(const std::string& base) {
  size_t dot1 = base.find('.'), dot2 = base.rfind('.');
  if (dot1 != 3 || dot2 == dot1 || dot2 + 1 == base.size()) return "";
  std::string key = base.substr(0, dot2);
  for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

// Whether the catalogue holds the module KIND.NAME.
bool modulehas(std::string key) {
  key.resize(MODNAMEW + 4);
  MODSTATE s = modload(key.data() + 4, key.substr(0, 3).c_str(), MODMISS_QUIET);
  bool has = s.status == 0;
  modrestore(s);
  return has;
}

// A browse or screen module's record: item rows into REMARK3, the settings into their fields.
int writebrowse(const std::string& file, const std::string& key, const std::string& rows,
                const std::vector<std::pair<std::string, std::string>>& sets) {
  if (modulewrite(key.c_str(), "REMARK3", rows.c_str(), nullptr)) return notwritten(file, key);
  std::string padded = key;
  padded.resize(MODNAMEW + 4);
  MODSTATE s = modload(padded.data() + 4, padded.substr(0, 3).c_str(), MODMISS_QUIET);
  std::vector<std::pair<std::string, std::string>> memos;
  if (!s.status) {
    currlock(LOCKWAIT);
    for (const auto& [field, value] : sets) {
      char type = fieldtypeof(field.c_str());
      if (type == 'M') memos.emplace_back(field, value);
      else putvalue(field, type, value);
    }
    curunlock();
  }
  modrestore(s);
  if (s.status) return fail(file + ": " + key + " not written");
  for (const auto& [field, value] : memos)
    if (modulewrite(key.c_str(), field.c_str(), value.c_str(), nullptr)) return notwritten(file, key);
  return 0;
}

// Adds a line's value to a field's lines (a field set again is joined with CR LF).
void setline(std::vector<std::pair<std::string, std::string>>& sets, const std::string& field,
             const std::string& value) {
  auto at = std::find_if(sets.begin(), sets.end(), [&](const auto& s) { return s.first == field; });
  if (at == sets.end()) sets.emplace_back(field, value);
  else at->second += "\r\n" + value;
}

}  // namespace

// A browse module from its ".tab" file: item rows into REMARK3, SET lines into their fields.
// EN lines give the module's English form (language 2), the record KEY@2: "EN SET field value"
// replaces the field's SET lines there, "EN ITEM ..." rows replace the item rows.
int makebrowse(const std::string& file, std::string key) {
  std::string text;
  if (int r = readsource(file, true, text)) return r;
  for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
  std::string rows, enrows;
  std::vector<std::pair<std::string, std::string>> sets, ensets;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    bool en = line.compare(0, 3, "EN\t") == 0;
    if (en) line.erase(0, 3);
    size_t tab = line.find('\t');
    std::string word = line.substr(0, tab), rest = tab == std::string::npos ? "" : line.substr(tab + 1);
    if (word == "ITEM") {
      (en ? enrows : rows) += rest + "\n";
    } else if (word == "SET") {
      size_t t2 = rest.find('\t');
      if (t2 == std::string::npos) return fail(file + ": SET without a value");
      setline(en ? ensets : sets, rest.substr(0, t2), rest.substr(t2 + 1));
    } else {
      return fail(file + ": unknown line " + word);
    }
  }
  if (int r = writebrowse(file, key, rows, sets)) return r;
  if (enrows.empty() && ensets.empty()) return 0;
  // an English menu is the same menu: rows, levels, keys and actions; only prompts and help differ
  auto menu = [](const std::vector<std::pair<std::string, std::string>>& of) {
    std::vector<std::vector<std::string>> out;
    for (const auto& [field, value] : of) {
      if (field != "REMARK2") continue;
      std::istringstream rowsin(value);
      for (std::string row; std::getline(rowsin, row);) {
        if (!row.empty() && row.back() == '\r') row.pop_back();
        std::vector<std::string> c = cells(row);
        if (c.size() > 2) c[1] = c[2] = "";
        out.push_back(c);
      }
    }
    return out;
  };
  if (std::any_of(ensets.begin(), ensets.end(), [](const auto& e) { return e.first == "REMARK2"; }) &&
      menu(ensets) != menu(sets))
    return fail(file + ": the English menu differs from the menu in more than its texts");
  if (key.size() + 2 > size_t(MODNAMEW + 4)) return fail(file + ": name too long for an English form");
  for (const auto& [field, value] : sets)
    if (std::none_of(ensets.begin(), ensets.end(), [&](const auto& e) { return e.first == field; }))
      ensets.emplace_back(field, value);
  return writebrowse(file, key + "@2", enrows.empty() ? rows : enrows, ensets);
}

// One module file (or ".tbl" table) into the catalogue; a DATE stamp when given.
int addfile(const std::string& dir, const std::string& f, const std::string& stamp) {
  std::string base = fs::path(f).filename().string();
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".tbl") == 0) return maketable(dir, f);
  std::string key = modulekey(base);
  if (key.empty()) return fail(f + ": not named KIND.NAME.ext");
  int r = 0;
  if (base.compare(base.size() - 4, 4, ".tab") == 0) {
    r = makebrowse(f, key);
  } else {
    if (base.compare(base.size() - 4, 4, ".fld") == 0) {
      r = setfields(key, f);
    } else {
      std::string text;
      if (int bad = readsource(f, true, text)) return bad;
      const char* fieldname = key.compare(0, 4, "INT.") == 0 ? "REMARK3" : "REMARK1";
      if (modulewrite(key.c_str(), fieldname, text.c_str(), nullptr)) r = notwritten(f, key);
    }
  }
  if (r || stamp.empty()) return r;
  key.resize(MODNAMEW + 4);
  MODSTATE s = modload(key.data() + 4, key.substr(0, 3).c_str(), MODMISS_QUIET);
  if (!s.status) curreplace("DATE", stamp.c_str());
  modrestore(s);
  return 0;
}

// The system's own modules (one file each in dir) that the catalogue does not bring, stamped
// with the system-module date and marked as the system's (SWT5 "2"): the generator's lists,
// its idle-module report and SYSZAP see only the application's modules (SWT5 "0"). Tables are
// made in out unless it or the folder they go to (final) has them.
int addsysmodules(const std::string& out, const std::string& final, const std::string& dir) {
  std::error_code ec;
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file() && !modulekey(e.path().filename().string()).empty()) found.push_back(e.path().string());
  std::sort(found.begin(), found.end());
  std::vector<std::string> take;
  for (const std::string& f : found)   // judged before any of them is added
    if (!modulehas(modulekey(fs::path(f).filename().string()))) take.push_back(f);
  // the system's tables (the error help SYSERR) that the folder has none of yet
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    fs::path p = e.path();
    if (!e.is_regular_file() || p.extension() != ".tbl") continue;
    std::string table = p.stem().string() + ".DBF";
    if (fs::exists(fs::path(out) / table, ec) || fs::exists(fs::path(final) / table, ec)) continue;
    if (int r = maketable(out, p.string())) return r;
  }
  std::string modswt = sysvar.modswt;
  std::snprintf(sysvar.modswt, sizeof sysvar.modswt, "2");
  int r = 0;
  for (const std::string& f : take)
    if ((r = addfile(out, f, SYSMODDATE)) != 0) break;
  std::snprintf(sysvar.modswt, sizeof sysvar.modswt, "%s", modswt.c_str());
  return r;
}

// Where the system's data files are (the syntax table, the message texts, sysmod/ with the
// system's module sources): beside an installed program, else the source tree's.
std::string datadir(const char* argv0) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) exe = fs::absolute(argv0, ec);
  fs::path installed = exe.parent_path().parent_path() / "share" / "kestra";
  if (fs::is_directory(installed / "sysmod", ec)) return installed.string();
  return KST_DATADIR;
}

// A shipped text into a system module the catalogue lacks after all the files (the message
// texts in both languages, the syntax table), stamped and marked as the system's.
int addsystext(const std::string& key, const std::vector<const char*>& fields, const std::string& file) {
  if (modulehas(key)) return 0;
  std::string text;
  if (int bad = readsource(file, false, text)) return bad;
  std::string modswt = sysvar.modswt;
  std::snprintf(sysvar.modswt, sizeof sysvar.modswt, "2");
  int r = 0;
  for (const char* f : fields)
    if (!r && modulewrite(key.c_str(), f, text.c_str(), nullptr)) r = notwritten(file, key);
  std::snprintf(sysvar.modswt, sizeof sysvar.modswt, "%s", modswt.c_str());
  std::string padded = key;
  padded.resize(MODNAMEW + 4);
  MODSTATE s = modload(padded.data() + 4, padded.substr(0, 3).c_str(), MODMISS_QUIET);
  if (!s.status) curreplace("DATE", SYSMODDATE);
  modrestore(s);
  return r;
}

// The message module's English texts (REMARK2) where it brings none: the shipped sysmod holds
// the Chinese ones, MESSAGE.txt is the one home of the English.
int englishmessages(const std::string& file) {
  std::string padded = "SYS.MESSAGE";
  padded.resize(MODNAMEW + 4);
  MODSTATE s = modload(padded.data() + 4, "SYS", MODMISS_QUIET);
  bool empty = s.status == 0 && fieldbytes("REMARK2").find_first_not_of(" \r\n") == std::string::npos;
  modrestore(s);
  if (!empty) return 0;
  std::string text;
  if (int bad = readsource(file, false, text)) return bad;
  return modulewrite("SYS.MESSAGE", "REMARK2", text.c_str(), nullptr) ? notwritten(file, "SYS.MESSAGE") : 0;
}

// Makes the catalogue (and the files' tables) in the folder out; final is the folder they go to.
int build(const std::string& out, const std::string& final, const std::string& table,
          const std::string& messagefile, const std::string& syntaxfile,
          const std::vector<std::pair<std::string, std::string>>& files, const std::string& sysmods,
          const std::string& data) {
  std::string catalogue = out + "/" + table;
  if (cataloguecreate(catalogue.c_str()) || catalogueopen(catalogue.c_str()))
    return fail("cannot create " + final + "/" + table + lastmessage());
  std::string text;
  if (!messagefile.empty()) {
    if (int r = readsource(messagefile, false, text)) return r;
    if (modulewrite("SYS.MESSAGE", "REMARK1", text.c_str(), nullptr) ||
        modulewrite("SYS.MESSAGE", "REMARK2", text.c_str(), nullptr))
      return notwritten(messagefile, "SYS.MESSAGE");
  }
  if (!syntaxfile.empty()) {
    if (int r = readsource(syntaxfile, false, text)) return r;
    if (modulewrite("TAB.INTSYX", "REMARK1", text.c_str(), nullptr)) return notwritten(syntaxfile, "TAB.INTSYX");
  }
  for (const auto& [f, stamp] : files)
    if (int r = addfile(out, f, stamp)) return r;
  if (!sysmods.empty()) {
    if (!fs::is_directory(sysmods)) return fail("no folder " + sysmods);
    if (int r = addsysmodules(out, final, sysmods)) return r;
  }
  if (messagefile.empty()) {
    if (int r = addsystext("SYS.MESSAGE", {"REMARK1", "REMARK2"}, data + "/MESSAGE.txt")) return r;
    if (int r = englishmessages(data + "/MESSAGE.txt")) return r;
  }
  if (syntaxfile.empty())
    if (int r = addsystext("TAB.INTSYX", {"REMARK1"}, data + "/INTSYX.txt")) return r;
  return 0;
}

// Moves what was made in out into dir: the tables, then the catalogue, whose old index files
// of every edition go first (KESTRA indexes a catalogue at its first start) and whose table
// comes last, after its memo file.
int install(const std::string& out, const std::string& dir, const std::string& table) {
  std::error_code ec;
  std::string stem = fs::path(table).stem().string();
  std::vector<fs::path> tables, catalogue;
  for (const auto& e : fs::directory_iterator(out, ec))
    (e.path().stem().string() == stem ? catalogue : tables).push_back(e.path());
  std::stable_partition(catalogue.begin(), catalogue.end(),
                        [&](const fs::path& p) { return p.filename() != table; });
  for (const char* ext : {".DBX", ".CDX", ".MDX", ".MTX"}) fs::remove(fs::path(dir) / (stem + ext), ec);
  for (const auto* list : {&tables, &catalogue})
    for (const fs::path& p : *list) {
      fs::rename(p, fs::path(dir) / p.filename(), ec);
      if (ec) return fail("cannot move " + p.filename().string() + " into " + dir + ": " + ec.message());
    }
  return 0;
}

int main(int argc, char** argv) {
  std::string dir, edition = "CDX", messagefile, syntaxfile, table = "SYSTEM.DBF", date;
  std::string data = datadir(argv[0]), sysmods = data + "/sysmod";
  std::vector<std::pair<std::string, std::string>> files;   // with the DATE in force
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) dir = argv[++i];
    else if (a == "-e" && i + 1 < argc) edition = argv[++i];
    else if (a == "-m" && i + 1 < argc) messagefile = argv[++i];
    else if (a == "-s" && i + 1 < argc) syntaxfile = argv[++i];
    else if (a == "-t" && i + 1 < argc) table = argv[++i];
    else if (a == "-d" && i + 1 < argc) date = argv[++i];
    else if (a == "-S" && i + 1 < argc) sysmods = argv[++i];
    else if (!a.empty() && a[0] == '-')
      return fail("usage: kstmkcat -o DIR [-e CDX|MDX|MTX] [-m MESSAGES] [-s SYNTAX] [-t TABLE] [-S SYSMODS] [-d DATE] FILE ...");
    else files.emplace_back(a, date);
  }
  if (dir.empty()) return fail("no output directory (-o)");

  PFUI ui;   // nothing here asks a person
  ui.getkey = [] { return 27; };
  ui.keywaiting = [] { return false; };
  ui.alert = [](const char* text) { std::fprintf(stderr, "%s\n", text); };
  ui.ask = [](const char*, int) { return 0; };
  ui.beep = [] {};
  pfuiinstall(ui);
  errorinit();
  errorstate.reporting = false;   // a message stops the build: the failure's line names it
  modloadinstall();
  if (editioninstall(edition.c_str()) != 0) return fail("no edition " + edition);

  std::error_code ec;
  bool existed = fs::is_directory(dir, ec);
  fs::create_directories(dir, ec);
  std::string scratch = (fs::path(dir) / ".kstmkcat-XXXXXX").string();
  if (!mkdtemp(scratch.data())) return fail("cannot write into " + dir);
  g_scratch = scratch;
  std::atexit(removescratch);   // also when an error ends the program
  int r = build(scratch, dir, table, messagefile, syntaxfile, files, sysmods, data);
  arealistfree();
  if (r == 0) r = install(scratch, dir, table);
  removescratch();
  if (r != 0 && !existed) fs::remove(dir, ec);   // only when nothing else is there
  return r;
}
