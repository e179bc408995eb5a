/*
 * Keeps the numbered table of printers and answers lookups by position, by name or by a profile
 * string. The table is filled at once by printerlistinit or, after printerlistlater, by the first
 * count or search. Settings are built at their first request and stay until printerdevmodesfree;
 * pointers handed out point into the table and die when it is filled again.
 */
#include "print/prtlist.h"

#include <cstring>

#include "langcore/big5cut.h"
#include "langcore/big5text.h"
#include "platform/big5conv.h"

PRINTERLIST printers;
const char PRTPDFNAME[] = "PDF";

namespace {

// The paper-size names, spelled as the table of standard codes holds them; code = index + 1.
const char* const papernames[] = {
    "letter", "lettersmall", "tabloid", "leger", "legal", "statement", "executive", "a3", "a4",
    "a4small", "a5", "b4", "b5", "folio", "quarto", "10x14", "11x17", "note", "env_9", "env_10",
    "env_11", "env_12", "env_14", "csheet", "dsheet", "esheet", "env_dl", "env_c5", "env_c3",
    "env_c4", "env_c6", "env_c65", "env_b4", "env_b5", "env_b6", "env_italy", "env_monarch",
    "env_personal", "fanold_us", "fanold_std_german", "fanold_lgl_german"};

std::vector<std::string> (*pendingqueues)() = nullptr;

// The list asked for later is filled now.
void listready() {
  // queues() runs before printerlistinit clears the pointer, so it must not look up a printer
  // itself: that would lead back here without end.
  if (auto queues = pendingqueues) printerlistinit(queues());
}

PRINTERENTRY* findentry(const char* name) {
  int n = printerfind(name);
  return n > 0 ? &printers.entries[static_cast<size_t>(n - 1)] : nullptr;
}

}  // namespace

void printerlistinit(const std::vector<std::string>& queues) {
  pendingqueues = nullptr;   // an explicit list wins over one asked for later
  printers.entries.clear();
  for (const std::string& q : queues) {
    PRINTERENTRY e;
    e.queue = q;
    std::string b5 = utf8tobig5(q);
    b5.resize(big5cut(b5.c_str(), 29));   // only the shown name is cut; the queue keeps its own
    e.name = b5;
    printers.entries.push_back(std::move(e));
  }
  PRINTERENTRY pdf;
  pdf.name = PRTPDFNAME;
  pdf.pdf = true;
  printers.entries.push_back(std::move(pdf));
}

void printerlistlater(std::vector<std::string> (*queues)()) { pendingqueues = queues; }

int printercount() {
  listready();
  return static_cast<int>(printers.entries.size());
}

const PRINTERENTRY* printerentry(int i) {
  if (i < 0 || i >= printercount()) return nullptr;
  return &printers.entries[static_cast<size_t>(i)];
}

int printerfind(const char* name) {
  if (!name) return 0;
  listready();
  std::string want = big5upper(name);
  for (size_t i = 0; i < printers.entries.size(); i++)
    if (big5upper(printers.entries[i].name) == want) return static_cast<int>(i) + 1;
  return 0;
}

const PRINTSETUP* printerdevmode(const char* name, const PRTPAGE& page) {
  PRINTERENTRY* e = findentry(name);
  if (!e) return nullptr;
  // Only the first request uses page; later ones get the stored settings even when the report's
  // paper has changed.
  if (!e->setup) {
    PRINTSETUP s;
    s.paper = papercode(page.paper.c_str());
    s.landscape = page.landscape;
    s.copies = page.copies > 0 ? page.copies : 1;
    e->setup = s;
  }
  return &*e->setup;
}

void printerdevmodesfree() {
  for (PRINTERENTRY& e : printers.entries) e.setup.reset();
}

int printerdefault(const char* profile) {
  std::string p = profile ? profile : "";
  // Leading blanks count towards the 79 bytes kept, as the cut comes before they are skipped. "
  // Laser,drv,port" ends as "Laser".
  p = p.substr(0, 79);
  size_t b = p.find_first_not_of(' ');
  p = b == std::string::npos ? "" : p.substr(b);
  p = p.substr(0, p.find(','));
  int n = p.empty() ? 0 : printerfind(p.c_str());
  // Number 1 exists in every filled list, since the PDF entry is appended even when there are no
  // queues.
  return n > 0 ? n : 1;
}

int papercode(const char* name) {
  if (!name) return 9;
  std::string s = name;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  // The table is in lower case, so the name is folded first: "A4 " loses its blank, becomes "a4",
  // is found at index 8 and gives 9.
  big5case(s.data(), false);
  for (size_t i = 0; i < sizeof papernames / sizeof papernames[0]; i++)
    if (s == papernames[i]) return static_cast<int>(i) + 1;
  return 9;
}
