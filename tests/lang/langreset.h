// The language at its start-up state, for tests and fuzz targets (no test framework needed).
#pragma once
#include <string>

// Keywords, dispatcher, language state, system and memory variables, evaluator, expression
// compiler, error hook, report log and lasterror back to their start.
void enginereset();
// enginereset, then the module compiler, the interpreter, the list output and the error
// reporter; the headless UI; the message and syntax tables loaded from their texts.
void modulestart(const std::string& messages, const std::string& syntax);
