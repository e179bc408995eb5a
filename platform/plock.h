// Waiting for a byte-range lock in turn (the locks themselves: pfile.h).
//
// A waiter first takes the range PFTURNOFFSET higher on the same file, its turnstile, and holds
// it while the kernel blocks it on the lock; a holder that gives the lock back and asks again
// finds the turnstile taken and queues behind the waiter, so the lock passes to the waiter
// instead of going back to the holder that just released it. A wait for a range queues behind
// the waiters of every range that overlaps it (a whole-table lock behind a record's, new record
// locks behind a waiting whole-table lock). The wait blocks in the kernel until the lock is
// granted or the deadline passes; no polling. A handle that already holds a lock of the file
// waits without a turnstile: a waiter may be waiting for the lock it holds. A waiter keeps its
// turnstile at most PFTURNHOLD: a lock held longer than that (a user at work on a record) does
// not keep the stations queued behind the waiter from other locks that are free; the wait goes
// on without the turnstile.
#pragma once
#include <cstdint>

constexpr int64_t PFTURNOFFSET = int64_t(1) << 39;   // ranges waited for end below it
constexpr int64_t PFTURNHOLD = 2000;                 // ms

// pflock that waits up to ms milliseconds: 0, or -1 with errno EACCES when the time ran out
// (at once with 0 ms, or for a range this handle holds itself), another errno at once for
// any other failure. With the fake monotonic clock (pclock.h) nothing blocks: the clock is
// moved on by the wait.
int pflockwait(int h, int64_t off, int64_t len, int64_t ms);
// Whether a handle other than h holds a lock overlapping the range (h's own are not seen).
bool pfheldelsewhere(int h, int64_t off, int64_t len);
