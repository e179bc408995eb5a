// The quick windows' own helpers, shared by the windows, the environment file and the form builder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A menu ("@EM" and the items) in a message window: the chosen item's number, 0 after Esc.
int quickmenu(const std::string& prompt, const std::vector<std::string>& items, int preselect);
// The text in double quotes, or single when it holds a double; false when it holds both.
bool quickquote(const std::string& text, std::string& out);
// A number right-aligned in width.
std::string quicknumber(int32_t v, int width);
