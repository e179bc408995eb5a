// kstmail's entry: the request checked and converted, the message built with libcurl's MIME
// and sent over SMTP with the account of the settings file (mail/kstmail.h).
#include "mail/kstmail.h"

#include <curl/curl.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "mail/mailconf.h"
#include "mail/mailmsg.h"
#include "platform/big5conv.h"

namespace {

std::string slottext(const MAILREQUEST* r, int i) {
  const char* s = r->slot[i - 1];
  return s ? big5toutf8(s) : std::string();
}

void warn(const std::string& why) { std::fprintf(stderr, "kstmail: %s\n", why.c_str()); }

// The curl objects of one send, freed whatever path it takes.
struct SEND {
  CURL* curl = curl_easy_init();
  curl_mime* mime = nullptr;
  curl_slist* headers = nullptr;
  curl_slist* rcpt = nullptr;
  ~SEND() {
    curl_slist_free_all(headers);
    curl_slist_free_all(rcpt);
    if (mime) curl_mime_free(mime);
    if (curl) curl_easy_cleanup(curl);
  }
};

// Attachment names: "\" becomes "/"; empty pieces are skipped.
std::vector<std::string> attachments(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    std::string f = text.substr(at, end - at);
    while (!f.empty() && f.back() == ' ') f.pop_back();
    while (!f.empty() && f.front() == ' ') f.erase(0, 1);
    for (char& c : f)
      if (c == '\\') c = '/';
    if (!f.empty()) out.push_back(f);
    at = end + 1;
  }
  return out;
}

int sendmail(const MAILREQUEST* r) {
  for (int i : {1, 2, 3, 4, 5, 6, 8})
    if (!mailoneline(r->slot[i - 1])) return warn("a header text holds a line end"), 0;
  MAILCONF conf;
  std::string why;
  if (!mailconfread(mailconfpath(), slottext(r, 1), conf, why)) return warn(why), 0;
  std::vector<std::string> to, cc, replyto, from;
  if (!mailaddresses(slottext(r, 2), to) || !mailaddresses(slottext(r, 5), cc) ||
      !mailaddresses(slottext(r, 4), replyto) || !mailaddresses(conf.sender, from) || to.empty() ||
      from.size() != 1 || replyto.size() > 1)
    return warn("an address is not a plain address"), 0;

  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  SEND s;
  if (!s.curl) return 0;
  bool ssl = conf.tls == "ssl";
  int port = conf.port > 0 ? conf.port : ssl ? 465 : 587;
  std::string url = std::string(ssl ? "smtps://" : "smtp://") + conf.server + ":" + std::to_string(port);
  curl_easy_setopt(s.curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(s.curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(s.curl, CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(s.curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(s.curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (conf.tls == "starttls") curl_easy_setopt(s.curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
  if (!conf.user.empty()) {
    curl_easy_setopt(s.curl, CURLOPT_USERNAME, conf.user.c_str());
    curl_easy_setopt(s.curl, CURLOPT_PASSWORD, conf.password.c_str());
  }
  std::string mailfrom = "<" + from[0] + ">";
  curl_easy_setopt(s.curl, CURLOPT_MAIL_FROM, mailfrom.c_str());
  for (const auto* list : {&to, &cc})
    for (const std::string& a : *list) s.rcpt = curl_slist_append(s.rcpt, ("<" + a + ">").c_str());
  curl_easy_setopt(s.curl, CURLOPT_MAIL_RCPT, s.rcpt);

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
  for (const std::string& h : headers) s.headers = curl_slist_append(s.headers, h.c_str());
  curl_easy_setopt(s.curl, CURLOPT_HTTPHEADER, s.headers);

  s.mime = curl_mime_init(s.curl);
  curl_mimepart* part = curl_mime_addpart(s.mime);
  std::string body = slottext(r, 7);
  curl_mime_data(part, body.data(), body.size());
  curl_mime_type(part, "text/plain; charset=UTF-8");
  curl_mime_encoder(part, "base64");
  for (const std::string& f : attachments(slottext(r, 8))) {
    part = curl_mime_addpart(s.mime);
    if (curl_mime_filedata(part, f.c_str()) != CURLE_OK) return warn("cannot attach " + f), 0;
    curl_mime_encoder(part, "base64");
  }
  curl_easy_setopt(s.curl, CURLOPT_MIMEPOST, s.mime);
  CURLcode rc = curl_easy_perform(s.curl);
  if (rc != CURLE_OK) return warn(std::string("not sent: ") + curl_easy_strerror(rc)), 0;
  return 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int SendMail(const MAILREQUEST* request, int, int) {
  return request ? sendmail(request) : 0;
}
