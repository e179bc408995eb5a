// The two-language table of the system's own texts.
#include "core/uitext.h"

int uilanguage = 1;

namespace {

struct UIROW {
  const char* english;
  const char* chinese;   // Big5
};

const UIROW ROWS[UI_COUNT] = {
    {"Total:", "\xA6X\xADp:"},             // 合計:
    {"Yes", "\xACO(Y)"},                   // 是(Y)
    {"No", "\xA7_(N)"},                    // 否(N)
    {"YES", "\xACO(Y)"},                   // 是(Y)
    {"NO", "\xA7_(N)"},                    // 否(N)
    {"DEBUG", "\xB0\xA3\xBF\xF9(D)"},      // 除錯(D)
    {"LIST", "\xA6" "C\xA5X(L)"},          // 列出(L)
    {"OK", "\xBDT\xA9w"},                  // 確定
    {"Cancel", "\xA8\xFA\xAE\xF8"},        // 取消
    {"ERROR", "\xBF\xF9\xBB~"},            // 錯誤
    {"WARNING", "\xC4\xB5\xA7i"},          // 警告
    {"SURE", "\xBDT\xBB{"},                // 確認
};

}  // namespace

const char* uitext(UITEXT id) {
  if (id < 0 || id >= UI_COUNT) return "";
  return uilanguage == 2 ? ROWS[id].english : ROWS[id].chinese;
}

std::string uiword(const std::string& english) {
  for (int i = 0; i < UI_COUNT; i++)
    if (english == ROWS[i].english) return uitext(UITEXT(i));
  return english;
}
