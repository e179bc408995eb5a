// The default message reporter: records the last message; 70 and 111 end the program.
#include "core/report.h"

#include <cstdlib>
#include <string>

#include "langcore/msgno.h"
#include "platform/big5conv.h"

// Sends each message through one replaceable hook. Until another is installed, the default
// reporter counts it and overwrites the number and text kept here.
static REPORTLOG g_log;

static void defaultreport(int num, const char* text) {
  g_log.count++;
  g_log.num = num;
  g_log.text = text ? text : "";
  if (num == MSG_NOROOM || num == MSG_INTERNAL) {
    std::string line = "\nSystem Error ! Error Code : " + std::to_string(num) + " , " + (text ? text : "") + "\n";
    big5toerr(line.c_str());
    std::exit(1);
  }
}

static ERRORHOOK g_hook = defaultreport;

void errorreport(int num, const char* text) { g_hook(num, text); }

ERRORHOOK errorhook(ERRORHOOK hook) {
  ERRORHOOK old = g_hook;
  // Null puts the default reporter back, so g_hook can be called without a test.
  g_hook = hook ? hook : defaultreport;
  return old;
}

// This is the live log, so later reports show through the reference.
REPORTLOG& reportlog() { return g_log; }
void reportlogreset() { g_log = REPORTLOG(); }
