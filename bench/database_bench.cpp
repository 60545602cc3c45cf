// Record database: 2,000 records through writeRecordToDatabase, against a bare loop of the same statements on
// the SQLite C API (the duplicate query, BEGIN, the prepared insert, the RecordProcess insert, COMMIT) on a
// database with the same schema. Both use SQLite's default journal mode and synchronous setting, so every
// commit is durable and its fsyncs are the floor. Rounds alternate between the two.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/MutableMemoryBlock.h"
#include "rawgen/RawFileGenerator.h"
#include "records/RecordDatabase.h"
#include "records/TimeFormat.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The records are split evenly into rounds: 2,000 / 10 gives 200 per round. If kRecords were not a
// multiple of kRounds, the last records would never be stored and the check after the rounds would
// fail.
constexpr int kRecords = 2000;
constexpr int kRounds = 10;

// Any line logged during the run counts as a failure in the check after the rounds.
class NullLog : public platform::LogSink {
 public:
  void LogNewMessage(std::string_view, std::string_view) override { ++lines; }
  long lines = 0;
};

// The bare loop's copy of each record, made from the same values as the writer's frame.
struct Row {
  uint32_t recordNumber, timestamp;
  uint16_t recordType;
  std::string instrument, payload;
};

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// sqlite3_step answers SQLITE_ROW or SQLITE_DONE on success, so both pass along with SQLITE_OK.
// Any other code prints the connection's message and aborts the whole benchmark process.
void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

// The bare loop's connection: the same schema, the insert compiled once.
class BareDatabase {
 public:
  // The database is opened, or created if missing, and every schema statement is run so that both
  // databases have the same tables. The insert is prepared once and reused through sqlite3_reset.
  explicit BareDatabase(const std::string& path) {
    Check(sqlite3_open_v2(path.c_str(), &mDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), mDb);
    for (const char* sql : records::kSchemaStatements)
      Check(sqlite3_exec(mDb, sql, nullptr, nullptr, nullptr), mDb);
    Check(sqlite3_prepare_v2(
              mDb,
              "insert into record(recordnumber,timestamp,recordtype,instrumentid,payload) Values "
              "( ?,?,?,?,?)",
              -1, &mInsert, nullptr),
          mDb);
  }
  // The statement is finalized before the connection is closed, because sqlite3_close refuses a
  // connection that still has unfinalized statements.
  ~BareDatabase() {
    sqlite3_finalize(mInsert);
    sqlite3_close(mDb);
  }

  // The duplicate query is formatted as text and prepared anew for each record, as the program's
  // statements are. A record whose number and timestamp are already stored returns without opening
  // a transaction.
  void Store(const Row& r) {
    char sql[160];
    std::snprintf(sql, sizeof sql,
                  "select rowid as rowid from record where recordnumber=%u and timestamp=%u;", r.recordNumber,
                  r.timestamp);
    sqlite3_stmt* select = nullptr;
    Check(sqlite3_prepare_v2(mDb, sql, -1, &select, nullptr), mDb);
    const int found = sqlite3_step(select);
    sqlite3_finalize(select);
    if (found == SQLITE_ROW) return;
    Check(sqlite3_exec(mDb, "BEGIN TRANSACTION", nullptr, nullptr, nullptr), mDb);
    sqlite3_bind_int64(mInsert, 1, r.recordNumber);
    sqlite3_bind_int64(mInsert, 2, r.timestamp);
    sqlite3_bind_int64(mInsert, 3, r.recordType);
    // With SQLITE_STATIC the strings must stay alive until the step. The Row lives in the rows
    // vector for the whole run, and each Store binds all five parameters again.
    sqlite3_bind_text(mInsert, 4, r.instrument.data(), static_cast<int>(r.instrument.size()), SQLITE_STATIC);
    sqlite3_bind_text(mInsert, 5, r.payload.data(), static_cast<int>(r.payload.size()), SQLITE_STATIC);
    Check(sqlite3_step(mInsert), mDb);
    sqlite3_reset(mInsert);
    // The sql buffer is reused here. The last inserted rowid on this connection ties the
    // recordprocess row to the record inserted just before.
    std::snprintf(sql, sizeof sql, "insert into recordprocess(rid,pid) Values (%lld, 1);",
                  static_cast<long long>(sqlite3_last_insert_rowid(mDb)));
    Check(sqlite3_exec(mDb, sql, nullptr, nullptr, nullptr), mDb);
    Check(sqlite3_exec(mDb, "COMMIT TRANSACTION", nullptr, nullptr, nullptr), mDb);
  }

