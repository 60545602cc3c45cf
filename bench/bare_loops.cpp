// Bare loops that the whole-run benchmark compares the program with:
//   bare_loops files <downloads folder> <data folder>
//     frames every raw file of the folder and, per record, opens its day file, appends the line, closes it;
//     after each raw file, flushes each day file it wrote to disk (fdatasync), once;
//   bare_loops sqlite <database file> <count>
//     inserts count records into a database the program has created, one transaction per record, with the
//     program's statements: the duplicate query, BEGIN, the record insert, the recordprocess insert, COMMIT.
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

uint32_t u32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

int files(const std::string& downloads, const std::string& data) {
  std::vector<std::string> names;
  if (DIR* d = opendir(downloads.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
  }
  // The program visits the entries from the last to the first.
  std::sort(names.rbegin(), names.rend());
  long records = 0;
  std::string line;
  std::set<std::string> written;
  for (const auto& name : names) {
    std::ifstream in(downloads + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    while (i + 30 < bytes.size()) {
      if (b[i] != 0xAA) {
        ++i;
        continue;
      }
      const unsigned n = static_cast<uint16_t>((b[i + 28] | (b[i + 29] << 8)) - 1);
      if (i + 30 + n >= bytes.size() || b[i + 30 + n] != 0x55) {
        ++i;
        continue;
      }
      char id[17] = {0};
      std::memcpy(id, b + i + 2, 16);
      for (char* c = id; *c; ++c) *c = static_cast<char>(std::tolower(*c));
      const time_t t = u32(b + i + 24);
      tm g;
      gmtime_r(&t, &g);
      char day[32], stamp[32];
      std::snprintf(day, sizeof day, "%04d%03d", g.tm_year + 1900, g.tm_yday + 1);
      std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &g);
      const std::string folder = data + "/" + id;
      mkdir(folder.c_str(), 0777);
      line.assign(stamp);
      line += ',';
      line.append(bytes, i + 30, n);
      line += '\n';
      const std::string path = folder + "/" + day;
      int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
      close(fd);
      written.insert(path);
      ++records;
      i += 30 + n;
    }
    for (const std::string& path : written) {
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || fdatasync(fd) != 0) return 1;
      close(fd);
    }
    written.clear();
  }
  std::printf("%ld\n", records);
  return 0;
}

int sqliteLoop(const std::string& path, long count) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return 1;
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(
      db, "insert into record(recordnumber,timestamp,recordtype,instrumentid,payload) Values (?,?,?,?,?)", -1,
      &ins, nullptr);
  const auto start = std::chrono::steady_clock::now();
  for (long k = 0; k < count; ++k) {
    std::string q = "select rowid as rowid from record where recordnumber=" + std::to_string(k) +
                    " and timestamp=" + std::to_string(1500000000 + k) + ";";
    sqlite3_stmt* sel = nullptr;
    sqlite3_prepare_v2(db, q.c_str(), -1, &sel, nullptr);
    sqlite3_step(sel);
    sqlite3_finalize(sel);
    sqlite3_exec(db, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
    sqlite3_bind_int64(ins, 1, k);
    sqlite3_bind_int64(ins, 2, 1500000000 + k);
    sqlite3_bind_int64(ins, 3, 0);
    sqlite3_bind_text(ins, 4, "inst01", -1, SQLITE_STATIC);
    sqlite3_bind_text(ins, 5, "payload payload payload payload", -1, SQLITE_STATIC);
    sqlite3_step(ins);
    sqlite3_reset(ins);
    std::string rp = "insert into recordprocess(rid,pid) Values (" +
                     std::to_string(sqlite3_last_insert_rowid(db)) + ", 1);";
    sqlite3_exec(db, rp.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "COMMIT TRANSACTION", nullptr, nullptr, nullptr);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sqlite3_finalize(ins);
  sqlite3_close(db);
  std::printf("%.0f\n", count / seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "files") == 0) return files(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "sqlite") == 0) return sqliteLoop(argv[2], std::atol(argv[3]));
  std::fputs("usage: bare_loops files <downloads> <data> | sqlite <db> <count>\n", stderr);
  return 2;
}
