// The quick windows' own helpers, shared by the windows, the environment file and the form builder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Piece n (from 0) of a message's comma list.
std::string quickpiece(int num, int n);
// The text without leading and trailing blanks; upper-cased, Big5 second bytes kept.
std::string quicktrimmed(std::string s);
std::string quickupper(std::string s);
// A prompt in a message window with value edited after it under picture: false after Esc.
bool quickask(const std::string& prompt, std::string& value, const char* picture, int width);
// A menu ("@EM" and the items) in a message window: the chosen item's number, 0 after Esc.
int quickmenu(const std::string& prompt, const std::vector<std::string>& items, int preselect);
// The text in double quotes, or single when it holds a double; false when it holds both.
bool quickquote(const std::string& text, std::string& out);
// A number right-aligned in width.
std::string quicknumber(int32_t v, int width);
