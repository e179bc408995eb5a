// kstmail's entry: the request checked and converted, the message built with libcurl's MIME
// and sent over SMTP with the account of the settings file (mail/kstmail.h). libcurl and the
// TLS libraries under it are opened at the first send, not when the program binds kstmail at
// start-up: they cost the start a tenth of a second.
#include "mail/kstmail.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mail/mailconf.h"
#include "mail/mailmsg.h"
#include "platform/big5conv.h"

namespace {

// Turns one request into one SMTP message and answers 1 when the server took it, else 0. SendMail
// passes the request to sendmail, which checks and converts the slots, reads the account's
// settings, gets libcurl's functions from curlapi and keeps the objects of the send in a SEND,
// whose destructor frees them on each return. The request and settings are checked before libcurl
// is opened, so a refused request never loads it. Slots are numbered from 1 here and shifted by
// one for the array; a null slot reads as an empty text.
std::string slottext(const MAILREQUEST* r, int i) {
  const char* s = r->slot[i - 1];
  return s ? big5toutf8(s) : std::string();
}

void warn(const std::string& why) { std::fprintf(stderr, "kstmail: %s\n", why.c_str()); }

// libcurl's entry points, opened once (null: libcurl is not installed).
struct CURLAPI {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_global_init) global_init;
  decltype(&curl_mime_init) mime_init;
  decltype(&curl_mime_free) mime_free;
  decltype(&curl_mime_addpart) mime_addpart;
  decltype(&curl_mime_data) mime_data;
  decltype(&curl_mime_type) mime_type;
  decltype(&curl_mime_encoder) mime_encoder;
  decltype(&curl_mime_filedata) mime_filedata;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
};

// F is deduced from the field passed in, so the cast always has that field's own function type. A
// name that is not found leaves null in the field and false as the answer, which ends the && chain
// in curlapi.
template <class F>
bool sym(void* h, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(h, name));
  return f != nullptr;
}

// Both statics are set up once, on the first call. A failure is remembered as well: later calls
// answer null without trying dlopen again. The handle is never closed, because the pointers in c
// lead into the loaded library.
const CURLAPI* curlapi() {
  static CURLAPI c;
  static bool ok = [] {
    void* h = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!h) return false;
    bool all = sym(h, "curl_easy_init", c.easy_init) &&
             sym(h, "curl_easy_cleanup", c.easy_cleanup) &&
             sym(h, "curl_easy_perform", c.easy_perform) &&
             sym(h, "curl_easy_setopt", c.easy_setopt) &&
             sym(h, "curl_easy_strerror", c.easy_strerror) &&
             sym(h, "curl_global_init", c.global_init) &&
             sym(h, "curl_mime_init", c.mime_init) &&
             sym(h, "curl_mime_free", c.mime_free) &&
             sym(h, "curl_mime_addpart", c.mime_addpart) &&
             sym(h, "curl_mime_data", c.mime_data) &&
             sym(h, "curl_mime_type", c.mime_type) &&
             sym(h, "curl_mime_encoder", c.mime_encoder) &&
             sym(h, "curl_mime_filedata", c.mime_filedata) &&
             sym(h, "curl_slist_append", c.slist_append) &&
             sym(h, "curl_slist_free_all", c.slist_free_all);
    // Runs inside the once-only initializer and before a SEND can call easy_init, so the global
    // set-up happens a single time, and only when every name was found.
    if (all) c.global_init(CURL_GLOBAL_DEFAULT);
    return all;
  }();
  return ok ? &c : nullptr;
}

// The curl objects of one send, freed whatever path it takes.
struct SEND {
  explicit SEND(const CURLAPI& api) : c(api) {}
  const CURLAPI& c;
  // Members are initialized in the order they are declared, so c must stay above curl: this
  // initializer already calls through it.
  CURL* curl = c.easy_init();
  curl_mime* mime = nullptr;
  curl_slist* headers = nullptr;
  curl_slist* rcpt = nullptr;
  ~SEND() {
    c.slist_free_all(headers);
    c.slist_free_all(rcpt);
    if (mime) c.mime_free(mime);
    if (curl) c.easy_cleanup(curl);
  }
};

// Attachment names: "\" becomes "/"; empty pieces are skipped.
std::vector<std::string> attachments(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  // With <= an empty text makes one pass and yields nothing, and the last piece ends the loop
  // because at becomes size + 1. The text " a\b.doc ; ;c.pdf" gives "a/b.doc" and "c.pdf".
  while (at <= text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    std::string f = text.substr(at, end - at);
    while (!f.empty() && f.back() == ' ') f.pop_back();
    while (!f.empty() && f.front() == ' ') f.erase(0, 1);
    // Works on UTF-8, where a byte equal to "\" is always that character. In Big5 it can be the
    // second half of a character, so the conversion in slottext must come first.
    for (char& c : f)
      if (c == '\\') c = '/';
    if (!f.empty()) out.push_back(f);
    at = end + 1;
  }
  return out;
}

