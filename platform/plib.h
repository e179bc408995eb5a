// Outside libraries by file name: "NAME.DLL" or "NAME" is looked up as libNAME.so, then
// NAME.so (each also with the name in lower case), in the program's directory first, then in
// the folders the loader would search for the program itself: the library path, the program's
// run path (a build's library folder), the system's (never the current directory).
#pragma once
#include <string>

void* plibopen(const char* name);            // null when no file could be loaded
// A user's library (LOAD): a name with a folder ("\", "/" or a drive, the system's file-name
// rule) is the file there, else libNAME.so or NAME.so in that folder (without ".DLL", letters in
// either case); a bare name as plibopen.
void* plibopenfile(const char* name);
void* plibsym(void* lib, const char* symbol); // null when missing
void plibclose(void* lib);
// The program's directory (the executable's); a test may point it elsewhere ("" resets).
std::string plibdir();
void plibsetdir(const std::string& dir);
