#pragma once
// The record a command leaves in the log, the same in the burnix program's output and in the desktop
// program's message log (names in the operator's language, UTF-8; line breaks are the caller's):
//   "003 - Program =>" then "Pass" or the failure's text, then "   [0.734"]"
// Inside an Auto chain each step's head is indented instead of numbered, between a numbered Start
// line and an End line:
//   "004 - Auto ======>Start", "       Verify =>Pass   [0.201"]", "         Auto ======>End"
// A reason beyond the words goes on a line of its own under the record.
#include <string>
#include <string_view>

namespace burnix::logrecord {

std::string head(int number, std::string_view name);
std::string autoStepHead(std::string_view name);
std::string timeSuffix(double seconds);
// `start` and `end` are the words in the operator's language.
std::string autoStart(int number, std::string_view name, std::string_view start = "Start");
std::string autoEnd(std::string_view name, std::string_view end = "End");
std::string reasonLine(std::string_view reason);

}  // namespace burnix::logrecord
