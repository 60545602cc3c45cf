#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Dictionary.h"
#include "platform/FolderItem.h"
#include "platform/LogSink.h"
#include "platform/MutableMemoryBlock.h"
#include "platform/Streams.h"

class Configuration;
class OptionParser;
class SQLiteDatabase;
namespace RecordRecoveryUtils {
class RecordLog;
}
namespace records {
class FlatFileFolders;
enum class FlatFileResult;
}  // namespace records

// Thrown by QuitWithPause and caught where the run started, so that the exit code travels up the stack with
// every destructor run. Deliberately not a RuntimeException: no handler of the program may catch it.
struct QuitSignal {
  int code;
};

// The single application object: run state, logging and the run's operations.
class App : public platform::LogSink {
 public:
  // Both from the project version of the build.
  static const char* const LongVersion;
  static const char* const ShortVersion;

  App();
  ~App() override;

  // Logs one line when its level passes the threshold; raises LogMessageAvailable when a handler is attached.
  void LogNewMessage(std::string_view level, std::string_view message) override;
  // Writes the whole log buffer to standard error and empties it.
  void HandleLogMessageAvailable(App& sender);
  // Attaches HandleLogMessageAvailable to LogMessageAvailable (once, for the rest of the run).
  void AttachLogHandler();
  // Current local date and time as "YYYY-MM-DD HH:MM:SS".
  std::string now() const;
  // Logs "Done." at DEBUG and ends the run with code; never returns.
  [[noreturn]] void QuitWithPause(int32_t code);

  // The run handler: every path ends in QuitWithPause or in an exception that nothing catches.
  void Event_Run(const std::vector<std::string>& args);
  void ParseOptions(const std::vector<std::string>& args);
  void LoadAppPreferences();
  // The WARNING for a preferences file that did not load, kept or not; logged once the threshold is set.
  void LogUnloadablePreferences();
  platform::FolderItemPtr getTopLevelProjectFolder(const std::string& path, bool create, bool ask);
  platform::FolderItemPtr getDeploymentFolderByName(const platform::FolderItemPtr& root,
                                                    const std::string& name);
  std::shared_ptr<Configuration> getDeploymentConfig(const platform::FolderItemPtr& deployment,
                                                     const std::string& fileName);
  // True when a raw file was left in downloads for a person to resolve (a name conflict in the archive, a
  // failed move, a refused day file), so that the run can end with a status that cron reports.
  bool processDownloads(const platform::FolderItemPtr& downloads, const platform::FolderItemPtr& data,
                        const platform::FolderItemPtr& archive);

  platform::MutableMemoryBlock getNextRecord(platform::BinaryStream& stream);
  // Whether the record's line was written, and when not, whether a later run may write it.
  records::FlatFileResult writeRecordToFile(const platform::FolderItemPtr& dataFolder,
                                            const platform::MutableMemoryBlock& block, bool text);
  void writeRecordToDatabase(const platform::MutableMemoryBlock& block);
  platform::Dictionary writeRecordToDictionary(const std::string& deployment,
                                               const platform::MutableMemoryBlock& block);
  std::shared_ptr<SQLiteDatabase> getDatabase(const platform::FolderItemPtr& folder,
                                              const std::string& fileName);

  void SetLogLevel(std::string level) { mLogLevel = std::move(level); }
  const std::string& LogLevel() const { return mLogLevel; }

  // Filled by LogNewMessage, emptied by HandleLogMessageAvailable.
  std::string logBuffer;

 protected:
  // Run state, set and read by the run's own steps; a test double derived from App may set up what one step
  // reads.
  std::string mLogLevel = "WARNING";
  std::shared_ptr<OptionParser> Options;
  std::shared_ptr<Configuration> mConfig;
  std::shared_ptr<RecordRecoveryUtils::RecordLog> mExtractRecordLog;
  bool mIgnoreDuplicateRecords = false;
  int32_t mRecordsWrittenToFile = 0;
  // The flat-file writer's folder items and passed folder checks, kept from record to record.
  std::unique_ptr<records::FlatFileFolders> mFlatFileFolders;
  std::shared_ptr<SQLiteDatabase> mDatabase;
  bool mDoFlatfiles = true;
  bool mDoDatabase = true;
  int32_t mRecordsWrittenToDatabase = 0;
  int32_t mRecordsEncountered = 0;

 private:
  std::function<void(App&)> LogMessageAvailable;
};

// Runs fn (the run handler) and turns its end into the process exit status: the QuitWithPause code, or 2
// after "Unhandled <class>: <message>" on standard error for an exception that nothing caught, followed by
// " (<reason>)" when the exception carries one.
int RunToExitStatus(const std::function<void()>& fn);
