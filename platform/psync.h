// Durability of open handles: what a handle wrote since its last sync, and the data-only sync.
// The file layer's observer (pffaultset) sees each as "datasync".
#pragma once

int pfdatasync(int h);    // fdatasync: the data and the size, not the times
bool pfunsynced(int h);   // written (or truncated) through h since its last pfcommit or pfdatasync
