/* tarvik32.h: the public interface of the script engine library libtarvik32.so.
 *
 * C99 and C++. A host allocates one THREADCTX per interpreter context, fills the host-set
 * fields and every host entry of entry[], then calls newthread once, exprun any number of
 * times (and the engine services newthread writes into entry[]), and delthread once.
 *
 * Layout. The record is described once, by TV_FIELDS: every field with its kind, its byte
 * offset in the 32-bit layout the interface was defined with (pointers and entries 4 bytes,
 * no padding, 1669 bytes in all) and its width there. The C struct below is the native
 * layout made from the same list: pointers, handles and entries are pointer-sized, byte
 * arrays keep their sizes, the fields keep their order. The 4-byte entry slots from 32-bit
 * offset 795 to 1658 are one array entry[216]; the index of an entry is (offset - 795) / 4
 * (TV_<name> below). On 64-bit Linux:
 *   - every entry uses the platform's C calling convention (TARVIK_CALL);
 *   - an 8-byte number passed "as two words" is one double parameter;
 *   - byte results are uint8_t, int results int32_t, text results const char*;
 *   - handles (forms, objects, work areas, host arrays) are TVHANDLE (intptr_t); typed value
 *     records whose letter is 'p' carry the handle in the sizeof(TVHANDLE) bytes behind the
 *     letter (read them with memcpy: they may be unaligned).
 * Interface level: 211 in the signed 16 bits at the start of the record.
 *
 * Host interpretations, settled:
 *   - curalias is a scope key (a module, form or session name), not the alias of an open table:
 *     SELECT and USE never change it; hostarea(curalias) answers that scope's current work area
 *     (0 while it holds no table), and hostselectno/hostselectname/hostareano act on that
 *     scope's current-area number. Whether scopes share the areas themselves is the host's.
 *   - a field written through "ALIAS->FIELD" or "L->FIELD": the engine selects that area first,
 *     so hostfieldok is asked about the area written (the one now current), and hostedit and
 *     hostpost go to that area when it answers 0; the former area is selected again after.
 *   - dotprompt answers an empty text: what the line shows goes to hostsay like any output.
 *   - a [DLL FUNCTION] name (USERDLL) has no handler: calling it is error 79 with its name.
 *   - jump targets in object text are 0-based source line indexes of the whole program text,
 *     procedures included: a host that runs a procedure's part alone (hostcallproc) gives it one
 *     filler line ("2") per source line before the procedure's first line.
 *
 * The library creates no threads and takes no locks: one context must not be entered from two
 * threads at a time; different contexts may run on different threads at once. The one
 * exception is setabort: another thread (a host's watchdog) may call it while the context
 * runs; the program stops at its next statement and the stop holds until clearabort. The
 * first newthread of a process reads the definition file and must not overlap other use.
 */
#ifndef TARVIK32_H
#define TARVIK32_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TARVIK_LEVEL 211
#if defined(__i386__)
#define TARVIK_CALL __attribute__((stdcall))
#else
#define TARVIK_CALL
#endif

typedef intptr_t TVHANDLE;
typedef void (*TVENTRY)(void);

/* Field kinds: I16 U16 signed/unsigned 16 bits; U8 a byte; F64 an 8-byte number; PTR a library
 * pointer; TEXT a text pointer; HANDLE a host handle; ENT an entry point; BYTES n bytes;
 * GAP bytes the library does not use; ENTRIES the entry table. */
