// Built-ins that change the records of the current work area, lock them and number keys:
// REPLACE, APPEND, DEL_RECA, CHANGEKEY, RLOCK, FLOCK, UNLOCK, COMMIT, CARRY and AUTONO. Every
// change goes through the rule layer (table/rules.h), so that relation and dictionary rules, the
// OWNER field and the change log see it; a record the user's right for the area does not let
// him change is refused with message 74 and the alias.
#pragma once
#include <cstdint>
#include <string>

#include "langcore/keyrules.h"   // autonoparse, autonoformat

// Keyword handlers.
void bireplace();
void biappend();
void bidelreca();
void bichangekey();
void birlock();
void biflock();
void biunlock();
void bicommit();
void bicarry();
void biautono();

// What CARRY and AUTONO need of the current screen window; null members: no screen window.
struct SCREENSEAM {
  bool (*window)() = nullptr;        // a screen window is current
  bool (*query)() = nullptr;         // it is in its query state
  int32_t (*previous)() = nullptr;   // the record it holds as its previous record
  // Column 5 (the expression) of the current screen item, "" when there is none.
  std::string (*itemexpr)() = nullptr;
  // The value of the screen variable the current screen item names, as the call's result;
  // false when there is none.
  bool (*itemvalue)() = nullptr;
};
extern SCREENSEAM screenseam;


// A field of the current record ("NAME" or "ALIAS->NAME") written through the field rules
// with a value of type letter type: "N" the number num, other types their text ("T"/"F" for a
// logical, YYYYMMDD for a date). Type "U": message 82 with the reference and nothing written.
void rulereplacevalue(char type, const char* ref, const char* text, double num);
