// MAILSEND: the arguments checked and handed to the mail library's SendMail in the request's
// slot order (mail/kstmail.h); the caller's texts are never changed.
#include <cstring>
#include <string>

#include "console/outlibs.h"
#include "langcore/msgno.h"
#include "core/report.h"
#include "lang/args.h"
#include "lang/keyword.h"
#include "mail/kstmail.h"
#include "appbi/appbi.h"

namespace {

std::string trimmed(const char* s) {
  std::string t = s;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// MAILSEND(a1 ... a8): .T. when the library reports the message sent.
void bimailsend() {
  if (callframe.argc < 6) {
    errorreport(MSG_NOTTEXT, "MAILSEND()");
    return resultlog(false);
  }
  const char* a[9] = {};
  for (uint32_t i = 1; i <= 8; i++)
    if (!argstr(i, a[i], "")) return;
  for (int i = 1; i <= 6; i++)
    if (!*a[i]) {
      errorreport(MSG_NOTTEXT, "MAILSEND()");
      return resultlog(false);
    }
  // Texts that become headers hold no line end: refused as the library refuses, with .F.
  for (int i : {1, 2, 3, 5, 6, 7, 8})
    if (std::strpbrk(a[i], "\r\n")) return resultlog(false);
  if (!outsidelibs.mail || !outsidelibs.mail->SendMail) return resultlog(false);
  // slot n from argument: 1 <- 6, 2 <- 1, 3 <- 2, 4 <- 5, 5 <- 7, 6 <- 3, 7 <- 4 as given, 8 <- 8
  std::string s[9] = {"", trimmed(a[6]), trimmed(a[1]), trimmed(a[2]), trimmed(a[5]), trimmed(a[7]),
                      trimmed(a[3]), a[4], trimmed(a[8])};
  MAILREQUEST req;
  for (int i = 0; i < 8; i++) req.slot[i] = s[i + 1].c_str();
  auto send = reinterpret_cast<int (*)(const MAILREQUEST*, int, int)>(outsidelibs.mail->SendMail);
  resultlog((send(&req, 0, 0) & 0xFF) != 0);
}

}  // namespace

void mailinstall() {
  if (int i = keywordfind("MAILSEND"); i > 0) kwtable.rows[i].handler = bimailsend;
}