#define TV_FIELDS(F) \
  F(I16, level, 0, 2) \
  F(TEXT, name, 2, 4) \
  F(TEXT, path, 6, 4) \
  F(ENT, oninit, 10, 4) \
  F(ENT, onexit, 14, 4) \
  F(GAP, r18, 18, 8) \
  F(PTR, memvar, 26, 4) \
  F(PTR, argbuf, 30, 4) \
  F(PTR, argtypebuf, 34, 4) \
  F(PTR, argscratch, 38, 4) \
  F(PTR, modnames, 42, 4) \
  F(PTR, modcode, 46, 4) \
  F(PTR, modules, 50, 4) \
  F(TEXT, curalias, 54, 4) \
  F(BYTES, copydefault, 58, 32) \
  F(HANDLE, curobject, 90, 4) \
  F(TEXT, callname, 94, 4) \
  F(PTR, macrotext, 98, 4) \
  F(TEXT, defaultdir, 102, 4) \
  F(U16, stackdepth, 106, 2) \
  F(U16, stmtindex, 108, 2) \
  F(U16, abortstate, 110, 2) \
  F(U16, resultslot, 112, 2) \
  F(U16, slotbase, 114, 2) \
  F(HANDLE, hostwindow, 116, 4) \
  F(I16, compileline, 120, 2) \
  F(GAP, r122, 122, 63) \
  F(BYTES, ownertext, 185, 21) \
  F(GAP, r206, 206, 8) \
  F(U8, datetype, 214, 1) \
  F(U8, decimals, 215, 1) \
  F(U8, traceflag, 216, 1) \
  F(U8, compilemode, 217, 1) \
  F(U8, valueonly, 218, 1) \
  F(GAP, r219, 219, 1) \
  F(U8, errreport, 220, 1) \
  F(U8, latebind, 221, 1) \
  F(GAP, r222, 222, 2) \
  F(TEXT, argtypes, 224, 4) \
  F(PTR, args, 228, 4) \
  F(U16, argc, 232, 2) \
  F(U8, rettype, 234, 1) \
  F(U8, restoreargs, 235, 1) \
  F(GAP, r236, 236, 29) \
  F(BYTES, compwork, 265, 5) \
  F(GAP, r270, 270, 1) \
  F(PTR, servicetext, 271, 4) \
  F(PTR, assigncode, 275, 4) \
  F(TEXT, rtext, 279, 4) \
  F(TEXT, ltext, 283, 4) \
  F(F64, rnum, 287, 8) \
  F(F64, lnum, 295, 8) \
  F(U8, rlog, 303, 1) \
  F(U8, llog, 304, 1) \
  F(U8, rtype, 305, 1) \
  F(U8, ltype, 306, 1) \
  F(U8, yearpivot, 307, 1) \
  F(GAP, r308, 308, 21) \
  F(I16, errcode, 329, 2) \
  F(TEXT, errtext1, 331, 4) \
  F(TEXT, errtext2, 335, 4) \
  F(GAP, r339, 339, 1) \
  F(U8, lantype, 340, 1) \
  F(GAP, r341, 341, 128) \
  F(BYTES, picbuf, 469, 244) \
  F(BYTES, datebuf, 713, 12) \
  F(BYTES, station, 725, 7) \
  F(GAP, r732, 732, 2) \
  F(BYTES, strbuf, 734, 39) \
  F(PTR, dottext, 773, 4) \
  F(GAP, r777, 777, 18) \
  F(ENTRIES, entry, 795, 864) \
  F(BYTES, keypad, 1659, 10)

#define TV_SIZE32 1669
#define TV_ENTRY_FIRST 795
#define TV_NENTRIES 216

#define TV_DECL_I16(n, w) int16_t n;
#define TV_DECL_U16(n, w) uint16_t n;
#define TV_DECL_U8(n, w) uint8_t n;
#define TV_DECL_F64(n, w) double n;
#define TV_DECL_PTR(n, w) void* n;
#define TV_DECL_TEXT(n, w) char* n;
#define TV_DECL_HANDLE(n, w) TVHANDLE n;
#define TV_DECL_ENT(n, w) TVENTRY n;
#define TV_DECL_BYTES(n, w) unsigned char n[w];
#define TV_DECL_GAP(n, w) unsigned char n[w];
#define TV_DECL_ENTRIES(n, w) TVENTRY n[(w) / 4];
#define TV_DECL(kind, n, off, w) TV_DECL_##kind(n, w)

typedef struct THREADCTX {
  TV_FIELDS(TV_DECL)
} THREADCTX;

