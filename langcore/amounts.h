// Amounts in words, shared by KESTRA and the script engine: a whole number in Chinese numerals
// (a table of 15 two-byte characters for the codes "0" to ">": digits, ten, hundred, thousand,
// ten thousand, hundred million) and an amount in English words with its cents.
#pragma once
#include <string>

// The whole part of x (0 to 999999999) in the numerals of table; "" out of range.
std::string chinnumtext(double x, const char* table);
// The amount (rounded to cents, 0 to 99999999.99) in English words with its cents; "" out of
// range.
std::string saytotaltext(double a);
