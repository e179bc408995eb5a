// The generator commands whose work lives in their own files: the command dispatcher
// (generator/gendispatch.h) calls them from its table. Each answers 0 when it did its work, else
// a message number it reported. Until its own file defines it, generator/genstubs.cpp answers
// the "not available" message (lang/bi/bi_whole.h) and changes nothing.
//
// Every handler takes the command as the caller wrote it and the argument text (never null).
#pragma once
#include <cstdint>

using GENHANDLER = uint8_t (*)(const char* command, const char* argument);

// The module lists' filter: the modules of the catalogue's module switch.
inline constexpr const char* MODFILTER = "SWT5=_MOD_SWT";

// ---- layout designers and the field list editor (generator/design/)
uint8_t gen_scrdef(const char* command, const char* argument);   // SCRDEF layout designer
uint8_t gen_tabdef(const char* command, const char* argument);   // TABDEF
uint8_t gen_repdef(const char* command, const char* argument);   // REPDEF
uint8_t gen_reploop(const char* command, const char* argument);  // REPLOOP: a report's record loop
uint8_t gen_dbffed(const char* command, const char* argument);   // DBFFED field list editor

// ---- debugger
uint8_t gen_break(const char* command, const char* argument);     // BREAK
uint8_t gen_run(const char* command, const char* argument);       // RUN
uint8_t gen_step(const char* command, const char* argument);      // STEP
uint8_t gen_watch(const char* command, const char* argument);     // WATCH
uint8_t gen_watchset(const char* command, const char* argument);  // WATCHSET
uint8_t gen_userscr(const char* command, const char* argument);   // USERSCR

// ---- catalogue reports
uint8_t gen_modsearch(const char* command, const char* argument);   // MODSEARCH
uint8_t gen_modmap(const char* command, const char* argument);      // MODMAP
uint8_t gen_modmenu(const char* command, const char* argument);     // MODMENU
uint8_t gen_modidle(const char* command, const char* argument);     // MODIDLE
uint8_t gen_modlist(const char* command, const char* argument);     // MODLIST
uint8_t gen_modmanual(const char* command, const char* argument);   // MODMANUAL
uint8_t gen_moddbf(const char* command, const char* argument);      // MODDBF
uint8_t gen_modrela(const char* command, const char* argument);     // MODRELA
uint8_t gen_kindlist(const char* command, const char* argument);    // DBFLIST ... HLPLIST

// ---- quick windows and environment files
uint8_t gen_open(const char* command, const char* argument);       // OPEN
uint8_t gen_create(const char* command, const char* argument);     // CREATE
uint8_t gen_envopen(const char* command, const char* argument);    // ENVOPEN
uint8_t gen_envsave(const char* command, const char* argument);    // ENVSAVE
uint8_t gen_inquiry(const char* command, const char* argument);    // INQUIRY
// ACTIVE, CLOSE, CLOSEALL, PRTSCR, PRTTAB, PRTREP, PRTLAB, COUNT, SUM, AVERAGE, ONE2MANY,
// MANY2ONE: the command tells which.
uint8_t gen_quick(const char* command, const char* argument);

// ---- settings editors, generator password, table and catalogue maintenance
uint8_t gen_mtx(const char* command, const char* argument);        // MTX
uint8_t gen_pack(const char* command, const char* argument);       // names beginning PACK
uint8_t gen_syspack(const char* command, const char* argument);    // SYSPACK
uint8_t gen_syszap(const char* command, const char* argument);     // SYSZAP
uint8_t gen_sysclear(const char* command, const char* argument);   // SYSCLEAR
uint8_t gen_password(const char* command, const char* argument);   // PASSWORD
uint8_t gen_color(const char* command, const char* argument);      // COLOR
uint8_t gen_message(const char* command, const char* argument);    // MESSAGE

// ---- help module editor and bitmap table
uint8_t gen_hlp(const char* command, const char* argument);       // HLP
uint8_t gen_sysbmp(const char* command, const char* argument);    // SYSBMP
uint8_t gen_bmpshow(const char* command, const char* argument);   // BMPSHOW
