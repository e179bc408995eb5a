// Binding of the outside libraries.
#include "console/outlibs.h"

#include "lang/bi/bi_sys.h"
#include "platform/plib.h"
#include "platform/pwin.h"

// Loads the outside libraries, looks up their entry points and keeps them in one shared record
// until freeoutsidelibs releases them. The image and chart holders exist only when complete, so a
// null pointer there means the library cannot be used. The mail holder outlives a failed load, and
// outsidelibsload drops it after testing its entry point.
OUTSIDELIBS outsidelibs;

namespace {

// Frees a holder's library and deletes the holder.
template <class T>
void holderdelete(T*& h) {
  if (!h) return;
  // The module is closed while the holder still has its handle; the caller's pointer then becomes
  // null, which is what the loaders return on failure.
  plibclose(h->module);
  delete h;
  h = nullptr;
}

}  // namespace

IMAGELIB* imagelibload(const char* file) {
  auto* l = new IMAGELIB;
  l->module = plibopen(file);
  l->rdjpgstreamdib = plibsym(l->module, "rdjpgstreamdib");
  l->rdjpgfiledib = plibsym(l->module, "rdjpgfiledib");
  if (!l->module || !l->rdjpgstreamdib || !l->rdjpgfiledib) holderdelete(l);
  return l;
}

void imagelibdelete() { holderdelete(outsidelibs.image); }

CHARTLIB* chartlibload(const char* file) {
  auto* l = new CHARTLIB;
  l->module = plibopen(file);
  l->ShowChartForm = plibsym(l->module, "ShowChartForm");
  l->CreateChart = plibsym(l->module, "CreateChart");
  l->CreateSeries = plibsym(l->module, "CreateSeries");
  if (!l->module || !l->ShowChartForm || !l->CreateChart || !l->CreateSeries) holderdelete(l);
  return l;
}

void chartlibdelete() { holderdelete(outsidelibs.chart); }

MAILLIB* maillibload(const char* file) {
  auto* l = new MAILLIB;
  l->module = plibopen(file);
  if (l->module) l->SendMail = plibsym(l->module, "SendMail");
  // Returned even without a module, so the caller must test SendMail, not the pointer.
  return l;
}

void maillibfree(MAILLIB* m) {
  // The holder stays with its fields cleared, so a second call does nothing.
  if (m && m->module) {
    plibclose(m->module);
    m->module = nullptr;
    m->SendMail = nullptr;
  }
}

void maillibdelete() {
  maillibfree(outsidelibs.mail);
  delete outsidelibs.mail;
  outsidelibs.mail = nullptr;
}

void outsidelibsload() {
  outsidelibs.image = imagelibload("orv32v3c.dll");
  if (!outsidelibs.image) pui().msgbox("orv32v32.dll\xB8\xFC\xA4\x4A\xBF\xF9\xBB\x7E!");
  outsidelibs.chart = chartlibload("kstchart.dll");
  if (!outsidelibs.chart) pui().msgbox("kstchart.dll\xB8\xFC\xA4\x4A\xBF\xF9\xBB\x7E!");
  outsidelibs.mail = maillibload("kstmail.dll");
  if (!outsidelibs.mail->SendMail) {
    maillibdelete();
    pui().msgbox("kstmail.dll\xB8\xFC\xA4\x4A\xBF\xF9\xBB\x7E!");
  }
  outsidelibs.serial = plibopen("RS232.DLL");
  rs232set(outsidelibs.serial);
}

void freeoutsidelibs() {
  imagelibdelete();
  chartlibdelete();
  maillibdelete();
  // The serial code is given null before the module is closed, so it is not left with a closed
  // one.
  rs232set(nullptr);
  plibclose(outsidelibs.serial);
  outsidelibs.serial = nullptr;
}
