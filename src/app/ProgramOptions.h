#pragma once

#include <memory>

#include "options/OptionParser.h"

// The program's own command line, in the order the help text shows it: after the help option, deployment
// (required), ignore, loglevel (four words), version, files, nosql and sql. The run parses with it, and so
// do the tests of the command line.
std::shared_ptr<OptionParser> MakeProgramOptionParser();
