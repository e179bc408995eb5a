// The screen, table and box built-ins, and the store of a module window's layout.
#pragma once

class CTextScreenWnd;

// A module window's placement into its catalogue record, under a record lock: NO21 to NO24 the
// pixel placement, REMARK4 the font text, for a browse SIGN3 its frozen columns; the layout
// remembered for its key is forgotten and the record stamped. SCR.HLPGEN stores on the help
// module it shows (helpgenkey). False when the window is no module's, the record is missing or
// cannot be locked.
bool winlayoutsave(CTextScreenWnd* w);
