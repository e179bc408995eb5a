/* A serial library for the tests of the COM built-ins: records each call's arguments. */
#include <stdio.h>
#include <string.h>

/* Each COM call overwrites this, so rs232last shows only the latest one, cut to 255 characters. */
static char lastcall[256];
static char received[64] = "\xA4\xA4 data";

const char* rs232last(void) { return lastcall; }

const char* COMOPEN(int port, int baud, int parity, int data, int stop) {
  snprintf(lastcall, sizeof lastcall, "OPEN %d %d %d %d %d", port, baud, parity, data, stop);
  /* Port 9 plays the failing port: FAIL here, NULL from COMRECS and COMCLOSE, while COMSENDS still
     answers T for it. */
  return port == 9 ? "FAIL" : "TRUE";
}
const char* COMSENDS(int port, const char* text) {
  snprintf(lastcall, sizeof lastcall, "SENDS %d %s", port, text);
  return "T";
}
const char* COMRECS(int port) {
  snprintf(lastcall, sizeof lastcall, "RECS %d", port);
  return port == 9 ? NULL : received;
}
const char* COMCLOSE(int port) {
  snprintf(lastcall, sizeof lastcall, "CLOSE %d", port);
  return port == 9 ? NULL : "T";
}
