// The one check of a solution line, shared by the tests and the fuzz target:
// header-only and free of GoogleTest and of the tool's headers, so that the
// fuzz target can build it in with nothing else.
//
// A solution line is the CPU seconds in decimal and one space, then one field
// per variable, "1", "0" or "2", each followed by one space, and nothing
// else: no line break.
#pragma once

#include <cstddef>
#include <string>

// What is wrong with line as the solution line of vars variables (any number
// when vars is negative) written after seconds CPU seconds (any when
// seconds is negative); "" when nothing is.
inline std::string solution_fault(const std::string &line, long vars = -1,
                                  long seconds = -1) {
  size_t i = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9')
    i++;
  if (i == 0 || i >= line.size() || line[i] != ' ')
    return "the line does not begin with the seconds and a space";
  if (seconds >= 0 && line.compare(0, i, std::to_string(seconds)) != 0)
    return "the time field is '" + line.substr(0, i) + "', expected " +
           std::to_string(seconds);
  long fields = 0;
  for (i++; i < line.size(); i += 2) {
    fields++;
    const char value = line[i];
    if (value != '0' && value != '1' && value != '2')
      return "the value of variable " + std::to_string(fields) + " is '" +
             std::string(1, value) + "'";
    if (i + 1 >= line.size() || line[i + 1] != ' ')
      return "the value of variable " + std::to_string(fields) +
             " is not followed by a space";
  }
  if (vars >= 0 && fields != vars)
    return "the line holds " + std::to_string(fields) + " values, expected " +
           std::to_string(vars);
  return "";
}

// The values of a solution line without its time field ("1 0 2 "), or the
// line itself when it has no space.
inline std::string values_of(const std::string &line) {
  const size_t space = line.find(' ');
  return space == std::string::npos ? line : line.substr(space + 1);
}

// How the values got ("1 0 2 ", as values_of gives them) differ from want:
// "" when they are the same, else the first variable whose value differs or
// the two counts. Short whatever the lengths, for a failure message.
inline std::string values_difference(const std::string &got, const std::string &want) {
  for (size_t i = 0; i < got.size() && i < want.size(); i++)
    if (got[i] != want[i]) {
      const size_t var = i / 2 + 1;
      if (i % 2 == 1)
        return "the field of variable " + std::to_string(var) + " ends in '" +
               std::string(1, got[i]) + "', expected '" + std::string(1, want[i]) + "'";
      return "variable " + std::to_string(var) + " is " + std::string(1, got[i]) +
             ", expected " + std::string(1, want[i]);
    }
  if (got.size() != want.size())
    return std::to_string(got.size() / 2) + " values (" + std::to_string(got.size()) +
           " bytes), expected " + std::to_string(want.size() / 2) + " (" +
           std::to_string(want.size()) + " bytes)";
  return "";
}
