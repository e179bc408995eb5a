/* A host in C99 that uses only the public header: runs every row of a value table through
 * libtarvik32.so as "? '['+expression+']'" and compares what the program says with the row's
 * engine text. The host's message texts come from a file of lines "number TAB text".
 *
 * Table rows: expression TAB KESTRA's text [TAB the engine's text TAB why]; "#" starts a
 * comment line. The engine's text is KESTRA's unless a third column is given. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/tarvik32.h"

static char said[4096];
static int says = 0;

static void hostsay(THREADCTX* ctx, const char* text) {
  size_t n = strlen(text);
  (void)ctx;
  if (n >= sizeof said) n = sizeof said - 1;
  memcpy(said, text, n);
  said[n] = 0;
  says++;
}

static intptr_t anyentry(void) { return 0; }

static char messages[65536];
static char msgline[1024];

static const char* hostmsgtext(THREADCTX* ctx, int32_t number) {
  const char* p = messages;
  (void)ctx;
  while (*p) {
    const char* end = strchr(p, '\n');
    size_t len = end ? (size_t)(end - p) : strlen(p);
    if (atoi(p) == number && memchr(p, '\t', len)) {
      const char* t = (const char*)memchr(p, '\t', len) + 1;
      len -= (size_t)(t - p);
      if (len && t[len - 1] == '\r') len--;
      if (len >= sizeof msgline) len = sizeof msgline - 1;
      memcpy(msgline, t, len);
      msgline[len] = 0;
      return msgline;
    }
    if (!end) break;
    p = end + 1;
  }
  return NULL;
}

/* The n-th tab-separated field of line (from 0) into out; 0 when the line has fewer. */
static int field(const char* line, int n, char* out, size_t size) {
  const char* p = line;
  const char* end;
  size_t len;
  while (n-- > 0) {
    p = strchr(p, '\t');
    if (!p) return 0;
    p++;
  }
  end = strchr(p, '\t');
  len = end ? (size_t)(end - p) : strlen(p);
  if (len >= size) len = size - 1;
  memcpy(out, p, len);
  out[len] = 0;
  return 1;
}

int main(int argc, char** argv) {
  void* lib;
  FILE* f;
  TVF_newthread nt;
  TVF_exprun ex;
  TVF_delthread dt;
  THREADCTX* ctx;
  char line[2048], expr[1024], kestra[1024], engine[1024], program[1100], want[1100];
  int i, rows = 0, bad = 0;
  if (argc < 5) {
    fprintf(stderr, "usage: c99values LIBRARY DEFINITIONS MESSAGES TABLE...\n");
    return 2;
  }
  f = fopen(argv[3], "rb");
  if (f) {
    messages[fread(messages, 1, sizeof messages - 1, f)] = 0;
    fclose(f);
  }
  lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  nt = (TVF_newthread)(intptr_t)dlsym(lib, "newthread");
  ex = (TVF_exprun)(intptr_t)dlsym(lib, "exprun");
  dt = (TVF_delthread)(intptr_t)dlsym(lib, "delthread");
  ctx = (THREADCTX*)calloc(1, sizeof *ctx);
  if (!nt || !ex || !dt || !ctx) return 2;
  ctx->level = TARVIK_LEVEL;
  ctx->path = argv[2];
  for (i = 0; i < TV_NENTRIES; i++) ctx->entry[i] = (TVENTRY)anyentry;
  ctx->entry[TV_useronerror] = NULL;
  ctx->entry[TV_hostsay] = (TVENTRY)hostsay;
  ctx->entry[TV_hostmsgtext] = (TVENTRY)hostmsgtext;
  for (i = 4; i < argc; i++) {
    /* a context per table: every top-level run keeps its result slot */
    nt(ctx);
    f = fopen(argv[i], "rb");
    if (!f) {
      fprintf(stderr, "cannot read %s\n", argv[i]);
      return 2;
    }
    while (fgets(line, sizeof line, f)) {
      line[strcspn(line, "\r\n")] = 0;
      if (!line[0] || line[0] == '#') continue;
      if (!field(line, 0, expr, sizeof expr) || !field(line, 1, kestra, sizeof kestra)) continue;
      if (!field(line, 2, engine, sizeof engine)) strcpy(engine, kestra);
      sprintf(program, "? '['+%s+']'", expr);
      sprintf(want, "[%s]", engine);
      said[0] = 0;
      says = 0;
      ex(ctx, program, '&');
      rows++;
      if (says != 1 || strcmp(said, want) != 0) {
        fprintf(stderr, "%s: %s gave %s (%d lines), expected %s\n", argv[i], expr, said, says, want);
        bad++;
      }
    }
    fclose(f);
    dt(ctx);
  }
  free(ctx);
  dlclose(lib);
  printf("%d rows, %d wrong\n", rows, bad);
  return bad || rows == 0 ? 1 : 0;
}
