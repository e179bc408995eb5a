/* tvhost: the smallest outside host of libtarvik32.so, built against an installed engine:
 *
 *   cc -o tvhost tvhost.c $(pkg-config --cflags --libs tarvik32)
 *   ./tvhost "$(pkg-config --variable=definitions tarvik32)" \
 *            "$(pkg-config --variable=messages tarvik32)" hello.prg
 *
 * It runs the program text (one context, no tables) and prints what "?" says; an error prints
 * "ERROR code message: text" with the message text from the message file (one message a line:
 * its number, a TAB and its Big5 text) and the exit code is 1. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tarvik32.h"

static char* messages[1000];
static int failed = 0;

static char* readall(const char* path) {
  FILE* f = fopen(path, "rb");
  char* text;
  long n;
  if (!f) return NULL;
  fseek(f, 0, SEEK_END);
  n = ftell(f);
  fseek(f, 0, SEEK_SET);
  text = malloc((size_t)n + 1);
  if (text && fread(text, 1, (size_t)n, f) != (size_t)n) n = 0;
  if (text) text[n] = 0;
  fclose(f);
  return text;
}

/* Each line "number TAB text" keeps its text in messages[number]. */
static void readmessages(char* text) {
  char* line = text;
  while (line && *line) {
    char* end = strchr(line, '\n');
    char* tab = strchr(line, '\t');
    int n = atoi(line);
    if (end) *end = 0;
    if (end && end > line && end[-1] == '\r') end[-1] = 0;
    if (tab && n > 0 && n < 1000) messages[n] = tab + 1;
    line = end ? end + 1 : NULL;
  }
}

static const char* msgtext(THREADCTX* ctx, int32_t n) {
  (void)ctx;
  return n > 0 && n < 1000 ? messages[n] : NULL;
}

static void say(THREADCTX* ctx, const char* line) {
  (void)ctx;
  printf("%s\n", line ? line : "");
}

static void error(THREADCTX* ctx, int32_t code, const char* text, const char* where, TVHANDLE obj,
                  intptr_t a, intptr_t b) {
  const char* m = msgtext(ctx, code);
  (void)obj, (void)a, (void)b;
  fprintf(stderr, "ERROR %d %s: %s at %s\n", (int)code, m ? m : "", text ? text : "",
          where && *where ? where : "-");
  failed = 1;
}

static int32_t compileerr(THREADCTX* ctx, int32_t code, int32_t line, const char* text) {
  const char* m = msgtext(ctx, code);
  fprintf(stderr, "line %d: %d %s %s\n", (int)line + 1, (int)code, m ? m : "", text ? text : "");
  failed = 1;
  return 0;
}

static intptr_t nothing(void) { return 0; }   /* every entry this host does not serve */

int main(int argc, char** argv) {
  THREADCTX* ctx;
  char *source, *msgs;
  int i;
  if (argc != 4) {
    fprintf(stderr, "usage: tvhost DEFINITIONS MESSAGES PROGRAM\n");
    return 2;
  }
  msgs = readall(argv[2]);
  source = readall(argv[3]);
  if (!msgs || !source) {
    fprintf(stderr, "tvhost: cannot read %s\n", msgs ? argv[3] : argv[2]);
    return 2;
  }
  readmessages(msgs);
  ctx = calloc(1, sizeof *ctx);
  ctx->level = TARVIK_LEVEL;
  ctx->name = "TVHOST";
  ctx->path = argv[1];
  for (i = 0; i < TV_NENTRIES; i++) ctx->entry[i] = (TVENTRY)nothing;
  ctx->entry[TV_useronerror] = NULL;
  ctx->entry[TV_hostsay] = (TVENTRY)say;
  ctx->entry[TV_hosterror] = (TVENTRY)error;
  ctx->entry[TV_hostcompileerr] = (TVENTRY)compileerr;
  ctx->entry[TV_hostmsgtext] = (TVENTRY)msgtext;
  newthread(ctx);
  exprun(ctx, source, '&');
  delthread(ctx);
  free(ctx);
  free(source);
  free(msgs);
  return failed;
}
