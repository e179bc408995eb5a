// Conversations with other programs as a client (on the session bus, platform/dde): the
// built-ins DDEON, DDEOFF, DDEPOKE, DDEPEEK and DDEEXEC and the conversation list.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DDEROW {
  std::string service, topic;   // as given (compared ignoring case)
  uint32_t conv = 0;
};

struct DDESTATE {
  bool ready = false;
  std::vector<DDEROW> rows;     // in the order of opening
};
extern DDESTATE dde;

constexpr int DDEPOKEWAIT = 3000, DDEPEEKWAIT = 3000, DDEEXECWAIT = 5000, DDECONNECTWAIT = 3000;
constexpr size_t DDEPEEKMAX = 1000;

bool ddeinit();        // the ready flag (the bus is reached at the first DDEON; without one the
                       // flag goes off for the rest of the run)
void ddeshutdown();    // disconnects every conversation, last first, and ends the registration
void ddeinstall();     // binds the five built-ins to their keyword rows

// The built-ins' work, for callers and tests.
bool ddeon(const char* service, const char* topic);
bool ddeoff(const char* service, const char* topic);
bool ddepoke(const char* service, const char* topic, const char* item, const char* text);
std::string ddepeek(const char* service, const char* topic, const char* item);
bool ddeexec(const char* service, const char* topic, const char* command);
