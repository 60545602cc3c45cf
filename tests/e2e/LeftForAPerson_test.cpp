// A raw file that no later run can archive by itself stays in downloads until a person resolves why. The
// run still goes through every file and ends as a complete run, with status 3 so that cron reports it; a
// file that the next run reads again by itself leaves the status at 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "Home.h"

namespace e2e {
namespace {

using rawgen::RawFileBuilder;

TEST(LeftForAPerson, TheRunEndsCompleteWithStatusThreeOnlyForAFileAPersonMustResolve) {
  struct Case {
    const char* name;
    // Makes raw.1 a trouble (its record is of instrument xyz, raw.2's of abc) and returns a descriptor to
    // close after the run, or -1.
    std::function<int(const std::string& dep)> make;
    int status;
    int taken, encountered, toFiles;
  };
  const std::vector<Case> cases = {
      {"name conflict with other bytes",
       [](const std::string& dep) {
         writeFile(dep + "/archive/raw.1", "other bytes");
         return -1;
       },
       3, 2, 2, 2},
      // The loop goes from the last name to the first: a file that only waits, visited after one left for a
      // person, must not clear what cron is to hear.
      {"name conflict, then a file still open for writing",
       [](const std::string& dep) {
         writeFile(dep + "/archive/raw.1", "other bytes");
         writeFile(dep + "/downloads/raw.0", "");
         const int writer = ::open((dep + "/downloads/raw.0").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
         EXPECT_GE(writer, 0);
         return writer;
       },
       3, 3, 2, 2},
      {"day file refused",
       [](const std::string& dep) {
         writeFile(dep + "/data/xyz", "not a folder");
         return -1;
       },
       3, 2, 2, 1},
      // Both stay only until a later run: the FIFO is passed over, the open file read once it is closed.
      {"a FIFO and a file still open for writing",
       [](const std::string& dep) {
         EXPECT_EQ(mkfifo((dep + "/downloads/raw.3").c_str(), 0600), 0);
         const int writer = ::open((dep + "/downloads/raw.1").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
         EXPECT_GE(writer, 0);
         return writer;
       },
       0, 3, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Home h;
    h.writePrefs("DEBUG");
    h.makeDeployment("alpha");
    h.addRaw("alpha", "raw.1", RawFileBuilder().AddFrame(frame("xyz", 1, 1500000000, "one")));
    h.addRaw("alpha", "raw.2", RawFileBuilder().AddFrame(frame("abc", 2, 1500000000, "two")));
    const int held = c.make(h.dep("alpha"));

    const RunResult r = h.run({"-d", "alpha", "-f", "--nosql"});
    if (held >= 0) ::close(held);
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::vector<std::string> end = {
        "(INFO) : Processed and archived " + std::to_string(c.taken) + " raw files",
        "(INFO) : app.run():  Total number of records encountered:" + std::to_string(c.encountered),
        "(INFO) : app.run():  Total number of records processed to files:" + std::to_string(c.toFiles),
        "(INFO) : app.run():  Total number of records processed to database:0",
        "(DEBUG) : Done.",
    };
    ASSERT_GE(r.log.size(), end.size()) << r.err;
    EXPECT_EQ(std::vector<std::string>(r.log.end() - end.size(), r.log.end()), end);
    EXPECT_TRUE(fs::exists(h.dep("alpha") + "/downloads/raw.1"));
    EXPECT_TRUE(fs::exists(h.dep("alpha") + "/archive/raw.2")) << "the loop went on";
  }
}

}  // namespace
}  // namespace e2e
