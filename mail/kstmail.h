/* kstmail: the mail library KESTRA loads at start-up. One entry:
 *
 *   int SendMail(const MAILREQUEST* request, int reserved1, int reserved2);
 *
 * sends one message and answers non-zero when the server took it. The request's eight texts are
 * Big5 (converted to UTF-8 here); MAILSEND fills them from its arguments:
 *
 *   slot  argument  meaning
 *   1     6         account: the section of the settings file that names the server
 *   2     1         To: addresses separated by "," or ";"
 *   3     2         subject
 *   4     5         Reply-To: one address
 *   5     7         Cc: addresses separated by "," or ";" (may be empty)
 *   6     3         the sender's name shown beside the account's sender address
 *   7     4         the message text, as given
 *   8     8         attachments: file names separated by ";" (may be empty)
 *
 * No slot holds a server, a user name or a password: they come from the settings file, which
 * must belong to the user and be readable by its owner only (mode 0600), else nothing is sent:
 * $KSTMAIL_CONF, else $XDG_CONFIG_HOME/kestra/kstmail.conf, else ~/.config/kestra/kstmail.conf.
 *
 *   [ACCOUNT]
 *   server = smtp.example.com
 *   port = 587                      (1 to 65535; default 587, 465 for tls = ssl)
 *   tls = starttls                  (starttls: required, the default; ssl; none: no user)
 *   sender = office@example.com
 *   user = office@example.com       (no user: no login)
 *   password = ...
 *
 * Certificates are always verified. A header text (slots 1 to 6 and 8) holding CR or LF, an
 * address that is no plain address, or a missing setting sends nothing. The subject and the
 * sender's name go as encoded words (a name of ASCII with specials as a quoted string), the
 * text as UTF-8 in base64. */
#ifndef KSTMAIL_H
#define KSTMAIL_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MAILREQUEST {
  const char* slot[8];
} MAILREQUEST;

int SendMail(const MAILREQUEST* request, int reserved1, int reserved2);

#ifdef __cplusplus
}
#endif

#endif
