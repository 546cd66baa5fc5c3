/*
 * Joins the argument and field texts into one line by plain concatenation, keeping no state.
 */
#include "run/report.h"

std::string MakeReportText(const std::string& argument,
                           const std::string (&fields)[5]) {
  std::string line;
  if (!fields[0].empty() && !fields[1].empty())
    line = "//Mp3.Msg id3;" + fields[0] + ";" + fields[1];
  else
    line = "//Mp3.Msg file;" + argument;
  // An empty figure still adds its ';', so the peer's positions hold: "128", "", "180" append
  // ";128;;180".
  for (int i = 2; i < 5; ++i) line += ";" + fields[i];
  return line;
}
