// The pending GET list (see getlist.h).
#include "lang/getlist.h"

#include "lang/memvar.h"

// Queues GETs on the list in memvar.getlist, made at the first one and kept until getlistfree
// deletes it.
int (*readhook)(GETLIST& list) = nullptr;

void addget(int row, int col, char type, int32_t pos, const char* picture) {
  auto* list = static_cast<GETLIST*>(memvar.getlist);
  if (!list) memvar.getlist = list = new GETLIST;
  if (list->gets.size() >= GETMAX) return;
  GETITEM g;
  g.row = row;
  g.col = col;
  g.type = type;
  g.pos = pos;
  g.picture = picture ? picture : "";
  list->gets.push_back(g);
}

void getlistfree(void*& list) {
  delete static_cast<GETLIST*>(list);
  // Cleared so that the next addget starts a new list.
  list = nullptr;
}
