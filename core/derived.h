// Text files the system names itself (ERROR.LOG, GRAPH's work file) lie in folders every station
// writes to, where another user may plant a link: these writers take a regular file only; a link
// or any other kind of file at the name is refused (ELOOP, EINVAL, EISDIR) with the file error
// naming it, never followed. As filewritetext and fileappendtext (textfile.h) otherwise; an
// ERROR.LOG refused so is reported, not fatal.
#pragma once

int filewritederived(const char* name, const char* text);
int fileappendderived(const char* name, const char* text);
