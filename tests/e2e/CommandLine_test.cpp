// The output switches as the command line sets them: for -f and --nosql only the presence counts, --sql
// changes nothing, the last -d wins and extra arguments are ignored.
#include <gtest/gtest.h>

#include "Home.h"

namespace e2e {
namespace {

TEST(CommandLine, SwitchesFollowThePresenceOfTheirOptions) {
  struct Case {
    std::vector<std::string> args;
    bool flatFiles, database;
  };
  const std::vector<Case> cases = {
      {{"-d", "alpha", "--no-files"}, true, true},
      {{"-d", "alpha", "--files=false"}, true, true},
      {{"-d", "alpha", "--nosql=false"}, false, false},
      {{"-d", "alpha", "--sql"}, false, true},
      {{"-d", "beta", "-d", "alpha"}, false, true},
      {{"-d", "alpha", "extra", "--", "-f", "--nosql"}, false, true},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& arg : c.args) shown += " " + arg;
    SCOPED_TRACE(shown);
    Home h;
    h.writePrefs();
    h.makeDeployment("alpha");
    h.addRaw("alpha", "raw.1", rawgen::RawFileBuilder().AddFrame(frame("inst", 7, 1500000000, "x")));

    RunResult r = h.run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listDir(h.dep("alpha") + "/archive"), std::vector<std::string>{"raw.1"});
    EXPECT_EQ(fs::exists(h.dep("alpha") + "/data/inst/2017195"), c.flatFiles);
    if (c.database) {
      EXPECT_EQ(query(h.dep("alpha") + "/database/alpha.sqlite", "select recordnumber from record"),
                std::vector<std::string>{"7"});
    } else {
      EXPECT_FALSE(fs::exists(h.dep("alpha") + "/database"));
    }
  }
}

}  // namespace
}  // namespace e2e
