// The value built-ins of the language: text and general values, numbers, dates and times, and
// memory-variable arrays. Each is the handler of its keyword row (lang/keywords.def): it reads
// its arguments through lang/args.h and answers through setresult.
#pragma once
#include <string>

// Text and general values (lang/bi/bi_text.cpp)
void bialltrim();
void biltrim();
void bitrim();
void biupper();
void bilower();
void bilen();
void biasc();
void bichr();
void biat();
void birat();
void bisubstr();
void bicsubstr();
void biright();
void bireplicate();   // REPLICATE, CREPL
void bispace();
void bistr();
void bistrzero();
void bistrmid();
void bistrrepl();     // STRREPL, STRTRAN
void bistuff();
void bidescend();
void bitransform();
void bival();
void bitype();
void biempty();
void biif();          // IF, IIF
void bimacro();       // &

// Numbers (lang/bi/bi_num.cpp)
void biabs();
void biint();
void biinta();
void bimod();
void biround();
void biroundA();
void biroundD();
void biexp();
void bilog();
void bisqrt();
void bipow();
void bimax();
void bimin();

// Dates and times (lang/bi/bi_date.cpp)
void bidate();
void bitime();
void biseconds();
void bictod();
void bictod2();
void bidtoc();
void bidtoc2();
void bidtos();
void bistod();
void biyear();
void bimonth();
void biday();
void bidow();
void bicdow();
void bicmonth();

// Arrays (lang/bi/bi_array.cpp)
void biarray();
void biaread();
void biaset();
void biains();
void biadel();
void biafill();

// Amounts in words (lang/bi/bi_words.cpp)
void bichinnum();
void bisaytotal();

// Pure cores the engine's own built-ins can share.
// Every position of dst (over dst's length) that src also has takes src's character when that
// is a digit "0" to "9"; an empty src changes nothing. Answers dst. (Switch texts of the
// report, browse and screen built-ins: "0 1" over "1111110" gives "0111110".)
char* digitoverlay(const char* src, char* dst);
