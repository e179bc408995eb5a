/* A user library for the tests of LOAD, DLLDEF and CALL: small results of each width, texts,
   twenty arguments, a call counter, a function that faults, a text that points nowhere and a
   function that writes past a text it was given. */
#include <stdio.h>
#include <string.h>

static int calls;
static char greeting[64];

int kcount(void) { return ++calls; }
int kcalls(void) { return calls; }
int ktimes(int x) { calls++; return x * 1000; }
int kecho(int x) { calls++; return x; }
int kadd(int a, int b) { return a + b; }
const char* kgreet(const char* s) {
  snprintf(greeting, sizeof greeting, "hi %s", s ? s : "(null)");
  return greeting;
}
const char* knull(void) { return NULL; }
int klen(const char* s) { return s ? (int)strlen(s) : -1; }
int ksum20(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10,
           int a11, int a12, int a13, int a14, int a15, int a16, int a17, int a18, int a19,
           int a20) {
  return a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11 + a12 + a13 + a14 + a15 + a16 +
         a17 + a18 + a19 + a20;
}
/* A text result that points nowhere. */
const char* kbadtext(void) { return (const char*)16; }
int kfault(int x) {
  volatile int* p = (volatile int*)(long)(x - x);
  return *p;
}
/* Writes n bytes "X" into the caller's text, as a callee that trusts a length it was given:
   the number written; ktfill answers the text. */
int kfill(char* s, int n) {
  memset(s, 'X', (size_t)n);
  return n;
}
const char* ktfill(char* s, int n) {
  kfill(s, n);
  return s;
}
/* An export named like a built-in keyword. */
int ABS(int x) { return -1; }
