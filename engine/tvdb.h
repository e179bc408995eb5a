// The database command bridge: the one layer through which the engine reaches the host's work
// areas. Every wrapper addresses the work area of the context's current scope key (curalias).
//
// Guard rule: the host is asked for the area (hostarea) only while curalias is not empty and
// the context is not aborting. Query wrappers call hostsync first and answer a neutral value
// without an area; command wrappers report 135 with an empty text without one and call nothing.
#pragma once
#include <string>

#include "engine/tvint.h"

namespace tv {

// A record loop goes on while the context is neither aborting nor stopped by an error.
inline bool dbrunning(THREADCTX* ctx) {
  return ctx->abortstate < ABORT && ctx->stmtindex < ABORT && !stopasked(ctx);
}

// Argument i was given with a value.
inline bool dbgiven(THREADCTX* ctx, int i) {
  return i <= ctx->argc && argv(ctx)[i] && argt(ctx, i) != 'U';
}

TVHANDLE dbarea(THREADCTX* ctx);      // the guard rule alone: the area or 0
TVHANDLE dbcmdarea(THREADCTX* ctx);   // the same, reporting 135 without an area

// Query wrappers.
bool areaindexed(THREADCTX* ctx);
std::string areaindexkey(THREADCTX* ctx, int order);
std::string areaindextag(THREADCTX* ctx, int order);
int areaindexqty(THREADCTX* ctx);
int areaorder(THREADCTX* ctx);        // -1 without an area
bool areabof(THREADCTX* ctx);
bool areaeof(THREADCTX* ctx);
int32_t arearecno(THREADCTX* ctx);
constexpr int TVLOCKWAIT = 18;  // seconds a lock is waited for unless the script says otherwise
bool areaflock(THREADCTX* ctx, int seconds);
bool arearlock(THREADCTX* ctx, int seconds);
bool areadeleted(THREADCTX* ctx);
int32_t areareccount(THREADCTX* ctx);
std::string areagetfilter(THREADCTX* ctx);
std::string areagetwhile(THREADCTX* ctx, int which);   // 1 or 2
bool areaserver(THREADCTX* ctx);
char areafieldtype(THREADCTX* ctx, const std::string& field);   // 'U' without an area
std::string areaalias(THREADCTX* ctx);
int32_t areafieldlen(THREADCTX* ctx, const std::string& field);
void areaedit(THREADCTX* ctx);
void areapost(THREADCTX* ctx);
int32_t areastate(THREADCTX* ctx);    // -1 without an area
int32_t areaaccright(THREADCTX* ctx);
std::string areastructure(THREADCTX* ctx);

// Command wrappers; false when there was no area (135 reported).
bool areasetorder(THREADCTX* ctx, int order);
bool areasetindex(THREADCTX* ctx, const std::string& files);
bool areagoto(THREADCTX* ctx, int32_t recno);
bool areagotop(THREADCTX* ctx);
bool areagobottom(THREADCTX* ctx);
bool areaseek(THREADCTX* ctx, const std::string& key);
bool areaseekval(THREADCTX* ctx, double key);
bool areasoftseek(THREADCTX* ctx, const std::string& key);
bool areasoftseekval(THREADCTX* ctx, double key);
bool areaskip(THREADCTX* ctx, int32_t n);
bool areaunlock(THREADCTX* ctx);
bool areafieldset(THREADCTX* ctx, const std::string& field, const void* value);
bool areareplace(THREADCTX* ctx, const std::string& field, double value);
bool areadelete(THREADCTX* ctx);
bool arearecall(THREADCTX* ctx);
bool areaappend(THREADCTX* ctx);
bool areafilterset(THREADCTX* ctx, const std::string& cond);
bool areasetcond(THREADCTX* ctx, const std::string& low, const std::string& high);
bool areacopyfields(THREADCTX* ctx, const char* field);   // null: no field named
bool areacancel(THREADCTX* ctx);
bool areadisable(THREADCTX* ctx);
bool areaenable(THREADCTX* ctx);
bool areaappendfrom(THREADCTX* ctx, const std::string& file, const std::string& db,
                    const std::string& option);
bool areaappendsdf(THREADCTX* ctx, const std::string& file);
bool areacopyto(THREADCTX* ctx, int32_t count, const std::string& file, const std::string& db);
bool areacopyto2(THREADCTX* ctx, const std::string& file, const std::string& db);
bool areacopyto3(THREADCTX* ctx, int32_t count, const std::string& file);
bool areatotal(THREADCTX* ctx, int32_t count, const std::string& file, const std::string& db,
               const std::string& key);
bool areapack(THREADCTX* ctx);
bool areazap(THREADCTX* ctx);
bool areaindexon(THREADCTX* ctx, const std::string& taglist);
bool areabrowse(THREADCTX* ctx);
bool areamoved(THREADCTX* ctx);   // the move notification

// Settings without the guard: value -1 asks.
int settalk(THREADCTX* ctx, int value);
int setexcl(THREADCTX* ctx, int value);
int setdele(THREADCTX* ctx, int value);

int32_t areause(THREADCTX* ctx, const std::string& file, const std::string& mode,
                const std::string& db);
void areaclose(THREADCTX* ctx);
void areaselect(THREADCTX* ctx, int n);
int32_t areacurno(THREADCTX* ctx);
void selectarea(THREADCTX* ctx, const std::string& name);   // a letter A-Z or an alias
bool areaused(THREADCTX* ctx, const std::string& name, const std::string& current);

// Field references "F", "L->F" and "ALIAS->F". dbfieldread answers the value's width (a text's
// length, a number field's width) with the value and its type letter, or 0 and 'U'.
int dbfieldread(THREADCTX* ctx, const std::string& ref, const void** value, char* type);
// Writes a value of type letter type: "N" and "F" through hostreplace, others hostfieldset.
// Without an area 135; type "U" 82 with the reference. With "->" the alias's area is selected
// for the write and the former area selected again after it.
void dbfieldwrite(THREADCTX* ctx, char type, const std::string& ref, const void* value);

// The environment guard of the long data commands: the host saves the area's order, filter
// and condition pair when it is made and restores them when it goes, on every path.
struct DBFENV {
  THREADCTX* ctx;
  TVHANDLE area = 0;
  intptr_t token = 0;
  explicit DBFENV(THREADCTX* c);
  ~DBFENV();
  DBFENV(const DBFENV&) = delete;
  DBFENV& operator=(const DBFENV&) = delete;
};

// The work-area status text of an alias: 120 characters, blank-filled.
std::string areastatustext(THREADCTX* ctx, const char* alias);

// The path of a table file: the name completed with the default extension ext when it has
// none, in the context's default directory when it has no directory.
std::string dbtablepath(THREADCTX* ctx, const std::string& name, const char* ext);

// A compiled condition or expression of a record loop.
struct DBEXPR {
  Array* steps = nullptr;
  bool empty = true;
  DBEXPR() = default;
  DBEXPR(const DBEXPR&) = delete;
  DBEXPR& operator=(const DBEXPR&) = delete;
  ~DBEXPR();
  bool compile(THREADCTX* ctx, const std::string& text);   // false: did not compile
  bool holds(THREADCTX* ctx);        // an empty condition holds
  double number(THREADCTX* ctx);     // 0 when the value is not a number
  // The value as the slot store has it (letter and pointer), the slot top put back by the caller.
  int32_t run(THREADCTX* ctx);
};

// SUM's pass over every record from the first straight from their bytes, where the host hands
// them in runs, the value is one number field and the FOR condition none or one comparison of a
// text field with a literal: true with the total; false when the caller must go record by
// record (the area's place may then have moved).
bool dbsumruns(THREADCTX* ctx, const DBEXPR& expr, const DBEXPR& cond, double& total);

// Deletes the current record (writing the owner text into a character field OWNER) or recalls
// it, SET DELETED switched off for the recall when deletedoff; 135 without an area.
void delrecone(THREADCTX* ctx, bool recall, bool deletedoff);

// Keyword handlers of the data built-ins, by name (null: not one of them).
Handler dbhandlerfor(const char* name);

}  // namespace tv
