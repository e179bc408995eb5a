// Client conversations on the session bus through libdbus (blocking calls with time-outs).
#include "platform/dde/pdde.h"

#include <dbus/dbus.h>

#include <cctype>
#include <cstdio>
#include <map>

namespace {

// The bus name and object path that each call of one conversation is addressed to.
struct CONV {
  std::string name, path;
};

// One state for the process. A null bus means not initialised. Ids start at 1 because pddeconnect
// answers 0 for failure.
struct DDESTATE {
  DBusConnection* bus = nullptr;
  std::map<uint32_t, CONV> convs;
  uint32_t next = 1;
};

DDESTATE& st() {
  static DDESTATE s;
  return s;
}

// Makes a text fit for a bus name element or path element: ASCII letters are upper-cased, digits
// stay, and every other byte becomes "_" and two hex digits. "My-App" gives "MY_2DAPP"; the
// underscore itself gives "_5F".
std::string encode(const char* s) {
  std::string out;
  for (const unsigned char* p = (const unsigned char*)(s ? s : ""); *p; p++) {
    if (std::isalnum(*p) && *p < 0x80) {
      out += char(std::toupper(*p));
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "_%02X", *p);
      out += buf;
    }
  }
  // A bus name element may not start with a digit and neither element may be empty, so "1a" gives
  // "_1A" and a null or empty text gives "_".
  if (out.empty() || std::isdigit((unsigned char)out[0])) out.insert(out.begin(), '_');
  return out;
}

void appendbytes(DBusMessageIter* it, const char* data, size_t len) {
  DBusMessageIter arr;
  dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, DBUS_TYPE_BYTE_AS_STRING, &arr);
  // libdbus wants the address of the pointer to the bytes, not the pointer itself.
  dbus_message_iter_append_fixed_array(&arr, DBUS_TYPE_BYTE, &data, int(len));
  dbus_message_iter_close_container(it, &arr);
}

// Calls a method; answers the reply (to unref) or null on any failure or time-out.
DBusMessage* call(const CONV& c, const char* method, const char* a, size_t alen, const char* b,
                  size_t blen, int nargs, int timeoutms) {
  DDESTATE& s = st();
  if (!s.bus) return nullptr;
  DBusMessage* m = dbus_message_new_method_call(c.name.c_str(), c.path.c_str(), PDDEIFACE, method);
  if (!m) return nullptr;
  DBusMessageIter it;
  dbus_message_iter_init_append(m, &it);
  if (nargs >= 1) appendbytes(&it, a, alen);
  if (nargs >= 2) appendbytes(&it, b, blen);
  DBusError err;
  dbus_error_init(&err);
  // An error reply from the service also comes back as null with err set, so callers cannot tell
  // it from a time-out.
  DBusMessage* r = dbus_connection_send_with_reply_and_block(s.bus, m, timeoutms, &err);
  dbus_message_unref(m);
  if (dbus_error_is_set(&err)) dbus_error_free(&err);
  return r;
}

// Takes over the reply and releases it; null is accepted, so the result of call can be passed
// straight in. A reply of another type counts as false.
bool boolreply(DBusMessage* r) {
  if (!r) return false;
  dbus_bool_t v = false;
  DBusMessageIter it;
  bool ok = dbus_message_iter_init(r, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_BOOLEAN;
  if (ok) dbus_message_iter_get_basic(&it, &v);
  dbus_message_unref(r);
  return ok && v;
}

// The pointer stays valid while other conversations come and go, until this one is erased or
// pddeuninit clears the map.
const CONV* conv(uint32_t id) {
  auto i = st().convs.find(id);
  return i == st().convs.end() ? nullptr : &i->second;
}

}  // namespace

std::string pddebusname(const char* service) { return "kst.dde." + encode(service); }
std::string pddepath(const char* topic) { return "/" + encode(topic); }

bool pddeinit() {
  DDESTATE& s = st();
  if (s.bus) return true;
  DBusError err;
  dbus_error_init(&err);
  // A private connection, because libdbus forbids closing a shared one and pddeuninit closes it.
  s.bus = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
  if (dbus_error_is_set(&err)) dbus_error_free(&err);
  // Otherwise libdbus would end the whole process when the bus goes away.
  if (s.bus) dbus_connection_set_exit_on_disconnect(s.bus, false);
  return s.bus != nullptr;
}

void pddeuninit() {
  DDESTATE& s = st();
  if (!s.bus) return;
  dbus_connection_close(s.bus);
  dbus_connection_unref(s.bus);
  s.bus = nullptr;
  // Services are sent no Disconnect here. The id counter runs on, so a later session does not
  // start again at 1.
  s.convs.clear();
}

bool pddeready() { return st().bus != nullptr; }

uint32_t pddeconnect(const char* service, const char* topic, int timeoutms) {
  CONV c{pddebusname(service), pddepath(topic)};
  // The conversation is recorded only after the service answers true.
  if (!boolreply(call(c, "Connect", nullptr, 0, nullptr, 0, 0, timeoutms))) return 0;
  uint32_t id = st().next++;
  st().convs[id] = c;
  return id;
}

void pddedisconnect(uint32_t id) {
  const CONV* c = conv(id);
  if (!c) return;
  if (st().bus) {   // no reply awaited: a vanished service must not hold up shut-down
    DBusMessage* m = dbus_message_new_method_call(c->name.c_str(), c->path.c_str(), PDDEIFACE, "Disconnect");
    if (m) {
      dbus_message_set_no_reply(m, true);
      dbus_connection_send(st().bus, m, nullptr);
      // Sending only queues the message; the flush writes it out before the caller may close the
      // bus.
      dbus_connection_flush(st().bus);
      dbus_message_unref(m);
    }
  }
  st().convs.erase(id);
}

bool pddepoke(uint32_t id, const char* item, const char* data, size_t len, int timeoutms) {
  const CONV* c = conv(id);
  if (!c || !item) return false;
  return boolreply(call(*c, "Poke", item, std::char_traits<char>::length(item), data, len, 2, timeoutms));
}

bool pdderequest(uint32_t id, const char* item, std::string& out, int timeoutms) {
  out.clear();
  const CONV* c = conv(id);
  if (!c || !item) return false;
  DBusMessage* r = call(*c, "Request", item, std::char_traits<char>::length(item), nullptr, 0, 1, timeoutms);
  if (!r) return false;
  DBusMessageIter it, arr;
  bool ok = dbus_message_iter_init(r, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY &&
            dbus_message_iter_get_element_type(&it) == DBUS_TYPE_BYTE;
  if (ok) {
    dbus_message_iter_recurse(&it, &arr);
    const char* bytes = nullptr;
    int n = 0;
    dbus_message_iter_get_fixed_array(&arr, &bytes, &n);
    // The bytes belong to the reply, so they are copied before it is released. An empty array is a
    // success with empty out.
    out.assign(bytes ? bytes : "", size_t(n));
  }
  dbus_message_unref(r);
  return ok;
}

bool pddeexecute(uint32_t id, const char* command, size_t len, int timeoutms) {
  const CONV* c = conv(id);
  if (!c) return false;
  return boolreply(call(*c, "Execute", command, len, nullptr, 0, 1, timeoutms));
}
