// kstmail's settings: one section of the user's settings file (see kstmail.h).
#pragma once
#include <string>

struct MAILCONF {
  std::string server, sender, user, password;
  std::string tls = "starttls";   // starttls, ssl or none
  int port = 0;                   // 0: 587, or 465 for ssl
};

// The settings file's path by the environment; "" when none can be named.
std::string mailconfpath();
// Section `account` (case ignored) of the file at path into out. False, with the reason in
// why (never a value of the file), when the file is missing, not a regular file of this user,
// readable by others, the section or its server or sender is missing, the port is not 1 to
// 65535, or tls = none comes with a user (a login goes over TLS only).
bool mailconfread(const std::string& path, const std::string& account, MAILCONF& out, std::string& why);