/* Host callbacks (h) and engine services (s), with their offsets in the 32-bit layout. */
#define TV_ENTRIES(E) \
  E(hostfind, 795) \
  E(hostobjitem, 799) \
  E(hostobjcall, 803) \
  E(hostnewform, 807) \
  E(hostnewobj, 811) \
  E(hostdelform, 815) \
  E(hostdelobj, 819) \
  E(hostitemset, 823) \
  E(hostitemsetnum, 827) \
  E(hostmember, 831) \
  E(hosterror, 835) \
  E(hostmessage, 839) \
  E(hostcompileerr, 843) \
  E(hostmsgtext, 847) \
  E(hostsay, 851) \
  E(hostsure, 855) \
  E(hostinkey, 859) \
  E(hostcallproc, 863) \
  E(hostphrase, 867) \
  E(hostcalculator, 871) \
  E(hostcalendar, 875) \
  E(hostclock, 879) \
  E(hoststep, 883) \
  E(hostitemcount, 887) \
  E(hostselectno, 891) \
  E(hostselectname, 895) \
  E(hostareabyno, 903) \
  E(hostaliasof, 907) \
  E(hostarea, 911) \
  E(hostareano, 915) \
  E(hostuse, 919) \
  E(hostclose, 923) \
  E(hostgetdict, 927) \
  E(hostskip, 931) \
  E(hostgoto, 935) \
  E(hostgotop, 939) \
  E(hostgobottom, 943) \
  E(hostrecno, 947) \
  E(hosteof, 951) \
  E(hostbof, 955) \
  E(hostflock, 959) \
  E(hostrlock, 963) \
  E(hostunlock, 967) \
  E(hostreccount, 971) \
  E(hostfieldget, 975) \
  E(hostfieldset, 979) \
  E(hostfieldtype, 983) \
  E(hostseek, 987) \
  E(hostsoftseek, 991) \
  E(hostsetcond, 995) \
  E(hostgetcond, 999) \
  E(hostdelete, 1003) \
  E(hostappend, 1007) \
  E(hostappendfrom, 1011) \
  E(hostappendsdf, 1015) \
  E(hostcopyto, 1019) \
  E(hostcopyto2, 1023) \
  E(hostcopyto3, 1027) \
  E(hostfilterset, 1031) \
  E(hostindexord, 1035) \
  E(hostsetorder, 1039) \
  E(hostsetindex, 1043) \
  E(hostindexkey, 1047) \
  E(hostindextag, 1051) \
  E(hostindexqty, 1055) \
  E(hoststructure, 1063) \
  E(hostpack, 1067) \
  E(hostzap, 1071) \
  E(hosttotal, 1075) \
  E(hostfieldlen, 1079) \
  E(hostsetlevel, 1091) \
  E(hostmethod, 1095) \
  E(hostsysvarget, 1099) \
  E(hostsysvarset, 1103) \
  E(hostgetuser, 1111) \
  E(hostaccright, 1119) \
  E(hostquit, 1123) \
  E(hostcopyfields, 1131) \
  E(hostedit, 1135) \
  E(hostpost, 1139) \
  E(hostenable, 1143) \
  E(hostdisable, 1147) \
  E(hostknowsmember, 1151) \
  E(hostmessage2, 1155) \
  E(hostserver, 1159) \
  E(hostwatch, 1163) \
  E(hostbrowse, 1167) \
  E(hostpackswin, 1171) \
  E(hostuserinfo, 1175) \
  E(hostwcursor, 1179) \
  E(hostqmhandle, 1183) \
  E(hostcancel, 1187) \
  E(hosttoseek, 1191) \
  E(hoststate, 1195) \
  E(hostiteminsert, 1199) \
  E(hostitemdelete, 1203) \
  E(hoststrtocolor, 1207) \
  E(hoststrtokey, 1211) \
  E(hostgetevent, 1215) \
  E(hostlocktime, 1219) \
  E(hostaddalias, 1223) \
  E(hostdelalias, 1227) \
  E(hostsavestru, 1231) \
  E(hostreststru, 1235) \
  E(hostcopyfile, 1239) \
  E(hostsetevent, 1243) \
  E(hostinclude, 1247) \
  E(hostexclude, 1251) \
  E(hostismember, 1255) \
  E(hostunion, 1259) \
  E(hostdifference, 1263) \
  E(hostintersect, 1267) \
  E(hostsync, 1271) \
  E(useronerror, 1275) \
  E(hostenvsave, 1279) \
  E(hostenvrestore, 1283) \
  E(hostsetdeleted, 1299) \
  E(hostsettalk, 1303) \
  E(hostsetexcl, 1315) \
  E(hostindexexists, 1319) \
  E(hostseekval, 1323) \
  E(hostsoftseekval, 1327) \
  E(hostreplace, 1331) \
  E(hostrecall, 1335) \
  E(hostmoved, 1351) \
  E(hostused, 1355) \
  E(hostdeleted, 1359) \
  E(hostfieldok, 1363) \
  E(hostindexon, 1367) \
  E(hostgetfilter, 1371) \
  E(fileerror, 1379) \
  E(errorreport, 1383) \
  E(compiletext, 1387) \
  E(runquiet, 1391) \
  E(evallogical, 1395) \
  E(evalnumber, 1399) \
  E(evaltext, 1403) \
  E(arraycreate, 1407) \
  E(arraydestroy, 1411) \
  E(getvalue, 1415) \
  E(dotprompt, 1419) \
  E(objfile, 1427) \
  E(compiletotext, 1435) \
  E(compileprogram, 1439) \
  E(freeprogram, 1443) \
  E(runmodule, 1447) \
  E(assignin, 1451) \
  E(assigntext, 1455) \
  E(varcount, 1459) \
  E(setvarlevel, 1463) \
  E(setvariable, 1467) \
  E(clearabort, 1471) \
  E(svcraise, 1475) \
  E(setabort, 1479) \
  E(svctransform, 1483) \
  E(svcpicture, 1487) \
  E(svctemplate, 1491) \
  E(calltrace, 1495) \
  E(settrace, 1499) \
  E(statusline, 1507) \
  E(svcgetright, 1511) \
  E(svcencode, 1515) \
  E(svcdecode, 1519) \
  E(levelof, 1523) \
  E(stackcall, 1531) \
  E(hostprogress, 1535) \
  E(svcalloc, 1539) \
  E(svcfree, 1543) \
  E(hostaccgroup, 1547) \
  E(hostgetright, 1551) \
  E(hostloginqm, 1555) \
  E(hostlogoutqm, 1559) \
  E(hostlogindb, 1563) \
  E(hostlogoutdb, 1567) \
  E(hostwhoami, 1571) \
  E(hostgetipaddr, 1575) \
  E(hostaliaspath, 1579) \
  E(hostgetgroup, 1587) \
  E(hostupdalias, 1591) \
  E(hostgetprint, 1595) \
  E(hostqmscopy, 1599) \
  E(hostqmslist, 1603) \
  E(hostrecruns, 1607) \
  E(hostserverdate, 1631) \
  E(hostservertime, 1635) \
  E(hostmethod2, 1651) \
  E(stackeval, 1655)

#define TV_INDEX(name, off) TV_##name = ((off) - TV_ENTRY_FIRST) / 4,
enum { TV_ENTRIES(TV_INDEX) TV_ENTRY_END = TV_NENTRIES };

