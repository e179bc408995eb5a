// Durability of open handles: what a handle wrote since its last sync, and the data-only sync.
// The file layer's observer (pffaultset) sees each as "datasync".
#pragma once
#include <string>

int pfdatasync(int h);    // fdatasync: the data and the size, not the times
bool pfunsynced(int h);   // written (or truncated) through h since its last pfcommit or pfdatasync

// The running system's boot id (a power cut or a restart gives a new one): the text of
// /proc/sys/kernel/random/boot_id without its line end, or the one pfbootset chose (a test that
// plays a restart; empty: the system's again). Empty when unknown.
std::string pfbootid();
void pfbootset(const std::string& id);
