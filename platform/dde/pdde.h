// Client conversations in place of DDE: calls on the session bus. A service and topic name a
// bus name "kst.dde.SERVICE" and an object path "/TOPIC" (ASCII letters upper-cased, other
// bytes than letters and digits as "_" and two hex digits); the object answers the interface
// "kst.dde.Conversation": Connect() -> b, Disconnect(), Poke(ay item, ay data) -> b,
// Request(ay item) -> ay, Execute(ay command) -> b. Texts travel as bytes (Big5 unchanged).
#pragma once
#include <cstdint>
#include <string>

constexpr const char* PDDEIFACE = "kst.dde.Conversation";

bool pddeinit();      // connects to the session bus; false when there is none
void pddeuninit();
bool pddeready();
// A conversation id (above 0), or 0 when no service answered Connect within timeoutms.
uint32_t pddeconnect(const char* service, const char* topic, int timeoutms);
void pddedisconnect(uint32_t conv);
bool pddepoke(uint32_t conv, const char* item, const char* data, size_t len, int timeoutms);
bool pdderequest(uint32_t conv, const char* item, std::string& out, int timeoutms);
bool pddeexecute(uint32_t conv, const char* command, size_t len, int timeoutms);
// Names on the bus.
std::string pddebusname(const char* service);
std::string pddepath(const char* topic);