/* Signatures of the entries the host fills and the library calls. */
typedef TVHANDLE (TARVIK_CALL *TVF_hostfind)(THREADCTX*, const char* name, const char* second);
typedef TVHANDLE (TARVIK_CALL *TVF_hostobjitem)(THREADCTX*, TVHANDLE obj, const char* member);
typedef uint8_t (TARVIK_CALL *TVF_hostobjcall)(THREADCTX*, TVHANDLE obj, const char* member);
typedef void (TARVIK_CALL *TVF_hostitemset)(THREADCTX*, TVHANDLE obj, const char* member, const void* value);
typedef void (TARVIK_CALL *TVF_hostitemsetnum)(THREADCTX*, TVHANDLE obj, const char* member, double value);
typedef const char* (TARVIK_CALL *TVF_hostmember)(THREADCTX*, TVHANDLE obj, const char* member);
typedef void (TARVIK_CALL *TVF_hosterror)(THREADCTX*, int32_t code, const char* text, const char* location, TVHANDLE object, intptr_t w1, intptr_t w2);
typedef int32_t (TARVIK_CALL *TVF_hostmessage)(THREADCTX*, int32_t number, const char* text, intptr_t w1, intptr_t w2, intptr_t w3);
typedef int32_t (TARVIK_CALL *TVF_hostcompileerr)(THREADCTX*, int32_t code, int32_t line, const char* text);
typedef const char* (TARVIK_CALL *TVF_hostmsgtext)(THREADCTX*, int32_t number);
typedef void (TARVIK_CALL *TVF_hostsay)(THREADCTX*, const char* line);
typedef const char* (TARVIK_CALL *TVF_hostcallproc)(THREADCTX*, const char* scope, const char* name, int32_t mode);
typedef int32_t (TARVIK_CALL *TVF_hoststep)(THREADCTX*, const char* alias, const char* module, int32_t index);
typedef TVHANDLE (TARVIK_CALL *TVF_hostarea)(THREADCTX*, const char* alias);
typedef void (TARVIK_CALL *TVF_hostfieldget)(THREADCTX*, TVHANDLE area, const char* field, const void** value, char* type);
typedef void (TARVIK_CALL *TVF_hostfieldset)(THREADCTX*, TVHANDLE area, const char* field, const void* value);
typedef char (TARVIK_CALL *TVF_hostfieldtype)(THREADCTX*, TVHANDLE area, const char* field);
typedef void (TARVIK_CALL *TVF_hostreplace)(THREADCTX*, TVHANDLE area, const char* field, double value);
typedef int32_t (TARVIK_CALL *TVF_hostfieldok)(THREADCTX*, TVHANDLE area);
typedef int32_t (TARVIK_CALL *TVF_hostedit)(THREADCTX*, TVHANDLE area);
typedef int32_t (TARVIK_CALL *TVF_hostpost)(THREADCTX*, TVHANDLE area);
typedef void (TARVIK_CALL *TVF_hostsync)(THREADCTX*);
typedef const char* (TARVIK_CALL *TVF_hostmethod)(THREADCTX*, TVHANDLE obj, const char* method, int32_t argc, const char* argtypes, void* const* args);
typedef const char* (TARVIK_CALL *TVF_hostmethod2)(THREADCTX*, TVHANDLE obj, const char* method, const char* argtypes, int32_t blocklen, const void* block);
typedef const char* (TARVIK_CALL *TVF_hostsysvarget)(THREADCTX*, int32_t item);
typedef void (TARVIK_CALL *TVF_hostsysvarset)(THREADCTX*, int32_t item, const void* value);
typedef uint8_t (TARVIK_CALL *TVF_hostknowsmember)(THREADCTX*, TVHANDLE obj, const char* member);
typedef const void* (TARVIK_CALL *TVF_hostgetevent)(THREADCTX*, int32_t number, char* type);
typedef uint8_t (TARVIK_CALL *TVF_hostsetevent)(THREADCTX*, int32_t number, const void* value, char type);
typedef void (TARVIK_CALL *TVF_useronerror)(THREADCTX*, int32_t code);
typedef void (TARVIK_CALL *TVF_oninit)(THREADCTX*);
typedef const char* (TARVIK_CALL *TVF_hostwhoami)(THREADCTX*, const char* arg);
typedef const char* (TARVIK_CALL *TVF_hostgetipaddr)(THREADCTX*);
typedef int32_t (TARVIK_CALL *TVF_hostsetlevel)(THREADCTX*, uint8_t level);
typedef uint8_t (TARVIK_CALL *TVF_hostgetright)(THREADCTX*, const char* a, const char* b);
/* The remaining host entries, in offset order. Results "passed back" to a program are int32_t;
 * words whose meaning the calling built-in gives are intptr_t. */
