// The conversation list and the five built-ins.
#include "console/dde.h"

#include <cstring>
#include <strings.h>

#include "lang/keyword.h"
#include "platform/dde/pdde.h"

DDESTATE dde;

namespace {

DDEROW* findrow(const char* service, const char* topic) {
  for (auto& r : dde.rows)
    if (strcasecmp(r.service.c_str(), service ? service : "") == 0 &&
        strcasecmp(r.topic.c_str(), topic ? topic : "") == 0)
      return &r;
  return nullptr;
}

// The bus of the conversations, connected once: one that cannot be reached leaves DDE not ready
// for the rest of the run.
bool ddebus() {
  if (dde.ready && !pddeready() && !pddeinit()) dde.ready = false;
  return dde.ready;
}

void setlogical(bool v) { setresult(v ? "T" : "F", 'L'); }

void kwddeon() { setlogical(ddeon(argtext(1), argtext(2))); }
void kwddeoff() { setlogical(ddeoff(argtext(1), argtext(2))); }
void kwddepoke() { setlogical(ddepoke(argtext(1), argtext(2), argtext(3), argtext(4))); }
void kwddepeek() {
  std::string t = ddepeek(argtext(1), argtext(2), argtext(3));
  setresult(t.c_str(), 'C');
}
void kwddeexec() { setlogical(ddeexec(argtext(1), argtext(2), argtext(3))); }

}  // namespace

// The registration only: the session bus is reached at the first DDEON (ddebus), so a start
// never waits for a bus, or for one to be launched, that no program of the run talks to.
bool ddeinit() {
  dde.ready = true;
  return true;
}

void ddeshutdown() {
  if (!dde.ready) return;
  while (!dde.rows.empty()) {
    pddedisconnect(dde.rows.back().conv);
    dde.rows.pop_back();
  }
  pddeuninit();
  dde.ready = false;
}

void ddeinstall() {
  struct {
    const char* name;
    KWHANDLER h;
  } rows[] = {{"DDEON", kwddeon}, {"DDEOFF", kwddeoff}, {"DDEPOKE", kwddepoke},
              {"DDEPEEK", kwddepeek}, {"DDEEXEC", kwddeexec}};
  for (auto& r : rows)
    if (int i = keywordfind(r.name); i > 0) kwtable.rows[i].handler = r.h;
}

bool ddeon(const char* service, const char* topic) {
  if (findrow(service, topic) || !ddebus()) return false;
  uint32_t c = pddeconnect(service, topic, DDECONNECTWAIT);
  if (!c) return false;
  dde.rows.push_back({service ? service : "", topic ? topic : "", c});
  return true;
}

bool ddeoff(const char* service, const char* topic) {
  if (!dde.ready) return false;
  DDEROW* r = findrow(service, topic);
  if (!r) return false;
  pddedisconnect(r->conv);
  dde.rows.erase(dde.rows.begin() + (r - dde.rows.data()));
  return true;
}

bool ddepoke(const char* service, const char* topic, const char* item, const char* text) {
  if (!dde.ready) return false;
  DDEROW* r = findrow(service, topic);
  if (!r) return false;
  text = text ? text : "";
  return pddepoke(r->conv, item ? item : "", text, std::strlen(text) + 1, DDEPOKEWAIT);
}

std::string ddepeek(const char* service, const char* topic, const char* item) {
  if (!dde.ready) return "";
  DDEROW* r = findrow(service, topic);
  if (!r) return "";
  std::string data;
  if (!pdderequest(r->conv, item ? item : "", data, DDEPEEKWAIT)) return "";
  char buf[DDEPEEKMAX + 1] = {};
  std::memcpy(buf, data.data(), std::min(data.size(), DDEPEEKMAX));
  return std::string(buf);   // up to the first zero byte
}

bool ddeexec(const char* service, const char* topic, const char* command) {
  if (!dde.ready) return false;
  DDEROW* r = findrow(service, topic);
  if (!r) return false;
  command = command ? command : "";
  return pddeexecute(r->conv, command, std::strlen(command) + 1, DDEEXECWAIT);
}
