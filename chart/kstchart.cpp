// The plug-in's three exports. The chart window and Qt Charts under it are in
// libkstchartform.so beside this library, loaded at the first export: a program that draws no
// chart never loads them. Without that library every export does nothing.
#include "chart/kstchart.h"

#include <dlfcn.h>

#include <string>

#define KSTCHART_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct FORMLIB {
  CreateChartProc create = nullptr;
  CreateSeriesProc series = nullptr;
  ShowChartFormProc show = nullptr;
};

// The folder this library was loaded from, with its "/" ("" when it was found by bare name).
std::string ourfolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ourfolder), &info) == 0 || !info.dli_fname) return "";
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

FORMLIB formload() {
  FORMLIB f;
  try {
    void* lib = dlopen((ourfolder() + "libkstchartform.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return f;
    f.create = reinterpret_cast<CreateChartProc>(dlsym(lib, "kstchartformcreate"));
    f.series = reinterpret_cast<CreateSeriesProc>(dlsym(lib, "kstchartformseries"));
    f.show = reinterpret_cast<ShowChartFormProc>(dlsym(lib, "kstchartformshow"));
    if (!f.create || !f.series || !f.show) f = FORMLIB();
  } catch (...) {
    f = FORMLIB();
  }
  return f;
}

const FORMLIB& formlib() {
  static const FORMLIB f = formload();
  return f;
}

}  // namespace

KSTCHART_EXPORT void CreateChart(const ChartDescription* d, const ChartDataCallbacks* cb) {
  if (formlib().create) formlib().create(d, cb);
}

KSTCHART_EXPORT void CreateSeries(int32_t kind, const SeriesDescription* d) {
  if (formlib().series) formlib().series(kind, d);
}

KSTCHART_EXPORT void ShowChartForm(void) {
  if (formlib().show) formlib().show();
}