typedef TVHANDLE (TARVIK_CALL *TVF_hostnewform)(THREADCTX*, const char* name, const char* second, int32_t visible, int32_t x, int32_t y, int32_t isform, const char* fourth);
typedef TVHANDLE (TARVIK_CALL *TVF_hostnewobj)(THREADCTX*, const char* first, const char* second, const char* third, const char* fourth, int32_t flag, int32_t sixth, int32_t seventh);
typedef uint8_t (TARVIK_CALL *TVF_hostdelform)(THREADCTX*, TVHANDLE form);
typedef uint8_t (TARVIK_CALL *TVF_hostdelobj)(THREADCTX*, TVHANDLE obj);
typedef uint8_t (TARVIK_CALL *TVF_hostsure)(THREADCTX*, intptr_t w1, intptr_t w2, intptr_t w3, intptr_t w4, intptr_t w5);
typedef int32_t (TARVIK_CALL *TVF_hostinkey)(THREADCTX*, int32_t wait);
typedef int32_t (TARVIK_CALL *TVF_hostphrase)(THREADCTX*, intptr_t arg);
typedef int32_t (TARVIK_CALL *TVF_hostcalculator)(THREADCTX*);
typedef int32_t (TARVIK_CALL *TVF_hostcalendar)(THREADCTX*);
typedef int32_t (TARVIK_CALL *TVF_hostclock)(THREADCTX*);
typedef int32_t (TARVIK_CALL *TVF_hostitemcount)(THREADCTX*, TVHANDLE array);
typedef int32_t (TARVIK_CALL *TVF_hostselectno)(THREADCTX*, const char* alias, int32_t number);
typedef int32_t (TARVIK_CALL *TVF_hostselectname)(THREADCTX*, const char* alias, const char* name);
typedef TVHANDLE (TARVIK_CALL *TVF_hostareabyno)(THREADCTX*, const char* alias, int32_t number);
typedef const char* (TARVIK_CALL *TVF_hostaliasof)(THREADCTX*, const char* alias);
typedef int32_t (TARVIK_CALL *TVF_hostareano)(THREADCTX*, const char* alias);
typedef int32_t (TARVIK_CALL *TVF_hostuse)(THREADCTX*, const char* file, const char* mode, const char* database, const char* scope);
typedef int32_t (TARVIK_CALL *TVF_hostclose)(THREADCTX*, const char* alias);
typedef const char* (TARVIK_CALL *TVF_hostgetdict)(THREADCTX*, const char* a1, const char* a2, const char* a3, const char* a4);
typedef void (TARVIK_CALL *TVF_hostskip)(THREADCTX*, TVHANDLE area, int32_t count);
typedef void (TARVIK_CALL *TVF_hostgoto)(THREADCTX*, TVHANDLE area, int32_t recno);
typedef void (TARVIK_CALL *TVF_hostgotop)(THREADCTX*, TVHANDLE area);
typedef void (TARVIK_CALL *TVF_hostgobottom)(THREADCTX*, TVHANDLE area);
typedef int32_t (TARVIK_CALL *TVF_hostrecno)(THREADCTX*, TVHANDLE area);
typedef uint8_t (TARVIK_CALL *TVF_hosteof)(THREADCTX*, TVHANDLE area);
typedef uint8_t (TARVIK_CALL *TVF_hostbof)(THREADCTX*, TVHANDLE area);
typedef int32_t (TARVIK_CALL *TVF_hostflock)(THREADCTX*, TVHANDLE area, int32_t mode);
typedef int32_t (TARVIK_CALL *TVF_hostrlock)(THREADCTX*, TVHANDLE area, uint8_t flag);
typedef int32_t (TARVIK_CALL *TVF_hostunlock)(THREADCTX*, TVHANDLE area);
typedef int32_t (TARVIK_CALL *TVF_hostreccount)(THREADCTX*, TVHANDLE area);
typedef void (TARVIK_CALL *TVF_hostseek)(THREADCTX*, TVHANDLE area, const char* key);
typedef void (TARVIK_CALL *TVF_hostsoftseek)(THREADCTX*, TVHANDLE area, const char* key);
typedef void (TARVIK_CALL *TVF_hostsetcond)(THREADCTX*, TVHANDLE area, const char* cond, const char* second);
typedef const char* (TARVIK_CALL *TVF_hostgetcond)(THREADCTX*, TVHANDLE area, int32_t which);
typedef void (TARVIK_CALL *TVF_hostdelete)(THREADCTX*, TVHANDLE area);
typedef void (TARVIK_CALL *TVF_hostappend)(THREADCTX*, TVHANDLE area);
typedef void (TARVIK_CALL *TVF_hostappendfrom)(THREADCTX*, TVHANDLE area, const char* file, const char* database, const char* option);
typedef void (TARVIK_CALL *TVF_hostappendsdf)(THREADCTX*, TVHANDLE area, const char* file);
typedef void (TARVIK_CALL *TVF_hostcopyto)(THREADCTX*, TVHANDLE area, int32_t count, const char* file, const char* text);
typedef void (TARVIK_CALL *TVF_hostcopyto2)(THREADCTX*, TVHANDLE area, const char* file, const char* text);
typedef void (TARVIK_CALL *TVF_hostcopyto3)(THREADCTX*, TVHANDLE area, int32_t count, const char* file);
typedef void (TARVIK_CALL *TVF_hostfilterset)(THREADCTX*, TVHANDLE area, const char* cond);
typedef uint8_t (TARVIK_CALL *TVF_hostindexord)(THREADCTX*, TVHANDLE area);
typedef void (TARVIK_CALL *TVF_hostsetorder)(THREADCTX*, TVHANDLE area, int32_t order);
typedef void (TARVIK_CALL *TVF_hostsetindex)(THREADCTX*, TVHANDLE area, const char* files);
typedef const char* (TARVIK_CALL *TVF_hostindexkey)(THREADCTX*, TVHANDLE area, int32_t order);
typedef const char* (TARVIK_CALL *TVF_hostindextag)(THREADCTX*, TVHANDLE area, int32_t order);
typedef int32_t (TARVIK_CALL *TVF_hostindexqty)(THREADCTX*, TVHANDLE area);
typedef const char* (TARVIK_CALL *TVF_hoststructure)(THREADCTX*, TVHANDLE area);
typedef void (TARVIK_CALL *TVF_hostpack)(THREADCTX*, TVHANDLE area);
typedef void (TARVIK_CALL *TVF_hostzap)(THREADCTX*, TVHANDLE area);
typedef void (TARVIK_CALL *TVF_hosttotal)(THREADCTX*, TVHANDLE area, int32_t count, const char* file, const char* database, const char* key);
typedef int32_t (TARVIK_CALL *TVF_hostfieldlen)(THREADCTX*, TVHANDLE area, const char* field);
typedef int32_t (TARVIK_CALL *TVF_hostgetuser)(THREADCTX*);
typedef int32_t (TARVIK_CALL *TVF_hostaccright)(THREADCTX*, TVHANDLE area);
typedef int32_t (TARVIK_CALL *TVF_hostquit)(THREADCTX*);
typedef void (TARVIK_CALL *TVF_hostcopyfields)(THREADCTX*, TVHANDLE area, const char* field);
typedef void (TARVIK_CALL *TVF_hostenable)(THREADCTX*, TVHANDLE area);
typedef void (TARVIK_CALL *TVF_hostdisable)(THREADCTX*, TVHANDLE area);
typedef int32_t (TARVIK_CALL *TVF_hostmessage2)(THREADCTX*, intptr_t w1, intptr_t w2, intptr_t w3, intptr_t w4, intptr_t w5);
typedef uint8_t (TARVIK_CALL *TVF_hostserver)(THREADCTX*, intptr_t target, int32_t flag);
typedef int32_t (TARVIK_CALL *TVF_hostwatch)(THREADCTX*);
typedef int32_t (TARVIK_CALL *TVF_hostbrowse)(THREADCTX*, TVHANDLE area);
typedef int32_t (TARVIK_CALL *TVF_hostpackswin)(THREADCTX*, intptr_t a1, intptr_t a2);
typedef int32_t (TARVIK_CALL *TVF_hostuserinfo)(THREADCTX*);
typedef void (TARVIK_CALL *TVF_hostwcursor)(THREADCTX*, intptr_t arg);
typedef TVHANDLE (TARVIK_CALL *TVF_hostqmhandle)(THREADCTX*);
typedef int32_t (TARVIK_CALL *TVF_hostcancel)(THREADCTX*, TVHANDLE area);
typedef const char* (TARVIK_CALL *TVF_hosttoseek)(THREADCTX*, TVHANDLE area, const char* tag, const char* key, const char* expression, int32_t flag);
typedef int32_t (TARVIK_CALL *TVF_hoststate)(THREADCTX*, TVHANDLE area);
typedef void (TARVIK_CALL *TVF_hostiteminsert)(THREADCTX*, TVHANDLE array, int32_t index);
typedef void (TARVIK_CALL *TVF_hostitemdelete)(THREADCTX*, TVHANDLE array, int32_t index, int32_t count);
typedef int32_t (TARVIK_CALL *TVF_hoststrtocolor)(THREADCTX*, const char* text);
typedef int32_t (TARVIK_CALL *TVF_hoststrtokey)(THREADCTX*, const char* text);
typedef int32_t (TARVIK_CALL *TVF_hostlocktime)(THREADCTX*, int32_t seconds);
typedef uint8_t (TARVIK_CALL *TVF_hostaddalias)(THREADCTX*, const char* alias, const char* path);
typedef uint8_t (TARVIK_CALL *TVF_hostdelalias)(THREADCTX*, const char* alias);
typedef uint8_t (TARVIK_CALL *TVF_hostsavestru)(THREADCTX*, const char* a1, const char* a2, int32_t flag);
typedef uint8_t (TARVIK_CALL *TVF_hostreststru)(THREADCTX*, const char* a1, const char* a2, int32_t flag);
typedef uint8_t (TARVIK_CALL *TVF_hostcopyfile)(THREADCTX*, const char* a1, const char* a2, uint8_t third, int32_t flag);
typedef const char* (TARVIK_CALL *TVF_hostinclude)(THREADCTX*, const char* set, double member);
typedef const char* (TARVIK_CALL *TVF_hostexclude)(THREADCTX*, const char* set, double member);
typedef uint8_t (TARVIK_CALL *TVF_hostismember)(THREADCTX*, const char* set, double member);
typedef const char* (TARVIK_CALL *TVF_hostunion)(THREADCTX*, const char* a, const char* b);
typedef const char* (TARVIK_CALL *TVF_hostdifference)(THREADCTX*, const char* a, const char* b);
typedef const char* (TARVIK_CALL *TVF_hostintersect)(THREADCTX*, const char* a, const char* b);
typedef intptr_t (TARVIK_CALL *TVF_hostenvsave)(THREADCTX*, TVHANDLE area);
typedef void (TARVIK_CALL *TVF_hostenvrestore)(THREADCTX*, intptr_t token);
typedef int32_t (TARVIK_CALL *TVF_hostsetdeleted)(THREADCTX*, int32_t value);
typedef int32_t (TARVIK_CALL *TVF_hostsettalk)(THREADCTX*, int32_t value);
typedef int32_t (TARVIK_CALL *TVF_hostsetexcl)(THREADCTX*, int32_t value);
typedef int32_t (TARVIK_CALL *TVF_hostindexexists)(THREADCTX*, TVHANDLE area);
typedef void (TARVIK_CALL *TVF_hostseekval)(THREADCTX*, TVHANDLE area, double key);
typedef void (TARVIK_CALL *TVF_hostsoftseekval)(THREADCTX*, TVHANDLE area, double key);
typedef void (TARVIK_CALL *TVF_hostrecall)(THREADCTX*, TVHANDLE area);
typedef void (TARVIK_CALL *TVF_hostmoved)(THREADCTX*, TVHANDLE area);
typedef int32_t (TARVIK_CALL *TVF_hostused)(THREADCTX*, const char* alias, const char* scope);
typedef int32_t (TARVIK_CALL *TVF_hostdeleted)(THREADCTX*, TVHANDLE area);
typedef void (TARVIK_CALL *TVF_hostindexon)(THREADCTX*, TVHANDLE area, const char* taglist);
typedef const char* (TARVIK_CALL *TVF_hostgetfilter)(THREADCTX*, TVHANDLE area);
typedef void (TARVIK_CALL *TVF_hostprogress)(THREADCTX*, double count, const char* text, intptr_t w1, intptr_t w2);
typedef int32_t (TARVIK_CALL *TVF_hostaccgroup)(THREADCTX*, const char* group, const char* right);
typedef int32_t (TARVIK_CALL *TVF_hostloginqm)(THREADCTX*, const char* user, const char* password);
typedef int32_t (TARVIK_CALL *TVF_hostlogoutqm)(THREADCTX*);
typedef int32_t (TARVIK_CALL *TVF_hostlogindb)(THREADCTX*, const char* db, const char* user, const char* password);
typedef int32_t (TARVIK_CALL *TVF_hostlogoutdb)(THREADCTX*, const char* db);
typedef const char* (TARVIK_CALL *TVF_hostaliaspath)(THREADCTX*, const char* alias);
typedef const char* (TARVIK_CALL *TVF_hostgetgroup)(THREADCTX*, const char* user);
typedef uint8_t (TARVIK_CALL *TVF_hostupdalias)(THREADCTX*, const char* alias, const char* path);
typedef const char* (TARVIK_CALL *TVF_hostgetprint)(THREADCTX*, uint8_t arg);
typedef uint8_t (TARVIK_CALL *TVF_hostqmscopy)(THREADCTX*, const char* a1, const char* a2, const char* a3, const char* a4);
typedef const char* (TARVIK_CALL *TVF_hostqmslist)(THREADCTX*, const char* text, uint8_t second);
/* Optional (null, or an answer of 0: not served; the library then goes record by record): one
 * pass over every record of the area in natural order from the first, for a loop that reads
 * nothing but the records' bytes. The host hands each run of consecutive records to
 * each(cookie, records, count, reclen) as the table stores them (the deletion flag, then the
 * fields in hoststructure's order and widths), deleted ones included; each answers how many it
 * took, or -1 to end the pass there. The host answers 1 when it made the pass (the area is then
 * past its end) and 0, without moving, when the area cannot be read so (an order, a filter, a
 * condition pair, or a reason of its own). */
