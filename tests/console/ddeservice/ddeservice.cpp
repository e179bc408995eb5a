// A small conversation service for the tests, on the session bus as "kst.dde.TESTSVC": every
// topic answers Connect but "REFUSE"; Poke stores an item's bytes, Request gives them back
// ("LONG" is 1500 bytes, "LOG" the topics disconnected so far); items and commands named
// "SLOW" answer after 4 seconds, a command "SLOW6" after 6.
#include <dbus/dbus.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// Answers conversation calls on the session bus from a single thread. main claims the bus name,
// registers handle for every object path and then dispatches one message at a time; handle decodes
// the arguments, acts on the member name and replies. Poked items and the disconnect log live in
// these two globals until the process ends, so a later Request can read what earlier calls left.
std::map<std::string, std::string> items;
std::string disconnects;

// Gives an empty string when the argument is not an array. The bytes belong to the message, so
// they are copied out.
std::string bytesarg(DBusMessageIter* it) {
  if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_ARRAY) return "";
  DBusMessageIter arr;
  dbus_message_iter_recurse(it, &arr);
  const char* b = nullptr;
  int n = 0;
  dbus_message_iter_get_fixed_array(&arr, &b, &n);
  return std::string(b ? b : "", size_t(n));
}

void replybool(DBusConnection* c, DBusMessage* m, bool v) {
  DBusMessage* r = dbus_message_new_method_return(m);
  // libdbus reads a boolean through a pointer to dbus_bool_t, which is wider than bool, so v is
  // converted first.
  dbus_bool_t b = v;
  dbus_message_append_args(r, DBUS_TYPE_BOOLEAN, &b, DBUS_TYPE_INVALID);
  dbus_connection_send(c, r, nullptr);
  dbus_message_unref(r);
}

void replybytes(DBusConnection* c, DBusMessage* m, const std::string& s) {
  DBusMessage* r = dbus_message_new_method_return(m);
  DBusMessageIter it, arr;
  dbus_message_iter_init_append(r, &it);
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, DBUS_TYPE_BYTE_AS_STRING, &arr);
  const char* p = s.data();
  // The call takes the address of the data pointer, not the pointer itself.
  dbus_message_iter_append_fixed_array(&arr, DBUS_TYPE_BYTE, &p, int(s.size()));
  dbus_message_iter_close_container(&it, &arr);
  dbus_connection_send(c, r, nullptr);
  dbus_message_unref(r);
}

DBusHandlerResult handle(DBusConnection* c, DBusMessage* m, void*) {
  if (!dbus_message_has_interface(m, "kst.dde.Conversation")) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  // The topic is the object path without its leading slash: "/SHEET1" gives "SHEET1".
  std::string topic = dbus_message_get_path(m) + 1;
  std::string member = dbus_message_get_member(m);
  DBusMessageIter it;
  std::string a, b;
  if (dbus_message_iter_init(m, &it)) {
    a = bytesarg(&it);
    if (dbus_message_iter_next(&it)) b = bytesarg(&it);
  }
  // Without this "SLOW" plus its zero byte would not match the names below, and LASTEXEC would
  // read back one byte longer.
  if (!a.empty() && a.back() == 0) a.pop_back();   // commands travel with their zero byte
  // Sleeping here holds up every other message too, so a caller that gave up must still wait for
  // the rest of it.
  if (a == "SLOW") sleep(4);
  if (a == "SLOW6") sleep(6);
  if (member == "Connect") replybool(c, m, topic != "REFUSE");
  else if (member == "Disconnect") disconnects += (disconnects.empty() ? "" : ",") + topic;
  else if (member == "Poke") { items[a] = b; replybool(c, m, true); }
  else if (member == "Request") {
    // An item never poked answers with an empty array, since the map lookup creates it empty.
    if (a == "LONG") replybytes(c, m, std::string(1500, 'L'));
    else if (a == "LOG") replybytes(c, m, disconnects);
    else replybytes(c, m, items[a]);
  } else if (member == "Execute") { items["LASTEXEC"] = a; replybool(c, m, true); }
  else return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  dbus_connection_flush(c);
  return DBUS_HANDLER_RESULT_HANDLED;
}

}  // namespace

int main() {
  DBusError err;
  dbus_error_init(&err);
  DBusConnection* c = dbus_bus_get(DBUS_BUS_SESSION, &err);
  if (!c) {
    std::fprintf(stderr, "ddeservice: no session bus\n");
    return 1;
  }
  // Without queueing, a name already owned makes the request fail at once instead of leaving this
  // process waiting for it.
  if (dbus_bus_request_name(c, "kst.dde.TESTSVC", DBUS_NAME_FLAG_DO_NOT_QUEUE, &err) !=
      DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    std::fprintf(stderr, "ddeservice: name taken\n");
    return 1;
  }
  DBusObjectPathVTable vt{};
  vt.message_function = handle;
  // A fallback at the root receives calls for all paths below it, so topics need no registration
  // of their own.
  dbus_connection_register_fallback(c, "/", &vt, nullptr);
  while (dbus_connection_read_write_dispatch(c, -1)) {
  }
  return 0;
}
