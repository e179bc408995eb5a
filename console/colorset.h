// The generator's COLOR command: the palette dialog (a button and a swatch per colour 0 to 15,
// OK and Cancel). A colour's button opens the platform's colour dialog on it; OK takes the 16
// colours into the palette and into REMARK3 of the settings record SYS COLOR.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "platform/pwin.h"

constexpr int COLORBUTTON = 1063;   // colour i's button; its swatch is COLORSWATCH + i
constexpr int COLORSWATCH = 1079;
constexpr int COLOROK = 1, COLORCANCEL = 2;

// REMARK3: each colour as its number (red in the low byte) 9 wide, followed by ",".
std::string palettetext(const PCOLOR palette[16]);

class CColorSetDlg {
 public:
  explicit CColorSetDlg(const PCOLOR palette[16]);
  ~CColorSetDlg();
  int DoModal();                 // COLOROK or COLORCANCEL
  void OnCommand(int id);
  uint32_t control(int id) const;   // the platform window of a control (0: none)
  PCOLOR m_colors[16] = {};

 private:
  void fillswatch(int i);
  uint32_t m_id = 0;
  std::map<int, uint32_t> m_controls;
  int m_result = 0;
};

// The dialog being shown (null: none).
extern CColorSetDlg* colorsetdialog;
// COLOR: 1 when OK was chosen.
int colorcommand();