typedef int32_t (TARVIK_CALL *TVF_recrun)(void* cookie, const uint8_t* records, int32_t count, size_t reclen);
typedef int32_t (TARVIK_CALL *TVF_hostrecruns)(THREADCTX*, TVHANDLE area, TVF_recrun each, void* cookie);
typedef const char* (TARVIK_CALL *TVF_hostserverdate)(THREADCTX*);
typedef const char* (TARVIK_CALL *TVF_hostservertime)(THREADCTX*);

/* Engine services, written by newthread. */
typedef void (TARVIK_CALL *TVF_fileerror)(THREADCTX*, const char* file);
typedef void (TARVIK_CALL *TVF_errorreport)(THREADCTX*, int32_t code, const char* text, int32_t flag, intptr_t word, const char* text2);
typedef void (TARVIK_CALL *TVF_compiletext)(THREADCTX*, const char* source, void* steps);
typedef int32_t (TARVIK_CALL *TVF_runquiet)(THREADCTX*, const void* code, int32_t mode, uint8_t* isnum);
typedef uint8_t (TARVIK_CALL *TVF_evallogical)(THREADCTX*, const void* code, int32_t mode);
typedef double (TARVIK_CALL *TVF_evalnumber)(THREADCTX*, const void* code, int32_t mode);
typedef const char* (TARVIK_CALL *TVF_evaltext)(THREADCTX*, const char* text, int32_t mode);
typedef void* (TARVIK_CALL *TVF_arraycreate)(THREADCTX*);
typedef void (TARVIK_CALL *TVF_arraydestroy)(THREADCTX*, void* list);
typedef char (TARVIK_CALL *TVF_getvalue)(THREADCTX*, const void* code, int32_t mode, const void** out, const char* scope, TVHANDLE object);
typedef const char* (TARVIK_CALL *TVF_dotprompt)(THREADCTX*, const char* line, const char* scope);
typedef void (TARVIK_CALL *TVF_objfile)(THREADCTX*, const char* file, const char* scope);
typedef const char* (TARVIK_CALL *TVF_compiletotext)(THREADCTX*, const char* source, const char* scope, int32_t mode);
typedef void* (TARVIK_CALL *TVF_compileprogram)(THREADCTX*, const char* source, const char* scope);
typedef void (TARVIK_CALL *TVF_freeprogram)(void* steps);
typedef uint8_t (TARVIK_CALL *TVF_runmodule)(THREADCTX*, const char* module, const char* objtext, const char* scope, const char* source);
typedef const char* (TARVIK_CALL *TVF_assignin)(THREADCTX*, const char* text, const char* module);
typedef const char* (TARVIK_CALL *TVF_assigntext)(THREADCTX*, const char* text);
typedef int32_t (TARVIK_CALL *TVF_varcount)(THREADCTX*);
typedef void (TARVIK_CALL *TVF_setvarlevel)(THREADCTX*, int32_t level);
typedef void (TARVIK_CALL *TVF_setvariable)(THREADCTX*, const char* name, const void* value, char type);
typedef void (TARVIK_CALL *TVF_clearabort)(THREADCTX*);
typedef void (TARVIK_CALL *TVF_svcraise)(THREADCTX*, int32_t code, const char* text, int32_t flag, intptr_t word);
typedef void (TARVIK_CALL *TVF_setabort)(THREADCTX*);
typedef const char* (TARVIK_CALL *TVF_svctransform)(THREADCTX*, const char* value, const char* picture, int32_t flag);
typedef const char* (TARVIK_CALL *TVF_svcpicture)(THREADCTX*, const char* text, const char* picture, int32_t flag);
typedef const char* (TARVIK_CALL *TVF_svctemplate)(THREADCTX*, const char* text, const char* picture);
typedef const char* (TARVIK_CALL *TVF_calltrace)(THREADCTX*);
typedef void (TARVIK_CALL *TVF_settrace)(THREADCTX*, int32_t value);
typedef const char* (TARVIK_CALL *TVF_statusline)(THREADCTX*, const char* alias);
typedef int32_t (TARVIK_CALL *TVF_svcgetright)(THREADCTX*, const char* a, const char* b);
typedef char* (TARVIK_CALL *TVF_svcencode)(THREADCTX*, char* text, const char* key);
typedef char* (TARVIK_CALL *TVF_svcdecode)(THREADCTX*, char* text, const char* key);
typedef int32_t (TARVIK_CALL *TVF_levelof)(const void* record);
typedef void (TARVIK_CALL *TVF_stackcall)(THREADCTX*, const char* scope, const char* proc, const char* signature, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5, intptr_t a6);
typedef void* (TARVIK_CALL *TVF_svcalloc)(THREADCTX*, size_t size);
typedef void (TARVIK_CALL *TVF_svcfree)(THREADCTX*, void* block);
typedef const char* (TARVIK_CALL *TVF_stackeval)(THREADCTX*, const char* scope, const char* proc, const char* signature, const void* block, int32_t* outlen);

/* An entry of a context, typed: TV_CALL(ctx, hostsay)(ctx, "text"). */
#define TV_CALL(ctx, name) ((TVF_##name)((ctx)->entry[TV_##name]))

/* The three exports. exprun's mode: '&' compile the whole text with the statement compiler
 * (one or more lines) and run it, 'A' run a step list made by the compile services, any other
 * value evaluate one operand text. The result is -n for result slot n of the context, 0 when
 * nothing ran or an error stopped it. */
TARVIK_CALL void newthread(THREADCTX* ctx);
TARVIK_CALL int32_t exprun(THREADCTX* ctx, const void* code, int32_t mode);
TARVIK_CALL void delthread(THREADCTX* ctx);

typedef void (TARVIK_CALL *TVF_newthread)(THREADCTX*);
typedef int32_t (TARVIK_CALL *TVF_exprun)(THREADCTX*, const void*, int32_t);
typedef void (TARVIK_CALL *TVF_delthread)(THREADCTX*);

#ifdef __cplusplus
}
#endif
#endif
