// A log beside the tables, made through what is at its name.
#include <fcntl.h>
int logopen(const char* name) { return ::open(name, O_WRONLY | O_CREAT | O_APPEND, 0666); }
