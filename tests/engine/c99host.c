/* A host in C99 that uses only the public header: loads libtarvik32.so, makes two contexts
 * (one with the right interface level, one with 210), evaluates "#5" and frees them;
 * a few data entries are written against the header's typedefs and called through them. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/tarvik32.h"

static int messages63 = 0;
static int othercalls = 0;

static int32_t hostmessage(THREADCTX* ctx, int32_t number, const char* text, intptr_t a,
                           intptr_t b, intptr_t c) {
  (void)ctx;
  if (number == 63 && strcmp(text, "TARVIK.DLL") == 0 && a == 0 && b == -1 && c == -1)
    messages63++;
  else
    othercalls++;
  return 0;
}

/* A work area that counts its moves: the shapes of a few data entries. */
static int32_t recno = 1;
static TVHANDLE hostarea(THREADCTX* ctx, const char* alias) {
  (void)ctx;
  return alias && *alias ? 1 : 0;
}
static void hostskip(THREADCTX* ctx, TVHANDLE area, int32_t count) {
  (void)ctx;
  if (area) recno += count;
}
static int32_t hostrecno(THREADCTX* ctx, TVHANDLE area) {
  (void)ctx;
  return area ? recno : 0;
}
static uint8_t hosteof(THREADCTX* ctx, TVHANDLE area) {
  (void)ctx;
  return (uint8_t)(area && recno > 3);
}
static void hostseekval(THREADCTX* ctx, TVHANDLE area, double key) {
  (void)ctx;
  if (area) recno = (int32_t)key;
}
static const char* hostunion(THREADCTX* ctx, const char* a, const char* b) {
  (void)ctx;
  (void)b;
  return a;
}

static intptr_t anyentry(void) {
  othercalls++;
  return 0;
}

/* The entries called through their typedefs, as the library calls them. */
static int dataentries(void) {
  TVF_hostarea area = hostarea;
  TVF_hostskip skip = hostskip;
  TVF_hostrecno rn = hostrecno;
  TVF_hosteof eof = hosteof;
  TVF_hostseekval seekval = hostseekval;
  TVF_hostunion uni = hostunion;
  TVHANDLE a = area(NULL, "CUST");
  skip(NULL, a, 1);
  if (rn(NULL, a) != 2 || eof(NULL, a)) return 8;
  seekval(NULL, a, 5.0);
  if (!eof(NULL, a) || rn(NULL, area(NULL, "")) != 0) return 9;
  if (strcmp(uni(NULL, "1,2", "3"), "1,2") != 0) return 10;
  return 0;
}

static int check(void* lib, int level) {
  TVF_newthread nt = (TVF_newthread)(intptr_t)dlsym(lib, "newthread");
  TVF_exprun ex = (TVF_exprun)(intptr_t)dlsym(lib, "exprun");
  TVF_delthread dt = (TVF_delthread)(intptr_t)dlsym(lib, "delthread");
  THREADCTX* ctx;
  int i, before = messages63;
  int32_t pos;
  if (!nt || !ex || !dt) return 1;
  ctx = (THREADCTX*)calloc(1, sizeof *ctx);
  if (!ctx) return 1;
  ctx->level = (int16_t)level;
  for (i = 0; i < TV_NENTRIES; i++) ctx->entry[i] = (TVENTRY)anyentry;
  ctx->entry[TV_hostmessage] = (TVENTRY)hostmessage;
  ctx->entry[TV_useronerror] = NULL;
  nt(ctx);
  if (ctx->entry[TV_levelof] == NULL) return 2;
  if (((TVF_levelof)ctx->entry[TV_levelof])(ctx) != level) return 3;
  pos = ex(ctx, "#5", 0);
  if (pos >= 0) return 4;
  dt(ctx);
  dt(NULL);
  free(ctx);
  if (messages63 - before != (level == TARVIK_LEVEL ? 0 : 1)) return 5;
  if (othercalls) return 6;
  return 0;
}

int main(int argc, char** argv) {
  void* lib;
  int rc;
  if (argc < 2) return 1;
  lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  rc = dataentries();
  if (!rc) rc = check(lib, TARVIK_LEVEL);
  if (!rc) rc = check(lib, 210);
  if (rc) fprintf(stderr, "failed: %d\n", rc);
  dlclose(lib);
  return rc;
}
