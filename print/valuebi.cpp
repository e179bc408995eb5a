// Value, print-control and drive built-ins: CASE picks one of its values, DIVI divides without
// failing on 0, DISKSPACE and ISREADY ask about a drive, FIRSTDAY and GETREPL compute small
// values; DEVICE, EJECT and CAPTURE steer the print output.
#include "print/valuebi.h"

#include <cstdint>
#include <string>

#include "core/ctext.h"
#include "core/machine.h"
#include "lang/args.h"
#include "lang/keyword.h"
#include "lang/sysvar.h"
#include "langcore/apprules.h"
#include "print/prtjob.h"
#include "print/repengine.h"

namespace {

// CASE(selector, value 1, value 2, ...): value n, n being the selector's low 8 bits as a signed
// number; n out of 1 to the number of values gives value 1.
void bicase() {
  int32_t sel = 0;
  if (!argint(1, sel)) return;
  if (callframe.argc < 2) return argbad();
  int n = int8_t(uint8_t(uint32_t(sel) & 0xFF));
  if (n <= 0 || uint32_t(n) > callframe.argc - 1) n = 1;
  resultarg(uint32_t(n) + 1);
}

void bidivi() {
  double a = 0, b = 0;
  if (!argreal(1, a) || !argreal(2, b)) return;
  resultnum(numdivi(a, b));
}

// DISKSPACE(drive): free bytes of the drive named by the text's first character; any other
// character than a letter names the current drive.
void bidiskspace() {
  const char* drive = nullptr;
  if (!argstr(1, drive, " ")) return;
  resultnum(double(diskfree(drive[0])));
}

void bifirstday() {
  DTYPE d;
  if (!argdate(1, d)) return;
  resultdate(datefirstday(d.d));
}

// GETREPL(text, search): the occurrences that do not overlap; 0 for an empty search text.
void bigetrepl() {
  const char *text = nullptr, *search = nullptr;
  if (!argstr(1, text, "") || !argstr(2, search, "")) return;
  resultnum(strcount(text, search));
}

// DEVICE(mode, file): opens or closes the print file, or only sets the output mode.
void bidevice() {
  int32_t mode = 0;
  const char* name = nullptr;
  if (!argint(1, mode) || !argstr(2, name, nullptr)) return;
  std::string n = name ? name : "";
  openprintfile(mode, name ? n.c_str() : nullptr);
}

// EJECT(lines): with a count that still fits the page length nothing happens ("F"); otherwise
// the page ends: the running report's next page, else the page buffer written out ("T").
void bieject() {
  int32_t lines = 0;
  if (!argint(1, lines, 0)) return;
  if (lines != 0 && sysvar.repff > lines) return resultlog(false);
  if (!reportnextpageop()) prtflush(false, false);
  print.ejected = true;
  resultlog(true);
}

// ISREADY(drive): the drive can be read; no question is asked.
void biisready() {
  const char* drive = nullptr;
  if (!argstr(1, drive)) return;
  resultlog(driveexists(drive[0], false));
}

}  // namespace

void valuebiinstall() {
  struct {
    const char* name;
    KWHANDLER h;
  } rows[] = {{"CASE", bicase},       {"DIVI", bidivi},     {"DISKSPACE", bidiskspace},
              {"FIRSTDAY", bifirstday}, {"GETREPL", bigetrepl}, {"DEVICE", bidevice},
              {"EJECT", bieject},     {"CAPTURE", kwnothing}, {"ISREADY", biisready}};
  for (auto& r : rows)
    if (int i = keywordfind(r.name); i > 0) kwtable.rows[i].handler = r.h;
}
