// Fuzz target helpers of the language: the engine at its start-up state with the message and
// syntax tables of data/ loaded, as the module runner has it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Once per process: keywords, dispatcher, state, variables, evaluator, compiler, interpreter,
// output and the error reporter at their start (headless UI), the data/ tables loaded.
void fuzzlangstart();
// The bytes of a data/ file ("MESSAGE.txt").
std::string fuzzdatafile(const char* name);
// The input as a NUL-terminated text (cut at its first NUL).
std::string fuzztext(const uint8_t* data, size_t size);
