// The walk both xBase index formats share (xinav.cpp): one cursor over a format's node view.
//
// A view V names a format's tag and node records and reads a node as the walk needs it:
//   leaf(n), count(n) keys, kids(n) children of an interior node, kid(n, i), rec(n, i) (a
//   leaf's record), where(n) (the node's place in the file), n->key(i);
// and its tag: get(t, at) a node (none when damaged, reported), damaged(t, what), compare(t,
// a, b, len) keys in stored order, RANKED (interior keys carry their entry's record, so equal
// keys part by record), backwards(t) (the tag's order runs against the stored one), version(t)
// (moves when cursor paths go stale), check(t) (notices other handles' changes), keyform,
// KEYROOM (bytes of the longest stored key), overlapped and reread (xifile.h xireadwhole),
// tag(x), and INDEX, the file record whose tags a rebuild puts back to the end.
#pragma once
#include <cstdint>
#include <vector>

#include "xindex/xindex.h"

// One step of a path from the root to a leaf: the node and the entry (leaf) or child taken.
template <class NODE>
struct XILEVEL {
  NODE* node;
  uint32_t i;
};
template <class NODE>
using XIPATH = std::vector<XILEVEL<NODE>>;

// A tag's position: its path, valid while the stamp equals the view's version, else found
// again by key and record.
template <class NODE>
struct XICURSOR {
  XIPATH<NODE> path;
  bool eof = true;
  std::vector<uint8_t> curkey;
  uint32_t currec = 0;
  uint64_t stamp = 0;
};

// Where a search stops: at the first entry not before (key, record), or after the last key
// not above the key.
enum XIFIND { XIF_LOWER, XIF_UPPER };

template <class V>
struct XINAV {
  using TAG = typename V::TAG;
  using NODE = typename V::NODE;
  using PATH = XIPATH<NODE>;

  // The path to where the search stops (a leaf's index may lie past its keys); 0 or an error.
  static int descend(TAG* t, const uint8_t* key, uint32_t len, uint32_t rec, XIFIND mode,
                     PATH& path);
  // The first entry not before (key, rec) in the tag's stored order; with exact the entry
  // itself wherever it stands among its equal keys (then as without when it is not there).
  static int locate(TAG* t, const uint8_t* key, uint32_t rec, PATH& path, bool exact = false);
  static int stepnext(TAG* t, PATH& path);          // 0, 1 at the end, or an error
  static int stepprev(TAG* t, PATH& path);
  static int edge(TAG* t, PATH& path, bool last);   // 0, 1 when empty, or an error
  static void cursorreset(typename V::INDEX* f);    // every tag at its end

  // The engine's moves (xindex.h).
  static int refresh(XTAG* x);
  static int seek(XTAG* x, const XKEY& k);
  static int top(XTAG* x);
  static int bottom(XTAG* x);
  static bool eof(XTAG* x);
  static long skip(XTAG* x, long n);
  static int go(XTAG* x, const XKEY& k, uint32_t rec);
  static double position(XTAG* x);
  static int goposition(XTAG* x, double f);
  static int64_t recno(XTAG* x);
  static const uint8_t* key(XTAG* x, uint32_t* len);
};
