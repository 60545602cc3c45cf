/*
 * Checks records::writeRecordToDictionary, which turns one framed block and a deployment id into a
 * platform::Dictionary of eight named fields. One case pins the key order and each value's type;
 * the other shows how the type byte and the frame's length field shape Payload and PayloadLength,
 * and when the unknown-type warning is logged.
 */
#include "records/RecordDictionary.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "records/RecordBlocks.h"
#include "support/RecordingLog.h"

namespace {

// Keeps the dictionary's own entry order, so the test compares the order and not only which keys
// exist.
std::vector<std::string> Keys(const platform::Dictionary& d) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : d.Entries()) keys.push_back(key.ToText());
  return keys;
}

TEST(RecordDictionary, HoldsTheEightFieldsInOrder) {
  RecordingLog log;
  // The spaces and tab around the deployment id are trimmed away.
  const platform::Dictionary d =
      records::writeRecordToDictionary(log, "  dep1 \t", Block("ABC", 256, 4294967295u, 1500000000, "hi"));
  EXPECT_EQ(Keys(d), (std::vector<std::string>{"DeploymentID", "InstrumentID", "Timestamp", "ISODatetime",
                                               "RecordNumber", "RecordType", "PayloadLength", "Payload"}));
  EXPECT_EQ(d.Value("DeploymentID"), platform::Variant("dep1"));
  EXPECT_EQ(d.Value("InstrumentID"), platform::Variant("abc"));
  EXPECT_EQ(d.Value("Timestamp"), platform::Variant(uint32_t{1500000000}));
  // 1500000000 seconds after the Unix epoch is 2017-07-14T02:40:00 in UTC.
  EXPECT_EQ(d.Value("ISODatetime"), platform::Variant("2017-07-14T02:40:00Z"));
  EXPECT_EQ(d.Value("RecordNumber"), platform::Variant(uint32_t{4294967295u}));
  // 256 has type byte 0, so Payload is text, yet the whole value is kept.
  EXPECT_EQ(d.Value("RecordType"), platform::Variant(uint16_t{256}));
  EXPECT_EQ(d.Value("PayloadLength"), platform::Variant(uint16_t{2}));
  EXPECT_EQ(d.Value("Payload"), platform::Variant("hi"));
  EXPECT_TRUE(log.lines.empty());
}

TEST(RecordDictionary, PayloadAndItsLengthFollowTheTypeByte) {
  struct Case {
    uint16_t recordType;
    std::string payload;
    std::optional<uint16_t> bodyLength;
    std::string text;
    uint16_t length;
    bool warns;
  };
  // For type 0 the text stops at the first zero byte while PayloadLength counts every byte:
  // "ab\0c" gives "ab" and 4; types 1 and 258 give hex text, and 258 also warns; a length field of
  // 0 carries 65535 bytes.
  const std::vector<Case> cases = {
      {0, std::string("ab\0c", 4), {}, "ab", 4, false},
      {0, "", {}, "", 0, false},
      {1, "\x0a\xff", {}, "0AFF", 2, false},
      {258, "\x0a\xff", {}, "0AFF", 2, true},
      {0, std::string(65535, 'z'), uint16_t{0}, std::string(65535, 'z'), 65535, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recordType);
    RecordingLog log;
    rawgen::Frame frame;
    frame.instrument = "abc";
    frame.recordType = c.recordType;
    frame.recordNumber = 9;
    frame.payload = c.payload;
    frame.bodyLength = c.bodyLength;
    const platform::Dictionary d = records::writeRecordToDictionary(log, "dep", Block(frame));
    EXPECT_EQ(d.Value("Payload"), platform::Variant(c.text));
    EXPECT_EQ(d.Value("PayloadLength"), platform::Variant(c.length));
    EXPECT_EQ(d.Value("RecordType"), platform::Variant(c.recordType));
    const std::vector<std::string> warning = {
        "WARNING writeRecordToDictionary() unrecognized recordType in record number:9\ninstrumentID:abc "
        "recordType:2\nRecord written using type binary."};
    EXPECT_EQ(log.lines, c.warns ? warning : std::vector<std::string>{});
  }
}

}  // namespace
