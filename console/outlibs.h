// Outside libraries bound by file name at start-up (platform/plib.h names them): the imaging
// library, the chart plug-in, the mail library and the serial library. A library whose file or
// entry points are missing is discarded with a message box; the serial library is only loaded.
// The entry points are kept as the symbols found; their callers cast them to their prototypes.
#pragma once

struct IMAGELIB {
  void* module = nullptr;
  void* rdjpgstreamdib = nullptr;
  void* rdjpgfiledib = nullptr;
};
struct CHARTLIB {
  void* module = nullptr;
  void* ShowChartForm = nullptr;
  void* CreateChart = nullptr;
  void* CreateSeries = nullptr;
};
struct MAILLIB {
  void* module = nullptr;
  void* SendMail = nullptr;
};

struct OUTSIDELIBS {
  IMAGELIB* image = nullptr;
  CHARTLIB* chart = nullptr;
  MAILLIB* mail = nullptr;
  void* serial = nullptr;   // RS232's module
};
extern OUTSIDELIBS outsidelibs;

IMAGELIB* imagelibload(const char* file);   // null (library freed) when anything is missing
void imagelibdelete();
CHARTLIB* chartlibload(const char* file);
void chartlibdelete();
MAILLIB* maillibload(const char* file);     // the holder even when the load failed
void maillibfree(MAILLIB* m);
void maillibdelete();

void outsidelibsload();    // the four, in order, with a message box for each one missing
void freeoutsidelibs();
