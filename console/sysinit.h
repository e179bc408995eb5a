// System initialisation: the environment, the module catalogue SYSTEM.DBF in work area 51 (its
// index built when missing, shipped updates applied only then), the settings records of the
// catalogue, the bitmap table SYSBMP.DBF in area 53 and the key macro file.
//
// Directories keep the case they are given in and end in "/" (a value ending in "/", "\" or
// ":" is kept as it is). File names of the catalogue directory are found whatever their case.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int UPDAREA = 52, BMPAREA = 53;   // beside the catalogue's CATAREA (lang/intp.h)
constexpr int EDITKEYCOUNT = 34;
// The DATE of the modules shipped with the system: only update records carrying it are
// appended to a catalogue.
constexpr const char SYSMODDATE[] = "19990909";
// The system's default key definitions (the shipped TAB.KEYDEF's REMARK1): a catalogue without
// TAB.KEYDEF starts on them.
extern const char KEYDEFDEFAULT[];

struct SYSSETTINGS {
  std::string cfgdir;          // catalogue directory (KSTCFG, else the base path)
  std::string catalogue;       // cfgdir + "SYSTEM.DBF"
  bool indexbuilt = false;     // the last systeminit built the catalogue's index
  bool colour = true;          // the colour display flag (ISCOLOR)
  std::string password;        // the generator password, decoded (never shown or logged)
  std::string menumark = ">>"; // message 1, characters 5 and 6
  std::string insmark = "Ins ";   // message 1, characters 7 to 10
  std::string boxsets[3];      // messages 2 (22 characters), 3 and 4 (40)
  int32_t rawpalette[16] = {}; // REMARK3 of SYS COLOR as given (the report renderers use it)
  int editkeys[EDITKEYCOUNT] = {};   // EDITKEYS: INKEYCODE per editing action, 0 none
  std::vector<std::string> searchtexts = {"", ""};   // the text editor's two search texts
  std::vector<std::string> progress;   // start-up progress lines written, in order
};
extern SYSSETTINGS syssettings;

// Start-up texts (numbered as the program's string table).
const char* systext(int id);

// A directory setting with its closing separator ("" stays "").
std::string dirclose(const std::string& dir);
// Writes a start-up line into the echo window (created when missing) and the progress list.
void sysecho(const char* text);

// The generator password of a catalogue without its settings record SYS.COLOR: the setting
// KSTGENPASS (upper-cased, at most 8 characters) when it is set and not empty; otherwise none
// (no password is built in).
std::string genpassworddefault();

// Runs the start-up steps; may turn the start mode into 1 (generator). A missing catalogue ends
// the program with exit code 2 after its message.
void systeminit(int* startmode);
// The help records of a program message number from SYSERR.DBF of the catalogue directory (its
// index on ERR_CODE+ERR_SUB built when missing), shown in the browse module SYSERR with both
// scope bounds on the number (width 3) in the first free area; the area and the former
// EXCLUSIVE setting come back. Nothing happens without the file. The browse module's runner is
// reached through errhelpview until the browse subsystem installs it.
struct ERRHELPVIEW {
  bool (*open)(const char* module, const char* switches) = nullptr;   // false: not shown
  void (*run)() = nullptr;
  void (*close)(const char* module) = nullptr;
};
extern ERRHELPVIEW errhelpview;
void lookuperrtext(int code);
// Reopens the catalogue in area 51 (order 1) with its change-log setting and goes to GEN_RECN.
void syslogsetting();

// Loaders of the settings records; each leaves the defaults when its record is missing (the
// editing keys: KEYDEFDEFAULT, with a line in the echo window).
void loadsysmessages();
void loadcolors();
void loadpalette();
void loaduserfuns();
void loadkeydefs();
// The command syntax table (TAB INTSYX) and its release.
void loadsyntaxtable();
void clearsyntaxtable();
