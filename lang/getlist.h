// The pending GET list of the running module: SAY ... GET queues a GET per variable, READ edits
// them in the current window (the console installs the editor) and frees the list.
//
// A GET holds the variable's position, not its storage: the value is read when the GET is
// edited and stored back through the variable, so a variable that moves or grows meanwhile is
// never written through a stale address.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int GETMAX = 255;   // GETs one list holds

struct GETITEM {
  int row = 0, col = 0;
  char type = 'C';            // C, N, D, L; another letter is passed over
  int32_t pos = 0;            // the variable's position
  std::string picture;        // "" none
};

struct GETLIST {
  uint8_t current = 0;        // 0 when READ starts and ends
  std::vector<GETITEM> gets;
};

// Appends a GET to the running module's list (made when there is none); a 256th is dropped.
void addget(int row, int col, char type, int32_t pos, const char* picture);
// Frees a list (null: nothing).
void getlistfree(void*& list);
// READ over a list: 1 accepted, 0 abandoned. Null until the console installs its editor.
extern int (*readhook)(GETLIST& list);
