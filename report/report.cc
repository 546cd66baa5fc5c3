// SPDX-License-Identifier: MIT
#include "report/report.h"

std::string MakeReportText(const std::string& argument,
                           const TextField (&fields)[5]) {
  std::string line;
  if (!fields[0].Text().empty() && !fields[1].Text().empty())
    line = "//Mp3.Msg id3;" + fields[0].Text() + ";" + fields[1].Text();
  else
    line = "//Mp3.Msg file;" + argument;
  // An empty field still adds its ';', so each value keeps its place: "a.mp3" with "128", "" and
  // "180" ends in "file;a.mp3;128;;180".
  for (int i = 2; i < 5; ++i) line += ";" + fields[i].Text();
  return line;
}
