// The mail library as KESTRA loads it: a Big5 subject and text sent to a loopback SMTP sink
// started here, the received message decoded by Python's email package; settings that others
// may read, and line ends in a header, send nothing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "mail/kstmail.h"
#include "platform/big5conv.h"
#include "tests/support/testsupport.h"

namespace {

// One SMTP session on 127.0.0.1: the commands it was sent and the message's data.
struct SINK {
  // -1 means closed, which lets wait() run a second time from the destructor without harm.
  int listener = -1;
  int port = 0;
  // Each command is kept with a line feed after it, so a test can search for several in a row.
  // data holds the text after DATA without the closing dot.
  std::string commands, data;
  int connections = 0;
  std::thread th;

  // Binding to port 0 lets the system choose a free port, which getsockname() then reads back. If
  // a step fails, port stays 0 and no thread starts, and the tests check for that. The socket
  // listens before the thread runs, so a client may connect before accept() is reached.
  SINK() {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      return;
    port = ntohs(a.sin_port);
    th = std::thread([this] { serve(); });
  }
  ~SINK() { wait(); }
  // Ends the sink: the session that came has ended, or none will come.
  void wait() {
    // The order matters: shutdown() wakes an accept() that is still waiting, join() lets a running
    // session finish, and the descriptor is closed only when the thread no longer uses it. After
    // this the test may read what the thread recorded.
    if (listener >= 0) ::shutdown(listener, SHUT_RDWR);
    if (th.joinable()) th.join();
    if (listener >= 0) ::close(listener);
    listener = -1;
  }
  void serve() {
    int c = ::accept(listener, nullptr, nullptr);
    // accept() fails when wait() shuts the listener down, so no connection is counted.
    if (c < 0) return;
    connections++;
    auto say = [c](const char* s) { return ::write(c, s, std::strlen(s)); };
    say("220 sink ESMTP\r\n");
    // A read may bring half a line or several lines, so the bytes are gathered here and the inner
    // loop takes out what is complete.
    std::string in;
    bool indata = false;
    char buf[4096];
    for (;;) {
      ssize_t r = ::read(c, buf, sizeof buf);
      if (r <= 0) break;
      in.append(buf, size_t(r));
      for (;;) {
        if (indata) {
          size_t end = in.find("\r\n.\r\n");
          if (end == std::string::npos) break;
          // The line end before the dot belongs to the message, so two bytes of the mark are kept
          // and all five are erased. With "Hi\r\n.\r\n" the mark is found at 2, data becomes
          // "Hi\r\n" and nothing is left in the buffer.
          data = in.substr(0, end + 2);
          in.erase(0, end + 5);
          indata = false;
          say("250 taken\r\n");
          continue;
        }
        size_t eol = in.find("\r\n");
        if (eol == std::string::npos) break;
        std::string line = in.substr(0, eol);
        in.erase(0, eol + 2);
        commands += line + "\n";
        std::string verb = line.substr(0, 4);
        if (verb == "EHLO" || verb == "HELO") say("250 sink\r\n");
        else if (verb == "DATA") {
          say("354 go on\r\n");
          indata = true;
        } else if (verb == "QUIT") {
          say("221 bye\r\n");
          ::close(c);
          return;
        } else say("250 ok\r\n");
      }
    }
    ::close(c);
  }
};

using SENDMAIL = int (*)(const MAILREQUEST*, int, int);

// Loads the built library at run time and calls its SendMail directly, without the evaluator.
// Settings come from a file in the test's own directory.
class KstMail : public ::testing::Test {
 protected:
  void* lib = nullptr;
  SENDMAIL send = nullptr;
  TempDir t;
  void SetUp() override {
    // RTLD_NOW resolves the library's functions at once, so a missing one fails here and not in
    // the middle of a send.
    lib = dlopen(KSTMAILLIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    send = reinterpret_cast<SENDMAIL>(dlsym(lib, "SendMail"));
    ASSERT_NE(send, nullptr);
    setenv("KSTMAIL_CONF", t.file("kstmail.conf").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("KSTMAIL_CONF");
    // TearDown also runs after a failed SetUp, when lib may still be null.
    if (lib) dlclose(lib);
  }
  void settings(int port, mode_t mode, const std::string& more = "") {
    settingstext("server = 127.0.0.1\nport = " + std::to_string(port) + "\ntls = none\n" + more, mode);
  }
  void settingstext(const std::string& lines, mode_t mode = 0600) {
    // The section is OFFICE while the requests ask for office, so the account is found without
    // regard to case. The sender line is added to whatever settings a test gives. The mode is set
    // after writing, as the file may already exist with another one.
    writebytes(t.file("kstmail.conf"), "# test account\n[OFFICE]\n" + lines + "sender = office@kestra.test\n");
    ::chmod(t.file("kstmail.conf").c_str(), mode);
  }
};

// Python's reading of a message: the subject, the sender's name, then the text, as UTF-8.
std::string pyread(const std::string& file) {
  // policy.default makes Python decode the encoded words. Error output is joined to the result, so
  // a failing script shows up in the comparison.
  return runoutput("/usr/bin/python3 -c \"import sys, email\nfrom email import policy\n"
                   "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.default)\n"
                   "out = str(m['subject']) + '|' + m['from'].addresses[0].display_name + '|' + "
                   "m['to'] + '|' + m['reply-to'] + '|' + m.get_body(('plain',)).get_content()\n"
                   "sys.stdout.buffer.write(out.replace('\\r\\n', '\\n').encode('utf-8'))\" " +
                   shellquote(file) + " 2>&1");
}

TEST_F(KstMail, ABig5MessageReachesTheSinkAndDecodesToTheSameText) {
  SINK sink;
  ASSERT_GT(sink.port, 0);
  settings(sink.port, 0600);
  // In UTF-8 and base64 this subject is longer than the 75 characters one encoded word may have,
  // so it has to be split without breaking a character.
  const std::string subject = utf8tobig5("月結單 二零二四年三月 (續) 與客戶對帳的明細及付款期限說明");
  const std::string body = utf8tobig5("王先生您好:\r\n附上本月對帳單, 謝謝。");
  const std::string name = utf8tobig5("會計室");
  // The slots in order are account, to, subject, reply address, copy, sender's name, body and
  // attachment. Two receivers stand in one text with a semicolon between them, and each must get a
  // RCPT command of its own.
  MAILREQUEST r = {{"office", "wang@client.test; lee@client.test", subject.c_str(), "acct@kestra.test", "",
                    name.c_str(), body.c_str(), ""}};
  EXPECT_EQ(send(&r, 0, 0) & 0xFF, 1);
  // Waits for the session's thread to end before its commands and data are read.
  sink.wait();
  EXPECT_NE(sink.commands.find("MAIL FROM:<office@kestra.test>"), std::string::npos) << sink.commands;
  EXPECT_NE(sink.commands.find("RCPT TO:<wang@client.test>\nRCPT TO:<lee@client.test>"), std::string::npos)
      << sink.commands;
  // the headers are ASCII: the Chinese texts go as encoded words, the text in base64
  for (unsigned char c : sink.data) EXPECT_LT(c, 0x80) << sink.data;
  EXPECT_NE(sink.data.find("Subject: =?UTF-8?B?"), std::string::npos) << sink.data;
  writebytes(t.file("mail.eml"), sink.data);
  EXPECT_EQ(pyread(t.file("mail.eml")),
            "月結單 二零二四年三月 (續) 與客戶對帳的明細及付款期限說明|會計室|wang@client.test, lee@client.test|"
            "acct@kestra.test|王先生您好:\n附上本月對帳單, 謝謝。");
}

TEST_F(KstMail, SettingsOthersMayReadOrAHeaderLineEndSendNothing) {
  SINK sink;
  ASSERT_GT(sink.port, 0);
  MAILREQUEST r = {{"office", "wang@client.test", "Hello", "acct@kestra.test", "", "Office", "text", ""}};
  // With 0644 others may read the file, so the send is refused. The mode goes back to 0600 below,
  // so that the later refusals come from the slots.
  settings(sink.port, 0644);
  EXPECT_EQ(send(&r, 0, 0), 0);
  settings(sink.port, 0600);
  struct Case {
    int slot;
    const char* text;
  } cases[] = {{3, "Hello\r\nBcc: spy@else.test"}, {2, "wang@client.test\nspy@else.test"},
               {6, "Office\r\n"}, {2, "not an address"}, {4, "a@b.test, c@d.test"}, {1, "NOSUCH"}};
  // Slots are counted from 1 in the table and from 0 in the array. A fresh copy of the good
  // request is taken on each turn, so one slot is wrong at a time.
  for (const Case& c : cases) {
    MAILREQUEST bad = r;
    bad.slot[c.slot - 1] = c.text;
    EXPECT_EQ(send(&bad, 0, 0), 0) << c.slot << " " << c.text;
  }
  EXPECT_EQ(sink.connections, 0) << "nothing reached the server";
}

// A login goes over TLS only, and the port is 1 to 65535 in digits: other settings are refused
// before anything is sent.
TEST_F(KstMail, SettingsThatWouldSendALoginInClearOrABadPortSendNothing) {
  SINK sink;
  ASSERT_GT(sink.port, 0);
  std::string port = std::to_string(sink.port);
  MAILREQUEST r = {{"office", "wang@client.test", "Hello", "acct@kestra.test", "", "Office", "text", ""}};
  const std::string at = "server = 127.0.0.1\nport = " + port + "\n", near = "server = 127.0.0.1\n";
  // A user needs TLS, with or without a password. The largest port is the sink's own plus 65536 *
  // 65536, or 2 to the power of 32: cut to 32 bits it would be the right port again, so it must be
  // refused as a number that is too large.
  const std::string refused[] = {at + "tls = none\nuser = office\npassword = secret\n",
                                 at + "tls = none\nuser = office\n",
                                 near + "port = 0\ntls = none\n",
                                 near + "port = 65536\ntls = none\n",
                                 near + "port = -25\ntls = none\n",
                                 near + "port = " + port + "x\ntls = none\n",
                                 near + "port = " + std::to_string(sink.port + 65536L * 65536L) + "\ntls = none\n",
                                 near + "port =\ntls = none\n"};
  for (const std::string& lines : refused) {
    settingstext(lines);
    EXPECT_EQ(send(&r, 0, 0), 0) << lines;
  }
  EXPECT_EQ(sink.connections, 0) << "nothing reached the server";
  EXPECT_EQ(sink.commands.find("AUTH"), std::string::npos);
  // the same settings without the user send, on the port given
  settingstext("server = 127.0.0.1\nport = " + port + "\ntls = none\n");
  // The sink takes one session and none has come yet, so this send proves that the refusals above
  // were due to the settings and not to the server.
  EXPECT_EQ(send(&r, 0, 0) & 0xFF, 1);
  sink.wait();
  EXPECT_EQ(sink.connections, 1);
  EXPECT_EQ(sink.commands.find("AUTH"), std::string::npos) << sink.commands;
}

// A sender's name with specials stays one name beside the account's one address.
TEST_F(KstMail, ASendersNameWithSpecialsIsOneDisplayName) {
  // shown is the name as a mail reader decodes it, header the start of the raw line. Specials such
  // as < , or a dot put the name in quotes, with a backslash before a quote or a backslash. A
  // plain name goes as it is, and a Chinese one becomes an encoded word that covers its specials
  // too.
  const struct {
    std::string name, shown, header;
  } cases[] = {
      {"Evil <boss@else.test>, Office", "Evil <boss@else.test>, Office", "From: \"Evil <boss@else.test>, Office\" <"},
      {"Say \"hi\" \\ bye", "Say \"hi\" \\ bye", "From: \"Say \\\"hi\\\" \\\\ bye\" <"},
      {"Acct. Dept", "Acct. Dept", "From: \"Acct. Dept\" <"},
      {"Plain Name", "Plain Name", "From: Plain Name <"},
      {utf8tobig5("會計室 <x@y>"), "會計室 <x@y>", "From: =?UTF-8?B?"},
  };
  for (const auto& c : cases) {
    // A sink serves one session, so each name gets a new one.
    SINK sink;
    ASSERT_GT(sink.port, 0);
    settings(sink.port, 0600);
    MAILREQUEST r = {{"office", "wang@client.test", "Hello", "acct@kestra.test", "", c.name.c_str(), "text", ""}};
    EXPECT_EQ(send(&r, 0, 0) & 0xFF, 1) << c.shown;
    sink.wait();
    EXPECT_NE(sink.data.find(c.header), std::string::npos) << sink.data;
    writebytes(t.file("mail.eml"), sink.data);
    std::string got = runoutput(
        "/usr/bin/python3 -c \"import sys, email\nfrom email import policy\n"
        "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.default)\n"
        "a = m['from'].addresses\n"
        "sys.stdout.buffer.write((str(len(a)) + '|' + a[0].display_name + '|' + a[0].addr_spec).encode('utf-8'))\" " +
        shellquote(t.file("mail.eml")) + " 2>&1");
    // The leading 1 is the number of sender addresses: neither the comma nor the address inside
    // the name may turn into a second one.
    EXPECT_EQ(got, "1|" + c.shown + "|office@kestra.test") << c.shown;
  }
}

}  // namespace
