#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Dataset.h"
#include "Site.h"

// What a deployment holds at one moment, and the promises it must keep at every moment (after a kill, after
// a failed run) and once a run has completed.
namespace reliability {

struct Snapshot {
  bool hasDatabase = false;
  std::string integrity;                    // PRAGMA integrity_check, "ok" when sound
  std::vector<std::string> schema;          // "<type> <name>" of each schema object, in the order made
  std::vector<std::string> rows;            // record rows as Record::row()
  int64_t unlinked = 0;                     // record rows without their recordprocess row, and the reverse
  std::vector<std::string> databaseErrors;  // the queries that failed, with their error
  bool hasRcd = false;
  std::string rcd;                               // the RCD file's text
  std::map<std::string, std::string> flat;       // data files by instrument/day
  std::map<std::string, std::string> downloads;  // raw files by name
  std::map<std::string, std::string> archive;
  std::vector<std::string> strays;  // entries of the deployment folder that no run should leave there
};

namespace detail {

// The files directly in folder by name, with their bytes; none when it is not a folder.
std::map<std::string, std::string> filesIn(const std::string& folder);
// The written form only: ascending "min-max" lines that neither overlap nor touch.
bool parseRcd(const std::string& text, std::vector<std::pair<int64_t, int64_t>>& ranges);

}  // namespace detail

Snapshot snapshot(const Site& site);

// The outputs the runs were asked for.
struct Outputs {
  bool database = true;
  bool flatFiles = true;
};

// The promises that hold at every moment, and, when complete, those of a finished run. Each broken one is a
// line of the answer (the first 20 of them); "" when all hold.
std::string problems(const Snapshot& s, const Dataset& data, bool complete, Outputs outputs = {});

// Flat-file lines that stand more than once: records written again after a run that did not finish.
int64_t repeatedLines(const Snapshot& s);

}  // namespace reliability