 private:
  sqlite3* mDb = nullptr;
  sqlite3_stmt* mInsert = nullptr;
};

void BM_RecordDatabase(benchmark::State& state) {
  for (auto _ : state) {
    // mkdtemp replaces the XXXXXX in place, so after it succeeds, pattern holds the new folder's
    // name.
    std::string pattern = (fs::temp_directory_path() / "tesvu5_database_bench.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      state.SkipWithError("mkdtemp");
      return;
    }
    const std::string root = pattern;
    fs::create_directories(root + "/dep/database");

    std::vector<platform::MutableMemoryBlock> blocks;
    std::vector<Row> rows;
    rawgen::Frame frame;
    // All inputs are built before any timing starts. The writer gets each record as an encoded
    // frame, and the bare loop gets the same values as a Row.
    for (int i = 0; i < kRecords; ++i) {
      frame.instrument = "inst" + std::to_string(i % 5);
      frame.recordType = static_cast<uint16_t>(i % 2);  // text and hexadecimal payloads
      frame.recordNumber = static_cast<uint32_t>(i);
      // Record numbers and timestamps are both unique, so the duplicate query never finds a row
      // and every record is inserted in its own transaction.
      frame.timestamp = 1500000000 + static_cast<uint32_t>(i);
      frame.payload = std::string(60, static_cast<char>('a' + i % 26));
      platform::MutableMemoryBlock block;
      block.Append(rawgen::EncodeFrame(frame));
      blocks.push_back(std::move(block));
      std::string payload = frame.payload;
      // For type 1 the bare row holds the payload as AppendHex text instead of the raw characters.
      if (frame.recordType == 1) {
        payload.clear();
        records::AppendHex(payload, frame.payload);
      }
      rows.push_back({frame.recordNumber, frame.timestamp, frame.recordType, frame.instrument, payload});
    }

    NullLog log;
    const std::shared_ptr<SQLiteDatabase> db =
        records::getDatabase(log, platform::FolderItem::Make(root + "/dep"), "dep.sqlite");
    BareDatabase bareDb(root + "/bare.sqlite");

    Clock::duration ours{}, bare{};
    long stored = 0;
    // Round 3, for example, covers records 600 up to but not including 800.
    const int perRound = kRecords / kRounds;
    for (int round = 0; round < kRounds; ++round) {
      const int from = round * perRound, to = from + perRound;
      auto runOurs = [&] {
        const auto t = Clock::now();
        for (int i = from; i < to; ++i) stored += records::writeRecordToDatabase(log, *db, blocks[i]);
        ours += Clock::now() - t;
      };
      auto runBare = [&] {
        const auto t = Clock::now();
        for (int i = from; i < to; ++i) bareDb.Store(rows[i]);
        bare += Clock::now() - t;
      };
      // Even rounds run the writer first and odd rounds run the bare loop first, so neither side
      // is always the one that runs after the other.
      if (round % 2 == 0) {
        runOurs();
        runBare();
      } else {
        runBare();
        runOurs();
      }
    }
    // The writer's results, summed over all 2,000 calls, must come to kRecords.
    if (stored != kRecords || log.lines != 0) state.SkipWithError("not every record was stored");
    fs::remove_all(root);

    // Rates come from the time totalled over all rounds. For example, 2.1 s for the writer against
    // 2.0 s for the bare loop gives a ratio of 1.05.
    const double oursRate = kRecords / Seconds(ours), bareRate = kRecords / Seconds(bare);
    state.SetIterationTime(Seconds(ours));
    state.counters["writer_rec/s"] = oursRate;
    state.counters["bare_rec/s"] = bareRate;
    state.counters["ratio"] = Seconds(ours) / Seconds(bare);
    std::printf(
        "database, %d records, one transaction each: writer %.0f records/s, bare SQLite loop %.0f "
        "records/s, time ratio %.3f (target at most 1.05)\n",
        kRecords, oursRate, bareRate, Seconds(ours) / Seconds(bare));
  }
}
// One iteration is enough because each iteration makes its own folder and runs all ten rounds.
// Only the writer's time is reported as the iteration time.
BENCHMARK(BM_RecordDatabase)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
