// System built-ins of the application language that need no window: OS, WMESSAGE and WQUIT.
#pragma once

void sysbiinstall();
