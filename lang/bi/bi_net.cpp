// The serial-port built-ins over the RS232 library, STATION and WHOAMI, and the network and fax
// built-ins that have nothing to do here.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "langcore/msgno.h"
#include "core/report.h"
#include "core/resolve.h"
#include "lang/args.h"
#include "lang/bi/bi_sys.h"
#include "lang/keyword.h"
#include "platform/plib.h"

namespace {

// Passes the COM built-ins on to exports of a serial library looked up by name, and works out the
// station's digits and the user's login name from the system. The library handle and the optional
// address sources live in net, set through rs232set and stationsourceset; without a handle the COM
// calls report a missing module. STATION gathers IPv4 addresses as dotted text and leaves the
// choice to stationdigits, which touches no system state.
const char RS232[] = "RS232.DLL";

std::vector<std::string> machinehostaddrs() {
  std::vector<std::string> out;
  char host[65] = {};
  // One byte less than the zeroed buffer is offered, so the name is terminated even when it is
  // cut.
  if (gethostname(host, sizeof host - 1) != 0) return out;
  addrinfo hints{}, *res = nullptr;
  hints.ai_family = AF_INET;
  // Asking for one socket type keeps getaddrinfo from listing the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0) return out;
  for (addrinfo* a = res; a; a = a->ai_next) {
    char text[INET_ADDRSTRLEN];
    auto* in = reinterpret_cast<sockaddr_in*>(a->ai_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) out.push_back(text);
  }
  freeaddrinfo(res);
  return out;
}

std::vector<std::string> machineifaddrs() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface without an address has a null ifa_addr, so that is tested before the family is
    // read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) out.push_back(text);
  }
  freeifaddrs(list);
  return out;
}

struct NETSTATE {
  void* rs232 = nullptr;
  // A null function pointer in here means the machine's own lookup is used.
  STATIONSOURCE source;
};
NETSTATE net;

// The dot belongs to the test, so only a first number of exactly 127 matches.
bool loopback(const std::string& a) { return a.compare(0, 4, "127.") == 0; }

// The RS232 export, or null after message 83 (the library or the export missing).
void* rs232entry(const char* name) {
  if (!net.rs232) {
    errorreport(MSG_MODMISSING, RS232);
    return nullptr;
  }
  void* f = plibsym(net.rs232, name);
  if (!f) errorreport(MSG_MODMISSING, name);
  return f;
}

// The library answers in text: a leading 'T' is success, and null counts as failure.
bool succeeded(const char* answer) { return answer && answer[0] == 'T'; }

// Keeps the low eight bits as a signed value: 8 stays 8, 255 becomes -1.
int8_t byte(int32_t v) { return int8_t(uint32_t(v)); }

}  // namespace

void rs232set(void* module) { net.rs232 = module; }

void stationsourceset(const STATIONSOURCE& s) { net.source = s; }

std::string stationdigits(const std::vector<std::string>& hostaddrs,
                          const std::vector<std::string>& ifaddrs) {
  std::string pick;
  // There is no break, so the last suitable host address wins, while the interface loop below
  // stops at its first.
  for (const std::string& a : hostaddrs)
    if (!loopback(a)) pick = a;
  if (pick.empty())
    for (const std::string& a : ifaddrs)
      if (!loopback(a)) {
        pick = a;
        break;
      }
  // Reached with a host list only when it holds nothing but loopback addresses.
  if (pick.empty() && !hostaddrs.empty()) pick = hostaddrs.back();
  if (pick.empty()) return "";
  std::string last = pick.substr(pick.find_last_of('.') + 1);
  std::string out = "000";
  // Filled from the right over "000": a last number of 7 gives "007", 42 gives "042".
  for (size_t i = 0; i < last.size() && i < 3; i++) out[2 - i] = last[last.size() - 1 - i];
  return out;
}

std::string stationcode(const std::string& digits) {
  // Exactly three digits are required, so std::stoi below can neither throw nor see a sign.
  if (digits.size() != 3 || digits.find_first_not_of("0123456789") != std::string::npos) return "";
  int n = std::stoi(digits);
  if (n > 255) return "";
  const char hex[] = "0123456789ABCDEF";
  // "175" gives "AF", as 175 / 16 is 10 and the remainder is 15.
  return {hex[n / 16], hex[n % 16]};
}

