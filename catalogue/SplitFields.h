// Splits a text into fields at any character of a delimiter set. A run of delimiters counts as one, and
// delimiters at either end make no field, so no field is ever empty.
#pragma once

#include <string>
#include <vector>

// fields is emptied first. A null text, an empty one or one made only of delimiters gives no fields; null
// delimiters are an empty set. If memory runs out the list is left empty.
void SplitFields(const char* text, const char* delimiters, std::vector<std::string>& fields);
