// tesvu5rawgen: writes a raw instrument file of generated frames.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rawgen/RawFileGenerator.h"

namespace {

// Prints the option summary to stderr and gives exit code 2 for every rejected command line.
int usage() {
  std::fputs(
      "usage: tesvu5rawgen --out FILE [--instrument ID] [--count N] [--first-record N] [--start-time "
      "SECONDS]\n"
      "                    [--interval SECONDS] [--payload-size N] [--type N] [--noise N] "
      "[--false-sync-every K]\n"
      "                    [--truncate N] [--seed N]\n"
      "Frames carry text payloads for type 0, random bytes otherwise. --noise puts up to N bytes without "
      "0xAA\n"
      "between frames; --false-sync-every puts a damaged frame before every K-th frame; --truncate cuts N "
      "bytes\n"
      "off the end.\n",
      stderr);
  return 2;
}

}  // namespace

// Instrument and type stay fixed for all frames; record number, timestamp and payload are
// recomputed for each frame of the one reused Frame.
int main(int argc, char** argv) {
  std::string out;
  rawgen::Frame frame;
  frame.instrument = "inst01";
  unsigned long long count = 10, first = 1, start = 1500000000, interval = 60, payloadSize = 40, noise = 0,
                     falseEvery = 0, truncate = 0, seed = 1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Every option takes a value, so an option with nothing after it rejects the whole command
    // line.
    if (i + 1 >= argc) return usage();
    std::string v = argv[++i];
    // Parsed as decimal before the option is known: text that is not a number gives 0, and --out
    // and --instrument ignore n.
    unsigned long long n = std::strtoull(v.c_str(), nullptr, 10);
    if (a == "--out")
      out = v;
    else if (a == "--instrument")
      frame.instrument = v;
    else if (a == "--count")
      count = n;
    else if (a == "--first-record")
      first = n;
    else if (a == "--start-time")
      start = n;
    else if (a == "--interval")
      interval = n;
    else if (a == "--payload-size")
      payloadSize = n;
    else if (a == "--type")
      frame.recordType = static_cast<uint16_t>(n);
    else if (a == "--noise")
      noise = n;
    else if (a == "--false-sync-every")
      falseEvery = n;
    else if (a == "--truncate")
      truncate = n;
    else if (a == "--seed")
      seed = n;
    else
      return usage();
  }
  // The payload must leave room in the 16-bit body length for the trailer: 65534 + 1 = 65535.
  if (out.empty() || payloadSize > 65534) return usage();

  rawgen::Random random(seed);
  rawgen::RawFileBuilder file;
  for (unsigned long long k = 0; k < count; ++k) {
    // The gap length is drawn from 0 to noise inclusive, so some gaps are empty.
    if (noise) file.AddBytes(rawgen::Noise(random, random.Below(noise + 1)));
    // With K = 3 a damaged frame goes before k = 2, 5, 8, that is before the third, sixth and
    // ninth frames.
    if (falseEvery && k % falseEvery == falseEvery - 1) file.AddFalseSync();
    frame.recordNumber = static_cast<uint32_t>(first + k);
    // Values wrap to 32 bits; start 1500000000 with interval 60 stamps the second frame
    // 1500000060.
    frame.timestamp = static_cast<uint32_t>(start + k * interval);
    // Only the low byte of the type decides, so type 256 also gets text. The payload is cleared
    // because the frame is reused, then "rec N " repeats and is cut to size: size 10 with N = 3
    // gives "rec 3 rec ".
    if ((frame.recordType & 0xFF) == 0) {
      std::string text = "rec " + std::to_string(frame.recordNumber) + " ";
      frame.payload.clear();
      while (frame.payload.size() < payloadSize) frame.payload += text;
      frame.payload.resize(payloadSize);
    } else {
      frame.payload = rawgen::Noise(random, payloadSize);
    }
    file.AddFrame(frame);
  }
  // Applied once to the finished file, so it can cut into the last frame.
  file.Truncate(truncate);
  try {
    file.WriteTo(out);
  } catch (const std::exception& e) {
    // Write failures exit with 1, apart from the 2 returned for usage errors.
    std::fprintf(stderr, "tesvu5rawgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
