#pragma once

#include <ctime>
#include <string>

#include "support/TimeZone.h"

// A raw file whose writers a run cannot check (a file of another account): what the run does with it by its
// modification time, and the WARNING it gives one that it leaves waiting.
namespace testsupport {

enum class Unchecked {
  Read,   // unchanged for a minute: read and archived
  Waits,  // changed within the last minute, or up to a minute ahead: left for the next run
  Ahead,  // stamped more than a minute ahead of the clock: left for a person
};

// The WARNING's message, without its level, for a file that Waits or is Ahead.
inline std::string uncheckedWarning(Unchecked outcome, const std::string& name, std::time_t stamp) {
  if (outcome == Unchecked::Ahead)
    return "File " + name + " is stamped " + localTimeText(stamp) +
           ", more than a minute ahead of this machine's clock, and its writers cannot be checked: it stays "
           "in "
           "the downloads folder until its time or this machine's clock is set right.";
  return "File " + name +
         " was modified less than a minute ago and its writers cannot be checked: it stays in the downloads "
         "folder to be read again by the next run.";
}

}  // namespace testsupport
