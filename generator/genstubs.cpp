// Defaults of the generator handlers (generator/genhandlers.h) that answer "not available".
// One block a function: a file that defines the function removes its block here.
#include "generator/genhandlers.h"

#include "lang/bi/bi_whole.h"

// ======== debugger

// ---- begin gen_userscr
uint8_t gen_userscr(const char* command, const char*) {
  gennotavailable(command);
  return 79;
}
// ---- end gen_userscr

// ======== catalogue reports

// ---- begin gen_modsearch
uint8_t gen_modsearch(const char* command, const char*) {
  gennotavailable(command);
  return 79;
}
// ---- end gen_modsearch

// ---- begin gen_modmap
uint8_t gen_modmap(const char* command, const char*) {
  gennotavailable(command);
  return 79;
}
// ---- end gen_modmap

// ---- begin gen_modmenu
uint8_t gen_modmenu(const char* command, const char*) {
  gennotavailable(command);
  return 79;
}
// ---- end gen_modmenu

// ---- begin gen_modidle
uint8_t gen_modidle(const char* command, const char*) {
  gennotavailable(command);
  return 79;
}
// ---- end gen_modidle

// ---- begin gen_modlist
uint8_t gen_modlist(const char* command, const char*) {
  gennotavailable(command);
  return 79;
}
// ---- end gen_modlist

// ---- begin gen_modmanual
uint8_t gen_modmanual(const char* command, const char*) {
  gennotavailable(command);
  return 79;
}
// ---- end gen_modmanual

// ---- begin gen_moddbf
uint8_t gen_moddbf(const char* command, const char*) {
  gennotavailable(command);
  return 79;
}
// ---- end gen_moddbf

// ---- begin gen_modrela
uint8_t gen_modrela(const char* command, const char*) {
  gennotavailable(command);
  return 79;
}
// ---- end gen_modrela

// ---- begin gen_kindlist
uint8_t gen_kindlist(const char* command, const char*) {
  gennotavailable(command);
  return 79;
}
// ---- end gen_kindlist

// ======== quick windows and environment files

// ---- begin gen_create
uint8_t gen_create(const char* command, const char*) {
  gennotavailable(command);
  return 79;
}
// ---- end gen_create