int sendmail(const MAILREQUEST* r) {
  // Slot 7 is left out because the message text may have line ends. The other texts go into
  // headers, addresses or names, where a line end could start a header of its own.
  for (int i : {1, 2, 3, 4, 5, 6, 8})
    if (!mailoneline(r->slot[i - 1])) return warn("a header text holds a line end"), 0;
  MAILCONF conf;
  std::string why;
  if (!mailconfread(mailconfpath(), slottext(r, 1), conf, why)) return warn(why), 0;
  std::vector<std::string> to, cc, replyto, from;
  // To needs at least one address, the account's sender must be exactly one, Reply-To at most one,
  // and Cc may have none or several.
  if (!mailaddresses(slottext(r, 2), to) || !mailaddresses(slottext(r, 5), cc) ||
      !mailaddresses(slottext(r, 4), replyto) || !mailaddresses(conf.sender, from) || to.empty() ||
      from.size() != 1 || replyto.size() > 1)
    return warn("an address is not a plain address"), 0;

  const CURLAPI* api = curlapi();
  if (!api) return warn("libcurl cannot be opened"), 0;
  const CURLAPI& c = *api;
  SEND s(c);
  if (!s.curl) return 0;
  bool ssl = conf.tls == "ssl";
  // A port of 0 means the setting is absent: "ssl" then gives 465, the other modes 587. A port of
  // 2525 in the file is used as it stands.
  int port = conf.port > 0 ? conf.port : ssl ? 465 : 587;
  std::string url = std::string(ssl ? "smtps://" : "smtp://") + conf.server + ":" + std::to_string(port);
  c.easy_setopt(s.curl, CURLOPT_URL, url.c_str());
  c.easy_setopt(s.curl, CURLOPT_NOSIGNAL, 1L);
  c.easy_setopt(s.curl, CURLOPT_TIMEOUT, 120L);
  c.easy_setopt(s.curl, CURLOPT_SSL_VERIFYPEER, 1L);
  c.easy_setopt(s.curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // CURLUSESSL_ALL makes the send fail when the server offers no TLS, instead of going on in
  // clear. setopt is variadic, so the enum has to be passed as a long.
  if (conf.tls == "starttls") c.easy_setopt(s.curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
  if (!conf.user.empty()) {
    c.easy_setopt(s.curl, CURLOPT_USERNAME, conf.user.c_str());
    c.easy_setopt(s.curl, CURLOPT_PASSWORD, conf.password.c_str());
  }
  std::string mailfrom = "<" + from[0] + ">";
  c.easy_setopt(s.curl, CURLOPT_MAIL_FROM, mailfrom.c_str());
  // To and Cc both become envelope recipients; the headers built below only show them. libcurl
  // keeps the list's pointer, so the list belongs to s and lives past easy_perform.
  for (const auto* list : {&to, &cc})
    for (const std::string& a : *list) s.rcpt = c.slist_append(s.rcpt, ("<" + a + ">").c_str());
  c.easy_setopt(s.curl, CURLOPT_MAIL_RCPT, s.rcpt);

  auto join = [](const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& a : v) out += (out.empty() ? "" : ", ") + a;
    return out;
  };
  std::string name = slottext(r, 6);
  std::vector<std::string> headers = {
      "Date: " + maildate(std::time(nullptr)),
      "From: " + (name.empty() ? from[0] : mailphrase(name) + " <" + from[0] + ">"),
      "To: " + join(to),
      "Subject: " + mailheadertext(slottext(r, 3))};
  if (!cc.empty()) headers.push_back("Cc: " + join(cc));
  if (!replyto.empty()) headers.push_back("Reply-To: " + replyto[0]);
  for (const std::string& h : headers) s.headers = c.slist_append(s.headers, h.c_str());
  c.easy_setopt(s.curl, CURLOPT_HTTPHEADER, s.headers);

  s.mime = c.mime_init(s.curl);
  curl_mimepart* part = c.mime_addpart(s.mime);
  std::string body = slottext(r, 7);
  c.mime_data(part, body.data(), body.size());
  c.mime_type(part, "text/plain; charset=UTF-8");
  c.mime_encoder(part, "base64");
  for (const std::string& f : attachments(slottext(r, 8))) {
    part = c.mime_addpart(s.mime);
    // Fails before easy_perform, so a file that cannot be read stops the whole message rather than
    // sending it without the attachment.
    if (c.mime_filedata(part, f.c_str()) != CURLE_OK) return warn("cannot attach " + f), 0;
    c.mime_encoder(part, "base64");
  }
  c.easy_setopt(s.curl, CURLOPT_MIMEPOST, s.mime);
  CURLcode rc = c.easy_perform(s.curl);
  if (rc != CURLE_OK) return warn(std::string("not sent: ") + c.easy_strerror(rc)), 0;
  return 1;
}

}  // namespace

// C linkage and default visibility let the program find the entry by its plain name. The two
// integers are ignored and a null request answers 0.
extern "C" __attribute__((visibility("default"))) int SendMail(const MAILREQUEST* request, int, int) {
  return request ? sendmail(request) : 0;
}
