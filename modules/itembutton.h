// The image buttons of screen items (kind "6"): a picture button of SYSBMP or a text button
// over the item's cells, whose release runs the item's click rule. Installed into the
// console's item button hooks.
#pragma once

class CImageButton;
class CTextScreenWnd;

void itembuttoninstall();
// The button of an item of a window, null before it was first shown.
CImageButton* itembutton(const CTextScreenWnd* w, int item);
