#pragma once

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "rawgen/RawFileGenerator.h"

// Raw files for a deployment and everything a complete run over them must store.
namespace reliability {

struct Record {
  std::string instrument;  // as stored: lower case
  uint32_t number = 0;
  uint32_t timestamp = 0;
  std::string payload;

  // The flat file (instrument folder and UTC day) and the line a run appends for it (ISO8061 time column).
  std::string flatFile() const {
    const time_t t = timestamp;
    tm utc{};
    gmtime_r(&t, &utc);
    char day[32];
    std::snprintf(day, sizeof day, "%04d%03d", utc.tm_year + 1900, utc.tm_yday + 1);
    return instrument + "/" + day;
  }
  std::string flatLine() const {
    const time_t t = timestamp;
    tm utc{};
    gmtime_r(&t, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(stamp) + "," + payload + "\n";
  }
  // The row of the record table: recordnumber|timestamp|instrumentid|payload.
  std::string row() const {
    return std::to_string(number) + "|" + std::to_string(timestamp) + "|" + instrument + "|" + payload;
  }
};

struct RawFile {
  std::string name;
  std::string bytes;
  std::vector<Record> records;
};

struct Dataset {
  std::vector<RawFile> files;

  std::vector<Record> records() const {
    std::vector<Record> all;
    for (const RawFile& f : files) all.insert(all.end(), f.records.begin(), f.records.end());
    return all;
  }
};

// files raw files of perFile records each, numbered 1 to files * perFile across the files, from three
// instruments, a record every 37 seconds (so several UTC days), text payloads of varying length without a
// line end. The last file also carries the numbers 2147483647 and 4294967295, which the RCD file never
// holds. Between frames: noise without a sync byte, and now and then a damaged frame the reader passes over.
inline Dataset makeDataset(int files, int perFile, uint64_t seed = 7) {
  Dataset data;
  rawgen::Random random(seed);
  uint32_t number = 1;
  for (int f = 0; f < files; ++f) {
    RawFile file;
    char name[32];
    std::snprintf(name, sizeof name, "raw.%03d", f + 1);
    file.name = name;
    rawgen::RawFileBuilder builder;
    auto add = [&](uint32_t n) {
      Record r;
      r.instrument = "inst" + std::to_string(n % 3);
      r.number = n;
      r.timestamp = 1500000000u + (n % 100000u) * 37u;
      r.payload = "record " + std::to_string(n) + " " +
                  std::string(random.Below(40), 'a' + static_cast<char>(n % 26));
      rawgen::Frame frame;
      frame.instrument = "INST" + std::to_string(n % 3);
      frame.recordNumber = r.number;
      frame.timestamp = r.timestamp;
      frame.payload = r.payload;
      builder.AddBytes(rawgen::Noise(random, random.Below(8)));
      if (random.Below(50) == 0) builder.AddFalseSync(static_cast<uint16_t>(1 + random.Below(60)));
      builder.AddFrame(frame);
      file.records.push_back(r);
    };
    for (int k = 0; k < perFile; ++k) add(number++);
    if (f == files - 1) {
      add(2147483647u);
      add(4294967295u);
    }
    file.bytes = builder.Bytes();
    data.files.push_back(file);
  }
  return data;
}

}  // namespace reliability
