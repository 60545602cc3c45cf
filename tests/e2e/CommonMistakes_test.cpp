// Common mistakes in the set-up or on the command line, and what a run says about each: its exit status and
// its messages. README.md quotes these messages in a table between <!-- mistakes --> and <!-- /mistakes -->;
// each of its rows must be one of the cases here, so that every message it quotes is one that a run gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "Home.h"

namespace e2e {
namespace {

// A mistake made on a working deployment "mydep" (preferences, configuration, one raw file of one record).
struct Mistake {
  // Serves as the instantiated test's name through the generator given to
  // INSTANTIATE_TEST_SUITE_P, so it must be unique among the cases and hold only letters, digits
  // and underscores.
  std::string name;
  // Runs on each test's standard home (preferences, deployment mydep with the RAW time format,
  // raw.0001 holding one record) just before the run. It may call GTEST_SKIP, which only leaves
  // this function, so the test checks IsSkipped afterwards.
  std::function<void(const Home&)> make;
  std::vector<std::string> args;
  // The expected exit status. A README row's second cell must be this number with one space on
  // each side, e.g. " 3 ".
  int status;
  // As the README writes them: a <...> stands for any text within the line.
  std::vector<std::string> messages;
  // When set, the first message must also be found in standard output alone, and the README row's
  // first cell must hold the words "on standard output".
  bool firstOnStandardOutput = false;
  // Checked as an empty log and an empty standard output. The README row's first cell must then
  // begin with " nothing after ".
  bool silent = false;  // nothing after the command line and version lines, nothing on standard output
  // Made as root, then run as uid/gid 65534, as cron runs it for a user after a first run as root.
  bool asAnotherUser = false;
  // Given to the run as its environment option. The cases here use it to preload a library that
  // makes chosen reads or folder openings fail.
  std::vector<std::string> environment = {};  // "NAME=value" for the run alone
  // Takes back what make did outside the home (a mount), after the run and before the home is removed.
  std::function<void(const Home&)> undo = nullptr;
};

// Relative to the deployment folder, so h.dep("mydep") + kCfg is the configuration the run reads.
const char* const kCfg = "/cfg/deployment.cfg";

void writeCfg(const Home& h, const std::string& json) {
  // Replaces the whole configuration, so a case's JSON holds every key the run should see.
  writeFile(h.dep("mydep") + kCfg, json);
}

// Gives the home and everything in it to uid/gid 65534, the user the run is then made as.
void giveToTheUser(const Home& h) {
  // The iterator yields only what lies below the home, so the home itself is changed separately
  // afterwards. lchown changes links themselves rather than what they point to. A failing ASSERT
  // here returns only from this helper.
  for (const auto& entry : fs::recursive_directory_iterator(h.home()))
    ASSERT_EQ(lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
  ASSERT_EQ(lchown(h.home().c_str(), 65534, 65534), 0);
}

// Called both by the suite's instantiation and by the README test, so the two see the same list.
// The README test compares a row with the first case holding its messages; the two notFound cases
// share status 1 and flags, as do the two cfgUnreadable cases, so either one could stand for such
// a row.
std::vector<Mistake> mistakes() {
  const std::vector<std::string> invalidUsage = {"Invalid usage"};
  // Patterns in the README's form: each <...> stands for any text, so "Path:<project root>"
  // matches any line holding "Path:".
  const std::vector<std::string> notFound = {"getDeploymentFolderByName(): - target folder not found.",
                                             "Path:<project root>", "Deployment Name:<-d text>"};
  const std::vector<std::string> cfgUnreadable = {
      "Unable to find or unable to parse the deployment cfg file:<path>"};
  // For mistakes made only on the command line or in the environment; the standard home stays as
  // it is.
  const auto nothing = [](const Home&) {};
  // Each brace list fills the fields in declaration order, so a case that sets asAnotherUser,
  // environment or undo spells out each field before it, e.g. false, false, true for asAnotherUser
  // alone.
  return {
      {"NoDeploymentOption", nothing, {"-f"}, 1, invalidUsage, true},
      {"VersionAlone", nothing, {"-v"}, 1, invalidUsage, true},
      {"SqlWithNosqlAlone", nothing, {"--sql", "--nosql"}, 1, invalidUsage, true},
      {"UnknownOption", nothing, {"-d", "mydep", "--bogus"}, 1, invalidUsage, true},
      {"LogWordOutsideTheFour", nothing, {"-d", "mydep", "-l", "TRACE"}, 1, invalidUsage, true},
      {"SqlWithNosql",
       nothing,
       {"-d", "mydep", "--sql", "--nosql"},
       0,
       {"Conflicting cmd line arguments: --sql and --nosql   Please try again"}},
      {"LogLevelOutsideTheFourAndAFailingStep",
       [](const Home& h) {
         // A log level outside the four, plus an inactive status that fails a step. The run ends
         // with 1 yet shows only its version line, which silent checks as no log and no standard
         // output.
         h.writePrefs("Verbose");
         writeCfg(h, R"({"Name":"mydep","Status":"Inactive"})");
       },
       {"-d", "mydep"},
       1,
       {"Tesvu5Extract vsn:2.0.1"},
       false,
       true},
      {"PreferencesFolderMissing",
       [](const Home& h) { fs::remove_all(h.prefsDir()); },
       {"-d", "mydep"},
       1,
       {"Preferences save failed."}},
      {"PreferencesNotJson",
       [](const Home& h) { writeFile(h.prefsFile(), "{\"ProjectRootPath\":\"" + h.projects() + "\" oops}"); },
       {"-d", "mydep"},
       1,
       {"Preferences file <path> does not load: kept as <path>.unreadable, the defaults replace it."}},
      {"DeploymentWithACapital", nothing, {"-d", "MyDep"}, 1, notFound},
      {"DeploymentOutsideTheRoot",
       [](const Home& h) { fs::rename(h.dep("mydep"), h.projects() + "/mydep"); },
       {"-d", "mydep"},
       1,
       notFound},
      {"ConfigMissing",
       [](const Home& h) { fs::remove(h.dep("mydep") + kCfg); },
       {"-d", "mydep"},
       1,
       cfgUnreadable},
      {"ConfigNotJson",
       [](const Home& h) { writeCfg(h, R"({"Name":"mydep","Status":"Active",})"); },
       {"-d", "mydep"},
       1,
       cfgUnreadable},
      {"NameNotTheDeployment",
       [](const Home& h) { writeCfg(h, R"({"Name":"MyDep","Status":"Active"})"); },
       {"-d", "mydep"},
       1,
       {"Name key mismatch in deployment.cfg expected:<-d text> found:<Name>"}},
      {"StatusNotActive",
       [](const Home& h) { writeCfg(h, R"({"Name":"mydep","Status":"active"})"); },
       {"-d", "mydep"},
       1,
       {"Status entry in deployment.cfg is not 'Active' for this deployment which we interpret as it being "
        "locked"}},
      {"PreferenceMissing",
       [](const Home& h) {
         // Only two keys are kept, so the first preference read beyond them ends the run with
         // status 2 and an unhandled exception.
         writeFile(h.prefsFile(), "{\"ProjectRootPath\":\"" + h.projects() + "\",\"PathDelimiter\":\"/\"}");
       },
       {"-d", "mydep"},
       2,
       {"Unhandled PreferencesModule.PreferenceNotFoundException: Preference value '<key>' does not exist."}},
      {"TimeFormatMissing",
       [](const Home& h) {
         // No TimeFormat key. The -f option in this case's arguments is what makes the run read
         // it.
         writeCfg(h, R"({"Name":"mydep","Status":"Active","ExtractReceivedRecordFile":"mydep.rcd"})");
       },
       {"-d", "mydep", "-f"},
       2,
       {"Unhandled ConfigurationItemNotFoundException: Configuration value 'TimeFormat' does not exist."}},
      {"RcdFolderMissing",
       [](const Home& h) {
         // The RCD file is placed in a subfolder rcd that nothing creates, so writing it fails.
         // The first message comes on standard output, and the second ends the run with status 2.
         writeCfg(h, R"({"Name":"mydep","Status":"Active","ExtractReceivedRecordFile":"rcd/mydep.rcd",)"
                     R"("TimeFormat":"RAW"})");
       },
       {"-d", "mydep"},
       2,
       {"couldnt create tmp file 2",
        "Unhandled IOException: <reason> (writeRCD cannot create a new file beside <RCD file>)"},
       true},
      {"NothingReceivedYet",
       [](const Home& h) { fs::remove(h.dep("mydep") + "/downloads/raw.0001"); },
       {"-d", "mydep"},
       0,
       {"The tesvu received record recovery log is empty."}},
      {"NameAlreadyArchived",
       [](const Home& h) { writeFile(h.dep("mydep") + "/archive/raw.0001", "other bytes"); },
       {"-d", "mydep"},
       3,
       {"Name conflict! A file with same name (<name>) is already in the archive folder.",
        "File not transfered from downloads to archive for safety. You will need to resolve this manually."}},
      {"InstrumentFolderIsAFile",
       [](const Home& h) { writeFile(h.dep("mydep") + "/data/ctd01", "not a folder"); },
       {"-d", "mydep", "-f"},
       3,
       {"chkfolder(): - target folder is not a directory. (target is missing the instrument "
        "folder:<instrument> )",
        "Not a directory cant create datafile in instrument folder:<instrument> )BinaryStream.Create <path>",
        "Some records of file <name> could not be written to the flat files: it stays in the downloads "
        "folder "
        "to be read again by the next run."}},
      {"DayFileIsAFolder",
       // The one record's day: 1500000000 is 2017-07-14, day 195.
       [](const Home& h) { fs::create_directories(h.dep("mydep") + "/data/ctd01/2017195"); },
       {"-d", "mydep", "-f"},
       3,
       {"Is a directory cant create datafile in instrument folder:<instrument> )BinaryStream.Open <path>",
        "Some records of file <name> could not be written to the flat files: it stays in the downloads "
        "folder to be read again by the next run."}},
      {"DownloadsFolderOnAReadOnlyMount",
       // The downloads folder bind-mounted read-only onto itself, as a stick mounted read-only would be.
       [](const Home& h) {
         // Only root can bind-mount. Without root, or if the mount fails, the case is skipped, and
         // the test sees this through IsSkipped.
         const std::string downloads = h.dep("mydep") + "/downloads";
         if (geteuid() != 0 || ::mount(downloads.c_str(), downloads.c_str(), nullptr, MS_BIND, nullptr) != 0)
           GTEST_SKIP() << "cannot bind-mount the downloads folder (needs root)";
         // A bind mount takes the read-only flag only on a remount, so the folder becomes
         // read-only in this second step. undo detaches it with MNT_DETACH once the run is over.
         ASSERT_EQ(::mount(nullptr, downloads.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
             << std::strerror(errno);
       },
       {"-d", "mydep"},
       1,
       {"chkfolder(): - target folder is not writeable (permissions?). Download target is missing the "
        "'downloads' folder or it is not writeable."},
       false,
       false,
       false,
       {},
       [](const Home& h) { ::umount2((h.dep("mydep") + "/downloads").c_str(), MNT_DETACH); }},
      // No downloads folder, and the run cannot make one: the deployment folder is not the run's user's to
      // write, or downloads is a link into a stick that is not mounted.
      {"DownloadsMissingInAFolderTheRunMayNotWrite",
       [](const Home& h) {
         // The home goes to uid 65534 first. The rename and the permission change are then made as
         // root.
         giveToTheUser(h);
         fs::rename(h.dep("mydep") + "/downloads", h.home() + "/downloads");
         // Read and search only, for the owner: user 65534 can look into the deployment folder but
         // cannot create downloads again.
         fs::permissions(h.dep("mydep"), fs::perms::owner_read | fs::perms::owner_exec);
       },
       {"-d", "mydep"},
       1,
       {"chkfolder(): - target folder does not exist. Download target is missing the 'downloads' folder or "
        "it is not writeable."},
       false,
       false,
       true},
      {"DownloadsALinkToNothing",
       [](const Home& h) {
         const std::string downloads = h.dep("mydep") + "/downloads";
         fs::remove_all(downloads);
         // The link points to a stick folder that is never created, so downloads exists only as a
         // dangling link.
         fs::create_directory_symlink(h.home() + "/stick/downloads", downloads);
       },
       {"-d", "mydep"},
       1,
       {"chkfolder(): - target folder does not exist. Download target is missing the 'downloads' folder or "
        "it is not writeable."}},
      {"DownloadsAPlainFile",
       [](const Home& h) {
         const std::string downloads = h.dep("mydep") + "/downloads";
         fs::remove_all(downloads);
         // An empty plain file takes the name downloads.
         writeFile(downloads, "");
       },
       {"-d", "mydep"},
       1,
       {"chkfolder(): - target folder is not a directory. Download target is missing the 'downloads' folder "
        "or it is not writeable."}},
      {"FirstRunAsRoot",
       [](const Home& h) {
         // The user's own home and deployment; root's first run, with nothing to read yet, then makes the
         // deployment's archive and database its own.
         giveToTheUser(h);
         // raw.0001 is set aside so that the root run finds nothing to read. It is put back before
         // the user's run, which then cannot write the archive folder that root left behind, and
         // so ends with 1.
         const std::string raw = h.dep("mydep") + "/downloads/raw.0001", aside = h.home() + "/raw.0001";
         fs::rename(raw, aside);
         EXPECT_EQ(h.run({"-d", "mydep"}).status, 0);
         fs::rename(aside, raw);
       },
       {"-d", "mydep"},
       1,
       {"chkfolder(): - target folder is not writeable (permissions?). Download arget is missing the "
        "'archive' folder or it is not writeable."},
       false,
       false,
       true},
      {"RawFileStampedAheadOfTheClock",
       [](const Home& h) {
         // Copied by another account with the times of an instrument whose clock runs a year ahead.
         giveToTheUser(h);
         const std::string raw = h.dep("mydep") + "/downloads/raw.0001";
         // Owned by root, so the file's writer is not the run's user.
         ASSERT_EQ(chown(raw.c_str(), 0, 0), 0);
         // UTIME_OMIT leaves the access time alone. The modification time becomes now plus 365 *
         // 86400 = 31,536,000 seconds, a year, far past the one minute the message allows.
         const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) + 365 * 86400, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, raw.c_str(), times, 0), 0);
       },
       {"-d", "mydep"},
       3,
       {"File <name> is stamped <YYYY-MM-DD HH:MM:SS>, more than a minute ahead of this machine's clock, and "
        "its writers cannot be checked: it stays in the downloads folder until its time or this machine's "
        "clock is set right."},
       false,
       false,
       true},
      {"RawFileThatCannotBeRead",
       nothing,
       {"-d", "mydep"},
       3,
       {"Read error in file <name>: it stays in the downloads folder to be read again by the next run."},
       false,
       false,
       false,
       // Every read of the raw file fails, as on a bad sector or a broken share.
       {std::string("LD_PRELOAD=") + SYNCTRACE_PRELOAD, "SYNCTRACE_FAIL_READ=/downloads/raw.0001"}},
      {"DownloadsFolderWithoutTheSearchRight",
       [](const Home& h) {
         giveToTheUser(h);
         // Read and write but no search right: names can be listed, but no entry can be examined.
         fs::permissions(h.dep("mydep") + "/downloads", fs::perms::owner_read | fs::perms::owner_write);
       },
       {"-d", "mydep"},
       3,
       {"File <name> cannot be examined (<reason>): it stays in the downloads folder to be read again by the "
        "next run."},
       false,
       false,
       true},
      {"DeploymentFolderNotReadable",
       [](const Home& h) {
         giveToTheUser(h);
         // Write and search but no read right for the owner, so the lock on the deployment cannot
         // be taken and the run ends with 1.
         fs::permissions(h.dep("mydep"), fs::perms::owner_write | fs::perms::owner_exec);
       },
       {"-d", "mydep"},
       1,
       {"Cannot lock the deployment against a second run (Permission denied):<deployment path>"},
       false,
       false,
       true},
      {"DownloadsFolderThatCannotBeListed",
       nothing,
       {"-d", "mydep"},
       3,
       {"The downloads folder cannot be listed (<reason>): raw files in it may stay there unread "
        "until it can be."},
       false,
       false,
       false,
       // The folder cannot be opened for listing, as under a stale handle of a share.
       {std::string("LD_PRELOAD=") + SYNCTRACE_PRELOAD, "SYNCTRACE_FAIL_OPENDIR=/mydep/downloads"}},
      {"RawFileNamedOtherwise",
       [](const Home& h) {
         // The new name does not pass the raw-file name filter, so the run finds nothing and ends
         // with 0.
         fs::rename(h.dep("mydep") + "/downloads/raw.0001", h.dep("mydep") + "/downloads/ctd01_0001.bin");
       },
       {"-d", "mydep"},
       0,
       {"No raw files found to process."}},
  };
}

// gtest prints the case by its name in failure output instead of dumping its bytes. It finds this
// function by argument-dependent lookup in this namespace.
void PrintTo(const Mistake& m, std::ostream* os) {
  *os << m.name;
}

// Splits at each '\n'. A final newline adds no empty line, so "a\nb\n" gives {"a", "b"} and empty
// text gives no lines, while "a\n\nb" keeps the empty middle line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    result.push_back(text.substr(start, end - start));
  if (start < text.size()) result.push_back(text.substr(start));
  return result;
}

// Whether one line of the text holds the message, each <...> of it standing for any text.
bool shows(const std::string& text, const std::string& message) {
  // The message is cut into the literal parts between its <...>. For example, "found:<Name>" gives
  // {"found:", ""}, and a '<' with no '>' after it stays literal.
  std::vector<std::string> parts(1);
  for (std::size_t at = 0; at < message.size(); ++at) {
    const std::size_t close = message[at] == '<' ? message.find('>', at) : std::string::npos;
    if (close == std::string::npos) {
      parts.back() += message[at];
    } else {
      parts.emplace_back();
      // Jumps to the '>'; the loop's ++at then steps past it.
      at = close;
    }
  }
  for (const auto& line : lines(text)) {
    std::size_t from = 0;
    bool all = true;
    for (const auto& part : parts) {
      // Each part is sought after the end of the one before, on the same line. Taking the earliest
      // occurrence each time finds an order-keeping match whenever one exists, and an empty part
      // always matches.
      const std::size_t found = line.find(part, from);
      if (found == std::string::npos) {
        all = false;
        break;
      }
      from = found + part.size();
    }
    if (all) return true;
  }
  return false;
}

class CommonMistakes : public ::testing::TestWithParam<Mistake> {};

TEST_P(CommonMistakes, EndsWithItsStatusAndMessages) {
  const Mistake& m = GetParam();
  if (m.asAnotherUser && geteuid() != 0) GTEST_SKIP() << "needs root to give the deployment to another user";
  Home h;
  h.writePrefs();
  h.makeDeployment("mydep", "RAW");
  // Record 1 of instrument CTD01 at 1500000000 s falls on 2017-07-14, day 195, which is the day
  // file that DayFileIsAFolder blocks.
  const rawgen::RawFileBuilder raw = rawgen::RawFileBuilder().AddFrame(frame("CTD01", 1, 1500000000, "x"));
  h.addRaw("mydep", "raw.0001", raw);
  // Declared after h, so its destructor runs before h's on every exit, including a skip or a
  // failed ASSERT. A mount is therefore undone before the home is removed.
  struct Undo {
    const Mistake& m;
    const Home& h;
    ~Undo() {
      if (m.undo) m.undo(h);
    }
  } undo{m, h};
  m.make(h);
  // GTEST_SKIP in make only returned from make, so the skip is seen here and the run is not made.
  if (IsSkipped()) return;

  testsupport::RunOptions options;
  options.unprivileged = m.asAnotherUser;
  options.environment = m.environment;
  RunResult r = h.run(m.args, options);
  // The run could not drop to uid/gid 65534, so the case is skipped rather than failed.
  if (r.cannotDrop) GTEST_SKIP() << "cannot run as uid/gid 65534";
  EXPECT_EQ(r.status, m.status) << r.out << r.err;
  for (const auto& message : m.messages) {
    // Out and err are joined by a newline, so no message is matched across the boundary between
    // the two streams.
    EXPECT_TRUE(shows(r.out + "\n" + r.err, message)) << message << "\n" << r.out << r.err;
  }
  if (m.firstOnStandardOutput) {
    EXPECT_TRUE(shows(r.out, m.messages.front())) << r.out;
  }
  if (m.silent) {
    EXPECT_TRUE(r.log.empty()) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // No case lets raw.0001's bytes reach the archive. NameAlreadyArchived's own archive file
  // differs from them, so that case passes.
  for (const auto& name : listDir(h.dep("mydep") + "/archive"))
    EXPECT_NE(readFile(h.dep("mydep") + "/archive/" + name), raw.Bytes())
        << "no mistake here lets the raw file be archived";
}

// Each case becomes its own test, named Each/CommonMistakes.EndsWithItsStatusAndMessages/ followed
// by the case's name.
INSTANTIATE_TEST_SUITE_P(Each, CommonMistakes, ::testing::ValuesIn(mistakes()),
                         [](const auto& info) { return info.param.name; });

// The cells of a table row, split at the bars outside code spans.
std::vector<std::string> cells(const std::string& row) {
  std::vector<std::string> result;
  std::string cell;
  bool code = false;
  // The leading '|' is dropped, and text after the last bar outside a code span is never pushed,
  // so "| a | `x|y` |" gives {" a ", " `x|y` "}.
  for (char c : row.substr(1)) {
    if (c == '`') code = !code;
    if (c == '|' && !code) {
      result.push_back(cell);
      cell.clear();
    } else {
      cell += c;
    }
  }
  return result;
}

std::vector<std::string> codeSpans(const std::string& cell) {
  std::vector<std::string> spans;
  // Backticks pair up in order, and an unpaired last one is ignored, so "`A` and `B` `C" gives
  // {"A", "B"}.
  for (std::size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
    const std::size_t close = cell.find('`', open + 1);
    if (close == std::string::npos) break;
    spans.push_back(cell.substr(open + 1, close - open - 1));
    open = close + 1;
  }
  return spans;
}

TEST(CommonMistakesInTheReadme, EveryRowIsACase) {
  std::vector<std::string> rows;
  bool inside = false;
  for (const auto& line : lines(readFile(README_PATH))) {
    if (line == "<!-- mistakes -->") inside = true;
    if (line == "<!-- /mistakes -->") inside = false;
    // Only lines starting "| " count, so the separator row must be written as "|---|...". A
    // separator starting "| " would be taken as a case row with no code spans, which no case
    // matches.
    if (inside && line.rfind("| ", 0) == 0) rows.push_back(line);
  }
  // More than two rows means the header row and at least two case rows.
  ASSERT_GT(rows.size(), 2u) << "README.md has no table between <!-- mistakes --> and <!-- /mistakes -->";
  ASSERT_EQ(cells(rows[0]).size(), 4u) << rows[0];
  const std::vector<Mistake> cases = mistakes();
  for (std::size_t n = 1; n < rows.size(); ++n) {
    SCOPED_TRACE(rows[n]);
    const std::vector<std::string> row = cells(rows[n]);
    ASSERT_EQ(row.size(), 4u);
    const std::vector<std::string> spans = codeSpans(row[0]);
    auto match =
        std::find_if(cases.begin(), cases.end(), [&](const Mistake& m) { return m.messages == spans; });
    ASSERT_NE(match, cases.end()) << "no case gives these messages";
    EXPECT_EQ(row[1], " " + std::to_string(match->status) + " ");
    EXPECT_EQ(row[0].find("on standard output") != std::string::npos, match->firstOnStandardOutput);
    EXPECT_EQ(row[0].rfind(" nothing after ", 0) == 0, match->silent);
  }
}

}  // namespace
}  // namespace e2e