int stationnumber(const std::string& code) {
  if (code.size() < 2) return 0;
  // Only upper-case A to F count as hexadecimal letters: "AF" gives 10 * 16 + 15 = 175. Other
  // characters are not refused, so the result can pass 255.
  auto digit = [](char c) { return c >= 'A' && c <= 'F' ? c - 'A' + 10 : c - '0'; };
  return digit(code[0]) * 16 + digit(code[1]);
}

// COMOPEN(port 1, baud 2400, parity 0, data bits 8, stop bits 1): 0 when opened, else -1.
void bicomopen() {
  int32_t port, baud, parity, data, stop;
  if (!argint(1, port, 1) || !argint(2, baud, 2400) || !argint(3, parity, 0) ||
      !argint(4, data, 8) || !argint(5, stop, 1))
    return;
  using F = const char* (*)(int32_t, int32_t, int32_t, int32_t, int32_t);
  auto f = reinterpret_cast<F>(rs232entry("COMOPEN"));
  // A missing library or export also ends as -1, after rs232entry has reported it.
  resultnum(f && succeeded(f(port, baud, byte(parity), byte(data), byte(stop))) ? 0 : -1);
}

void bicomsends() {
  int32_t port;
  const char* text;
  if (!argint(1, port, 1) || !argstr(2, text, "")) return;
  using F = const char* (*)(int32_t, const char*);
  // The library's answer is ignored and no result is set, so a failed send shows only when the
  // library or export is missing.
  if (auto f = reinterpret_cast<F>(rs232entry("COMSENDS"))) f(port, text);
}

void bicomrecs() {
  int32_t port;
  if (!argint(1, port, 1)) return;
  using F = const char* (*)(int32_t);
  auto f = reinterpret_cast<F>(rs232entry("COMRECS"));
  const char* got = f ? f(port) : nullptr;
  resulttext(got ? got : "");
}

// COMCLOSE(port 1): 0 when closed, -1 when not; 0 without the library.
void bicomclose() {
  int32_t port;
  if (!argint(1, port, 1)) return;
  // Tested here and not left to rs232entry, because a missing library must answer 0 while a
  // missing export answers -1.
  if (!net.rs232) {
    errorreport(MSG_MODMISSING, RS232);
    resultnum(0);
    return;
  }
  using F = const char* (*)(int32_t);
  auto f = reinterpret_cast<F>(rs232entry("COMCLOSE"));
  resultnum(f && succeeded(f(port)) ? 0 : -1);
}

void bicomsend() { errorreport(MSG_NOTPROVIDED, "COMSEND()"); }

void bicomrec() {
  errorreport(MSG_NOTPROVIDED, "COMREC()");
  resultnum(0);
}

void bistation() {
  std::vector<std::string> host = net.source.hostaddrs ? net.source.hostaddrs() : machinehostaddrs();
  std::vector<std::string> ifs;
  // The interfaces are queried only when the host name gave no address outside loopback; otherwise
  // stationdigits would not look at them.
  bool needifs = true;
  for (const std::string& a : host)
    if (!loopback(a)) needifs = false;
  if (needifs) ifs = net.source.ifaddrs ? net.source.ifaddrs() : machineifaddrs();
  resulttext(stationdigits(host, ifs).c_str());
}

// WHOAMI(): the user's login name, upper case (at most 32 characters); "" when it cannot be read.
void biwhoami() {
  std::string name;
  passwd pw, *found = nullptr;
  std::vector<char> buf(4096);
  // getpwuid_r also returns 0 when the user has no entry, leaving found null, so both are tested.
  // The name points into buf and is copied while buf is alive.
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found)
    name = std::string(found->pw_name).substr(0, 32);
  upperbig5(name.data());
  resulttext(name.c_str());
}

// Reads no argument and sends nothing; the answer is the same on every call.
void bifaxsend() { resultnum(128); }
