/*
 * Tests BinaryStream, TextInputStream, TextOutputStream and AtomicFile on real files, each test in
 * its own TempFolder. Reads are compared with Pattern bytes placed across buffer boundaries, and
 * writes are checked by reading the file back with ReadFile. Failures are caught through
 * IOFailureOf, which returns the thrown IOException so that its ErrorNumber and Reason can be
 * checked. Files that shrink, gain a writer, or cannot be written are produced with truncate, a
 * second open, RLIMIT_FSIZE or /dev/full. Tests that need another user run their check through
 * EXPECT_UNPRIVILEGED and skip unless run as root.
 */
#include "platform/Streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/RuntimeException.h"
#include "platform/TempFolder.h"
#include "support/GoneProcess.h"
#include "support/IOFailure.h"
#include "support/Unprivileged.h"

namespace platform {
namespace {

using platform_test::ReadFile;
using platform_test::TempFolder;
using platform_test::WriteFile;
using testsupport::IOFailureOf;

// Bytes whose value tells their position, so that a misplaced buffer shows.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // i*7 alone repeats every 256 bytes, and adding i/251 breaks that repeat. For example, byte 0 is
  // 0 but byte 256 is 1, because 256*7 is a multiple of 256 while 256/251 is 1.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

TEST(BinaryStreamTest, ReadUInt8AcrossBufferBoundaries) {
  TempFolder tmp;
  // The reads cross offsets 65536, 131072 and 196608 and end 17 bytes into a last partial span.
  const std::string bytes = Pattern(3 * 65536 + 17);
  WriteFile(tmp / "raw", bytes);
  auto stream = BinaryStream::Open(FolderItem(tmp / "raw"));
  EXPECT_EQ(stream->Length(), bytes.size());
  std::size_t i = 0;
  // Position is checked after every byte, and the final count proves that no byte was skipped or
  // read twice before Eof turned true.
  while (!stream->Eof()) {
    ASSERT_EQ(stream->ReadUInt8(), static_cast<uint8_t>(bytes[i])) << i;
    ++i;
    ASSERT_EQ(stream->Position(), i);
  }
  EXPECT_EQ(i, bytes.size());
}

TEST(BinaryStreamTest, BulkReadsMatchTheFile) {
  TempFolder tmp;
  const std::string bytes = Pattern(200000);
  WriteFile(tmp / "raw", bytes);
  auto stream = BinaryStream::Open(FolderItem(tmp / "raw"));
  // Reading 20 bytes from 65530 straddles offset 65536, so Read must join bytes from both sides of
  // it.
  stream->SetPosition(65530);
  EXPECT_EQ(stream->Read(20), bytes.substr(65530, 20));
  EXPECT_EQ(stream->ReadUInt8(), static_cast<uint8_t>(bytes[65550]));
  // ReadInto fills this 100000-byte block from offset 65551, which leaves the position at 165551.
  uint8_t block[100000];
  ASSERT_TRUE(stream->ReadInto(block, sizeof block));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), sizeof block), bytes.substr(65551, sizeof block));
  EXPECT_EQ(stream->Position(), 165551u);
  // Fewer bytes than asked remain: false, position at the end.
  EXPECT_FALSE(stream->ReadInto(block, sizeof block));
  // Only 34449 bytes remained after 165551, so the failed ReadInto still moved the position to
  // 200000.
  EXPECT_EQ(stream->Position(), bytes.size());
  EXPECT_TRUE(stream->Eof());
  stream->SetPosition(199990);
  // Only 10 bytes remain after 199990, so Read returns those rather than failing, and the next
  // Read gives an empty string.
  EXPECT_EQ(stream->Read(100), bytes.substr(199990));
  EXPECT_EQ(stream->Read(5), "");
  // Back into the middle after reaching the end.
  stream->SetPosition(3);
  EXPECT_EQ(stream->Read(4), bytes.substr(3, 4));
}

TEST(BinaryStreamTest, SkipPastFindsTheNextByte) {
  TempFolder tmp;
  std::string bytes(150000, 'x');
  // The searched byte sits at 10, at 70000 and at the last byte, 149999. SkipPast leaves the
  // position one past each match, so the expected positions are 11, 70001 and 150000.
  bytes[10] = '\xAA';
  bytes[70000] = '\xAA';  // in the second buffer
  bytes[149999] = '\xAA';
  WriteFile(tmp / "raw", bytes);
  auto stream = BinaryStream::Open(FolderItem(tmp / "raw"));
  ASSERT_TRUE(stream->SkipPast(0xAA));
  EXPECT_EQ(stream->Position(), 11u);
  ASSERT_TRUE(stream->SkipPast(0xAA));
  EXPECT_EQ(stream->Position(), 70001u);
  EXPECT_EQ(stream->ReadUInt8(), 'x');
  ASSERT_TRUE(stream->SkipPast(0xAA));
  EXPECT_EQ(stream->Position(), 150000u);
  EXPECT_TRUE(stream->Eof());
  // With no bytes left, SkipPast returns false.
  EXPECT_FALSE(stream->SkipPast(0xAA));
  stream->SetPosition(12);
  // When the byte does not occur in the rest of the file, SkipPast returns false and leaves the
  // position at the end, not back at 12.
  EXPECT_FALSE(stream->SkipPast(0x55));
  EXPECT_EQ(stream->Position(), 150000u);
  EXPECT_TRUE(stream->Eof());
}

TEST(BinaryStreamTest, ReadAtTheEndFailsAndStaysAtEOF) {
  TempFolder tmp;
  WriteFile(tmp / "raw", "ab");
  auto stream = BinaryStream::Open(FolderItem(tmp / "raw"));
  stream->ReadUInt8();
  stream->ReadUInt8();
  EXPECT_TRUE(stream->Eof());
  // Reading at Eof throws instead of returning a value, and marks the stream as failed.
  EXPECT_THROW(stream->ReadUInt8(), IOException);
  EXPECT_TRUE(stream->Failed());
  // A failed stream reports EOF from then on, also after moving back.
  stream->SetPosition(0);
  EXPECT_TRUE(stream->Eof());
  EXPECT_THROW(stream->ReadUInt8(), IOException);
}

TEST(BinaryStreamTest, PositionBeyondTheEnd) {
  TempFolder tmp;
  WriteFile(tmp / "raw", "abc");
  auto stream = BinaryStream::Open(FolderItem(tmp / "raw"));
  // Setting a position past the end is allowed. The stream reports Eof there, but Failed stays
  // false until a read is tried.
  stream->SetPosition(10);
  EXPECT_EQ(stream->Position(), 10u);
  EXPECT_TRUE(stream->Eof());
  EXPECT_FALSE(stream->Failed());
  stream->SetPosition(2);
  EXPECT_FALSE(stream->Eof());
  EXPECT_EQ(stream->ReadUInt8(), 'c');
  stream->SetPosition(1ULL << 40);
  // A read far beyond the end throws an IOException with a nonzero ErrorNumber and the file's path
  // in Reason, and leaves the stream at Eof.
  const IOException e = IOFailureOf([&] { stream->ReadUInt8(); });
  EXPECT_NE(e.ErrorNumber, 0);
  EXPECT_NE(e.Reason.find(tmp / "raw"), std::string::npos) << e.Reason;
  EXPECT_TRUE(stream->Eof());
}

// A file that shrinks while it is read: a bulk read or a search ends short where the file now ends, with
// the bytes before that intact; a single byte past it is refused as at any end.
TEST(BinaryStreamTest, FileShorterThanAtOpenEndsBulkReadsShort) {
  TempFolder tmp;
  const std::string bytes = Pattern(200000);
  WriteFile(tmp / "raw", bytes);
  auto stream = BinaryStream::Open(FolderItem(tmp / "raw"));
  stream->ReadUInt8();  // the first buffer is read before the file shrinks
  // The file now holds 100000 bytes, though the stream opened it at 200000.
  ASSERT_EQ(::truncate((tmp / "raw").c_str(), 100000), 0);

  std::string got(20000, '\0');
  stream->SetPosition(90000);
  // Reading 20000 bytes from 90000 finds only 10000. ReadInto returns false and stops at the new
  // end, Length follows the shrunken file, and the stream is not marked failed.
  EXPECT_FALSE(stream->ReadInto(reinterpret_cast<uint8_t*>(got.data()), got.size()));
  EXPECT_EQ(stream->Position(), 100000u);
  EXPECT_EQ(stream->Length(), 100000u);
  EXPECT_TRUE(stream->Eof());
  EXPECT_FALSE(stream->Failed());
  stream->SetPosition(99990);
  // A read that lies wholly inside the remaining bytes still succeeds and returns the original
  // bytes.
  ASSERT_TRUE(stream->ReadInto(reinterpret_cast<uint8_t*>(got.data()), 10));
  EXPECT_EQ(got.substr(0, 10), bytes.substr(99990, 10));

  std::string sparse(200000, '\x01');
  sparse[90000] = '\xAA';  // the one byte searched for, cut off below
  WriteFile(tmp / "raw", sparse);
  auto search = BinaryStream::Open(FolderItem(tmp / "raw"));
  // The file is truncated before any read, so none of the cut-off bytes can be served from memory.
  ASSERT_EQ(::truncate((tmp / "raw").c_str(), 70000), 0);
  // Searching from 65536 reaches the new end at 70000 before the cut-off byte at 90000.
  search->SetPosition(65536);
  EXPECT_FALSE(search->SkipPast(0xAA));
  EXPECT_EQ(search->Position(), 70000u);
  EXPECT_TRUE(search->Eof());
}

TEST(BinaryStreamTest, FileShorterThanAtOpenIsAFailure) {
  TempFolder tmp;
  WriteFile(tmp / "raw", Pattern(100));
  auto stream = BinaryStream::Open(FolderItem(tmp / "raw"));
  ASSERT_EQ(::truncate((tmp / "raw").c_str(), 10), 0);
  stream->SetPosition(50);
  // Position 50 lies inside the 100 bytes known at open, so Eof stays false until the read finds
  // that the file now ends at 10.
  EXPECT_FALSE(stream->Eof());
  EXPECT_THROW(stream->ReadUInt8(), IOException);
  EXPECT_TRUE(stream->Eof());
}

// The stamp taken at open tells the file read from a file that grew meanwhile.
TEST(BinaryStreamTest, OpenedStampIsTheFileAsOpened) {
  TempFolder tmp;
  WriteFile(tmp / "f", "abc");
  const FolderItem item(tmp / "f");
  auto stream = BinaryStream::Open(item);
  FileStamp now;
  ASSERT_TRUE(item.Stamp(now));
  // While the file is unchanged, the stamp taken now equals the one the stream took at open.
  EXPECT_EQ(stream->OpenedStamp(), now);
  EXPECT_EQ(stream->OpenedStamp().size, 3u);
  // Rewriting the file with six bytes changes its stamp, but the stream keeps the stamp and Length
  // of the three-byte file it opened.
  WriteFile(tmp / "f", "abcdef");
  ASSERT_TRUE(item.Stamp(now));
  EXPECT_NE(stream->OpenedStamp(), now);
  EXPECT_EQ(stream->Length(), 3u);
}

// An idle writer leaves no trace in the file's size or time; only the system knows it is there.
TEST(BinaryStreamTest, ProbeWritersSeesAWriterUntilItCloses) {
  TempFolder tmp;
  WriteFile(tmp / "raw", "bytes");
  const FolderItem raw(tmp / "raw");
  auto stream = BinaryStream::Open(raw);
  EXPECT_EQ(stream->ProbeWriters(), BinaryStream::Writers::Free);
  // This second descriptor, open for writing, is the writer. ProbeWriters must report Held while
  // it is open and Free once it is closed.
  const int writer = ::open(raw.NativePath().c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(stream->ProbeWriters(), BinaryStream::Writers::Held);
  ASSERT_EQ(::close(writer), 0);
  EXPECT_EQ(stream->ProbeWriters(), BinaryStream::Writers::Free);
  // The lease is gone again: a writer that may not wait for its break opens at once.
  const int late = ::open(raw.NativePath().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  // With O_NONBLOCK, an open on a file that still had a lease would fail at once instead of
  // waiting for the break, so success shows that the lease is gone.
  EXPECT_GE(late, 0) << std::strerror(errno);
  if (late >= 0) ::close(late);

  // Where no lease can be taken, nothing is known.
  EXPECT_EQ(BinaryStream::Open(raw, true)->ProbeWriters(), BinaryStream::Writers::Unknown)
      << "a writing stream";
  EXPECT_EQ(BinaryStream::Open(FolderItem("/dev/null"))->ProbeWriters(), BinaryStream::Writers::Unknown)
      << "not a regular file";
}

// Only the file's owner, or a process with the right to lease, may take a lease: for anyone else a writer
// held by the owner stays unknown, never free.
TEST(BinaryStreamTest, ProbeWritersOnAnotherOwnersFileIsUnknown) {
  // Root creates and owns the file and keeps a writer open. The probe runs as another user, who
  // may read the file but may not lease it.
  if (::geteuid() != 0) GTEST_SKIP() << "needs a file owned by root and a process of another user";
  TempFolder tmp;
  // Mode 0755 on the folder and 0644 on the file let the other user reach the file and open it for
  // reading.
  ASSERT_EQ(::chmod(tmp.Path().c_str(), 0755), 0);
  WriteFile(tmp / "raw", "bytes");
  ASSERT_EQ(::chmod((tmp / "raw").c_str(), 0644), 0);
  const std::string path = tmp / "raw";
  const int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // The lambda runs as another user. It returns an empty string when the check holds, and
  // otherwise the text to report as the failure.
  EXPECT_UNPRIVILEGED([path]() -> std::string {
    const auto probed = BinaryStream::Open(FolderItem(path))->ProbeWriters();
    return probed == BinaryStream::Writers::Unknown
               ? ""
               : "not unknown: " + std::to_string(static_cast<int>(probed));
  });
  ::close(writer);
}

TEST(BinaryStreamTest, OpenFailures) {
  TempFolder tmp;
  struct Case {
    std::string path;
    int error;
  };
  // A missing name gives ENOENT and the folder itself gives EISDIR. Message is the system's text
  // for that errno, and Reason names the path.
  for (const Case& c : {Case{tmp / "missing", ENOENT}, Case{tmp.Path(), EISDIR}}) {
    SCOPED_TRACE(c.path);
    const IOException e = IOFailureOf([&] { BinaryStream::Open(FolderItem(c.path)); });
    EXPECT_EQ(e.ErrorNumber, c.error);
    EXPECT_EQ(e.Message, std::strerror(c.error));
    EXPECT_NE(e.Reason.find(c.path), std::string::npos) << e.Reason;
  }
  WriteFile(tmp / "exists", "x");
  // Create with false refuses an existing file and leaves its bytes untouched.
  EXPECT_THROW(BinaryStream::Create(FolderItem(tmp / "exists"), false), IOException);
  EXPECT_EQ(ReadFile(tmp / "exists"), "x");
}

// A stream that writes never writes through a symbolic link at the file's name: the file the link leads to
// keeps its bytes, or is not made. A stream that only reads still follows the link.
TEST(BinaryStreamTest, WritingStreamRefusesALinkAtTheName) {
  TempFolder tmp;
  WriteFile(tmp / "target", "kept");
  ASSERT_EQ(::symlink("target", (tmp / "link").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (tmp / "dangling").c_str()), 0);
  struct Case {
    const char* name;
    std::function<std::unique_ptr<BinaryStream>(const FolderItem&)> open;
    int error;
  };
  // ELOOP is the system's error for refusing to follow a final link. Creating a new file fails
  // with EEXIST because the link occupies the name, whether it is dangling or not.
  const std::vector<Case> cases = {
      {"Open for writing", [](const FolderItem& f) { return BinaryStream::Open(f, true); }, ELOOP},
      {"Create replacing", [](const FolderItem& f) { return BinaryStream::Create(f, true); }, ELOOP},
      {"Create new", [](const FolderItem& f) { return BinaryStream::Create(f, false); }, EEXIST},
  };
  for (const Case& c : cases) {
    for (const char* link : {"link", "dangling"}) {
      SCOPED_TRACE(std::string(c.name) + " " + link);
      const IOException e = IOFailureOf([&] { c.open(FolderItem(tmp / link)); });
      EXPECT_EQ(e.ErrorNumber, c.error);
      EXPECT_NE(e.Reason.find(tmp / link), std::string::npos) << e.Reason;
      EXPECT_EQ(ReadFile(tmp / "target"), "kept");
      // A dangling link must not cause its missing target to be created.
      EXPECT_NE(::access((tmp / "missing").c_str(), F_OK), 0) << "the dangling link's target was made";
    }
  }
  EXPECT_EQ(BinaryStream::Open(FolderItem(tmp / "link"))->Read(10), "kept");
}

TEST(BinaryStreamTest, WriteThenReopen) {
  TempFolder tmp;
  const FolderItem file(tmp / "out");
  const std::string big = Pattern(150000);
  {
    auto stream = BinaryStream::Create(file);
    EXPECT_EQ(stream->Length(), 0u);
    stream->Write("head,");
    stream->Write(big);
    // Length counts every byte written so far, even before Close: 5 plus 150000.
    EXPECT_EQ(stream->Length(), 5 + big.size());
    stream->Close();
  }
  EXPECT_EQ(ReadFile(file.NativePath()), "head," + big);
  {
    // Opening with true gives a stream that writes over existing bytes without cutting the file.
    auto stream = BinaryStream::Open(file, true);
    EXPECT_EQ(stream->Length(), 5 + big.size());
    // Writing at Length appends to the file. The write at 0 then replaces the first four bytes in
    // place, and the read that follows sees the fifth byte, a comma.
    stream->SetPosition(stream->Length());
    stream->Write("tail\n");
    stream->SetPosition(0);
    stream->Write("HEAD");  // overwrites in place
    EXPECT_EQ(stream->Read(1), ",");
    stream->Flush();
  }
  EXPECT_EQ(ReadFile(file.NativePath()), "HEAD," + big + "tail\n");
  {
    auto stream = BinaryStream::Create(file, true);  // replaces
    EXPECT_EQ(stream->Length(), 0u);
  }
  EXPECT_EQ(ReadFile(file.NativePath()), "");
}

TEST(BinaryStreamTest, ReadSeesBytesJustWritten) {
  TempFolder tmp;
  auto stream = BinaryStream::Create(FolderItem(tmp / "out"));
  stream->Write("abcdef");
  stream->SetPosition(2);
  // Reading the byte at 2 moves the position to 3, so the next write replaces d and e with X and
  // Y.
  EXPECT_EQ(stream->ReadUInt8(), 'c');
  stream->Write("XY");  // at position 3
  stream->SetPosition(0);
  EXPECT_EQ(stream->Read(10), "abcXYf");
  EXPECT_TRUE(stream->Eof());
}

TEST(BinaryStreamTest, WriteToReadOnlyStreamFails) {
  TempFolder tmp;
  WriteFile(tmp / "raw", "abc");
  auto stream = BinaryStream::Open(FolderItem(tmp / "raw"));
  EXPECT_THROW(stream->Write("x"), IOException);
  EXPECT_EQ(ReadFile(tmp / "raw"), "abc");
}

TEST(BinaryStreamTest, TruncateCutsTheFileAndPendingBytes) {
  TempFolder tmp;
  const FolderItem file(tmp / "data.csv");
  auto stream = BinaryStream::Create(file);
  stream->Write("line1\n");
  stream->Flush();
  const uint64_t before = stream->Length();
  // The partial line is written but not flushed. Truncate back to the flushed length must drop it
  // and leave the position at the cut, so line2 follows line1 directly.
  stream->Write("partial line");
  stream->Truncate(before);
  EXPECT_EQ(stream->Length(), before);
  EXPECT_EQ(stream->Position(), before);
  stream->Write("line2\n");
  stream->Close();
  EXPECT_EQ(ReadFile(file.NativePath()), "line1\nline2\n");
}

// Limits the size of files this process may write, for one scope; writes past it fail with EFBIG.
class FileSizeLimit {
 public:
  // The constructor saves the old limit and SIGXFSZ handler so that the destructor can restore
  // both. SIGXFSZ is ignored because going past RLIMIT_FSIZE would otherwise kill the process;
  // with the signal ignored, the write fails with EFBIG instead.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &mOld);
    mOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = mOld;
    // Only the soft limit is lowered. mActive records whether setrlimit accepted it.
    limit.rlim_cur = bytes;
    mActive = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &mOld);
    std::signal(SIGXFSZ, mOldHandler);
  }
  bool Active() const { return mActive; }

 private:
  // This holds the limit in force before the constructor ran, restored by the destructor.
  rlimit mOld{};
  void (*mOldHandler)(int) = nullptr;
  // mActive is false when setrlimit refused the new limit, so a test can skip instead of failing.
  bool mActive = false;
};

TEST(BinaryStreamTest, FailedWriteIsUndoneByTruncate) {
  TempFolder tmp;
  const FolderItem file(tmp / "data.csv");
  auto stream = BinaryStream::Create(file);
  stream->Write("line1\n");
  stream->Flush();
  const uint64_t before = stream->Length();
  {
    // The limit is 10 bytes and line1 already holds 6, so the flush writes only 4 more bytes
    // before EFBIG and leaves line1, a newline and the torn word line.
    FileSizeLimit limit(10);
    if (!limit.Active()) GTEST_SKIP() << "cannot lower RLIMIT_FSIZE";
    stream->Write("line2 is longer than the limit\n");
    EXPECT_EQ(IOFailureOf([&] { stream->Flush(); }).ErrorNumber, EFBIG);
    // After the failed flush, the stream reports Eof.
    EXPECT_TRUE(stream->Eof());
    EXPECT_EQ(ReadFile(file.NativePath()), "line1\nline");  // the torn line that must go
    // Truncate back to the flushed length removes the torn bytes and the rest that was not
    // written, while the limit is still in force.
    stream->Truncate(before);
  }
  // The unwritten rest was dropped with the cut, so closing writes nothing more.
  EXPECT_NO_THROW(stream->Close());
  EXPECT_EQ(ReadFile(file.NativePath()), "line1\n");
}

TEST(BinaryStreamTest, CloseReportsAFailedWrite) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
  // /dev/full accepts the open, but a write to it fails. Here Write does not throw, and the
  // failure comes out at Close.
  auto stream = BinaryStream::Open(FolderItem("/dev/full"), true);
  stream->Write("x");
  EXPECT_THROW(stream->Close(), IOException);
  EXPECT_NO_THROW(stream->Close());  // already closed
}

TEST(TextInputStreamTest, ReadLineSplitsAtEveryLineEnd) {
  TempFolder tmp;
  // CR LF, a lone CR and a lone LF each end a line. An empty line between two LFs is kept, and a
  // last line without an ending is still returned.
  WriteFile(tmp / "t", "a\r\nb\rc\n\nd");
  auto stream = TextInputStream::Open(FolderItem(tmp / "t"));
  std::vector<std::string> lines;
  while (!stream->Eof()) lines.push_back(stream->ReadLine());
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "", "d"}));

  // A final LF ends the last line without adding an empty line after it, so Eof is true right
  // after x.
  WriteFile(tmp / "u", "x\n");
  stream = TextInputStream::Open(FolderItem(tmp / "u"));
  EXPECT_EQ(stream->ReadLine(), "x");
  EXPECT_TRUE(stream->Eof());

  WriteFile(tmp / "v", "");
  stream = TextInputStream::Open(FolderItem(tmp / "v"));
  EXPECT_TRUE(stream->Eof());
  // An empty file is at Eof at once, and ReadAll gives an empty string.
  EXPECT_EQ(stream->ReadAll(), "");
}

TEST(TextInputStreamTest, ReadAllAndFailures) {
  TempFolder tmp;
  const std::string text = Pattern(100000);
  WriteFile(tmp / "t", text);
  EXPECT_EQ(TextInputStream::Open(FolderItem(tmp / "t"))->ReadAll(), text);
  EXPECT_THROW(TextInputStream::Open(FolderItem(tmp / "missing")), IOException);
  // Opening a folder is refused with an IOException, like a missing file.
  EXPECT_THROW(TextInputStream::Open(FolderItem(tmp.Path())), IOException);
}

// A device or FIFO may never end or may block: a text file is read only when it is a regular file.
TEST(TextInputStreamTest, RefusesAnythingButARegularFile) {
  const IOException e = IOFailureOf([] { TextInputStream::Open(FolderItem("/dev/null")); });
  EXPECT_EQ(e.ErrorNumber, EINVAL);
  EXPECT_EQ(e.Reason, "TextInputStream.Open /dev/null: not a regular file");
}

TEST(TextOutputStreamTest, CreateReplacesTheFile) {
  TempFolder tmp;
  WriteFile(tmp / "t", "old old old old");
  auto stream = TextOutputStream::Create(FolderItem(tmp / "t"));
  // WriteLine adds a LF and Write adds nothing. The file is replaced whole, so nothing of the
  // longer old text remains.
  stream->WriteLine("1-5");
  stream->Write("7-7");
  stream->Close();
  EXPECT_EQ(ReadFile(tmp / "t"), "1-5\n7-7");
  // A missing parent folder is not created.
  EXPECT_THROW(TextOutputStream::Create(FolderItem(tmp / "missing/t")), IOException);
}

TEST(TextOutputStreamTest, CloseReportsAFailedWrite) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
  auto stream = TextOutputStream::Create(FolderItem("/dev/full"));
  // WriteLine does not throw here; the failure comes from Close.
  stream->WriteLine("x");
  EXPECT_THROW(stream->Close(), IOException);
}

std::vector<std::string> Names(const std::string& folder) {
  const FolderItem item(folder);
  std::vector<std::string> names;
  // FolderItem counts its items from 1, so the loop runs from 1 to Count. The tests use these
  // names to check that no temporary file remains beside the target.
  for (int n = 1, count = item.Count(); n <= count; ++n) names.push_back(item.Item(n)->Name());
  return names;
}

TEST(AtomicFileTest, CommitReplacesTheTarget) {
  TempFolder tmp;
  WriteFile(tmp / "log.rcd", "old");
  // The target's mode 0640 must carry over to the file that replaces it.
  ASSERT_EQ(::chmod((tmp / "log.rcd").c_str(), 0640), 0);
  {
    AtomicFile file(FolderItem(tmp / "log.rcd"));
    ASSERT_EQ(file.Open(), AtomicFile::OpenResult::Ok);
    file.Write("1-5\n");
    file.Write(Pattern(100000));
    EXPECT_EQ(ReadFile(tmp / "log.rcd"), "old");  // nothing visible before the commit
    file.Commit();
  }
  EXPECT_EQ(ReadFile(tmp / "log.rcd"), "1-5\n" + Pattern(100000));
  // Only the target remains, so the temporary file did not stay beside it after the commit.
  EXPECT_EQ(Names(tmp.Path()), std::vector<std::string>{"log.rcd"});
  struct stat info {};
  ASSERT_EQ(::stat((tmp / "log.rcd").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(AtomicFileTest, CommitCreatesAMissingTarget) {
  TempFolder tmp;
  AtomicFile file(FolderItem(tmp / "new.pref"));
  ASSERT_EQ(file.Open(), AtomicFile::OpenResult::Ok);
  file.Write("{}");
  file.Commit();
  EXPECT_EQ(ReadFile(tmp / "new.pref"), "{}");
  EXPECT_EQ(Names(tmp.Path()), std::vector<std::string>{"new.pref"});
}

TEST(AtomicFileTest, NoCommitLeavesTheOldFileAndNoLeftovers) {
  TempFolder tmp;
  WriteFile(tmp / "log.rcd", "old");
  {
    AtomicFile file(FolderItem(tmp / "log.rcd"));
    ASSERT_EQ(file.Open(), AtomicFile::OpenResult::Ok);
    file.Write("new");
    // While the AtomicFile is open, its new file sits beside the target as a second name.
    EXPECT_EQ(Names(tmp.Path()).size(), 2u);
  }
  // Destroying the AtomicFile without a Commit removes the new file and leaves the target
  // untouched.
  EXPECT_EQ(ReadFile(tmp / "log.rcd"), "old");
  EXPECT_EQ(Names(tmp.Path()), std::vector<std::string>{"log.rcd"});
}

TEST(AtomicFileTest, FailedRenameKeepsTheOldFileAndRemovesTheNewOne) {
  TempFolder tmp;
  // A folder in the target's place makes the rename fail.
  ASSERT_EQ(::mkdir((tmp / "target").c_str(), 0777), 0);
  WriteFile(tmp / "target/inside", "keep");
  AtomicFile file(FolderItem(tmp / "target"));
  ASSERT_EQ(file.Open(), AtomicFile::OpenResult::Ok);
  file.Write("new");
  // Commit throws, removes its new file, and leaves the folder and its content in place.
  EXPECT_THROW(file.Commit(), IOException);
  EXPECT_EQ(Names(tmp.Path()), std::vector<std::string>{"target"});
  EXPECT_EQ(ReadFile(tmp / "target/inside"), "keep");
}

TEST(AtomicFileTest, FailedWriteKeepsTheOldFileAndRemovesTheNewOne) {
  TempFolder tmp;
  WriteFile(tmp / "log.rcd", "old");
  AtomicFile file(FolderItem(tmp / "log.rcd"));
  ASSERT_EQ(file.Open(), AtomicFile::OpenResult::Ok);
  {
    // The limit is 1000 bytes against 100000 written, so the failure may come from Write or from
    // Commit; both run inside one IOFailureOf.
    FileSizeLimit limit(1000);
    if (!limit.Active()) GTEST_SKIP() << "cannot lower RLIMIT_FSIZE";
    EXPECT_EQ(IOFailureOf([&] {
                file.Write(Pattern(100000));
                file.Commit();
              }).ErrorNumber,
              EFBIG);
  }
  EXPECT_EQ(ReadFile(tmp / "log.rcd"), "old");
  EXPECT_EQ(Names(tmp.Path()), std::vector<std::string>{"log.rcd"});
  EXPECT_THROW(file.Commit(), IOException);  // nothing left to commit
  EXPECT_EQ(ReadFile(tmp / "log.rcd"), "old");
}

TEST(AtomicFileTest, OpenResults) {
  TempFolder tmp;
  AtomicFile root{FolderItem("/")};
  // The root folder has no name to put a new file beside, so Open gives CannotName with EINVAL.
  EXPECT_EQ(root.Open(), AtomicFile::OpenResult::CannotName);
  EXPECT_EQ(root.OpenError(), EINVAL);
  AtomicFile inMissingFolder{FolderItem(tmp / "missing/log.rcd")};
  // A missing parent folder gives CannotCreate, carrying the system's ENOENT.
  EXPECT_EQ(inMissingFolder.Open(), AtomicFile::OpenResult::CannotCreate);
  EXPECT_EQ(inMissingFolder.OpenError(), ENOENT);
  // A very long name still gives a new file beside the target.
  const std::string longName(250, 'n');
  // Adding the new-file prefix and suffix seen in these tests to 250 bytes would pass the common
  // 255-byte limit for one name, yet Open must still succeed and Commit must replace this exact
  // name.
  AtomicFile file(FolderItem(tmp / longName));
  ASSERT_EQ(file.Open(), AtomicFile::OpenResult::Ok);
  file.Write("x");
  file.Commit();
  EXPECT_EQ(ReadFile(tmp / longName), "x");
  EXPECT_EQ(Names(tmp.Path()), std::vector<std::string>{longName});
}

TEST(AtomicFileTest, CommitWithoutOpenFails) {
  TempFolder tmp;
  AtomicFile file(FolderItem(tmp / "log.rcd"));
  EXPECT_THROW(file.Commit(), IOException);
  // Commit without Open throws and does not create the target.
  EXPECT_FALSE(FolderItem(tmp / "log.rcd").Exists());
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

using platform_test::ReadFile;
using platform_test::TempFolder;
using platform_test::WriteFile;

TEST(AtomicFileTest, NewFilesOfKilledProcessesAreRemovedOthersKept) {
  TempFolder tmp;
  WriteFile(tmp / "log.rcd", "old");
  // This new-file name belongs to a process that has ended, so it must be gone after Open and
  // Commit.
  const std::string dead = ".log.rcd.new" + std::to_string(testsupport::goneProcessId()) + ".aB3xyz";
  const std::string live = ".log.rcd.new1.aB3xyz";  // process 1 never ends
  WriteFile(tmp / dead, "half");
  WriteFile(tmp / live, "busy");
  // This name shares the prefix but lacks the id and the six-character tail, so it is not a
  // leftover and stays.
  WriteFile(tmp / ".log.rcd.newest", "not ours");
  AtomicFile file(FolderItem(tmp / "log.rcd"));
  ASSERT_EQ(file.Open(), AtomicFile::OpenResult::Ok);
  file.Write("1-2\n");
  file.Commit();
  EXPECT_EQ(ReadFile(tmp / "log.rcd"), "1-2\n");
  // Only the ended process's file is gone; the live process's file and the unrelated one stay.
  EXPECT_EQ(Names(tmp.Path()),
            (std::vector<std::string>{".log.rcd.new1.aB3xyz", ".log.rcd.newest", "log.rcd"}));
}

TEST(AtomicFileTest, CommitInAFolderThatMayNotBeReadStillReplaces) {
  TempFolder tmp;
  ASSERT_EQ(::mkdir((tmp / "d").c_str(), 0777), 0);
  WriteFile(tmp / "d/log.rcd", "old");
  ASSERT_EQ(::chmod((tmp / "d/log.rcd").c_str(), 0666), 0);
  // Mode 0333 lets the folder be written and searched but not listed, so the replace must work
  // without reading the folder.
  ASSERT_EQ(::chmod((tmp / "d").c_str(), 0333), 0);  // write and search, no read
  // The parent must be searchable for the unprivileged user to reach d.
  ASSERT_EQ(::chmod(tmp.Path().c_str(), 0777), 0);
  const std::string target = tmp / "d/log.rcd";
  // The check runs as another user, because root would read the folder whatever its mode.
  EXPECT_UNPRIVILEGED([target]() -> std::string {
    try {
      AtomicFile file{FolderItem(target)};
      if (file.Open() != AtomicFile::OpenResult::Ok) return "cannot open the new file";
      file.Write("7-9\n");
      file.Commit();
    } catch (const IOException& e) {
      return "commit raised: " + e.Message + " " + e.Reason;
    }
    return ReadFile(target) == "7-9\n" ? "" : "target not replaced";
  });
  // Restoring read permission lets Names list d and lets the TempFolder remove it.
  ASSERT_EQ(::chmod((tmp / "d").c_str(), 0777), 0);
  EXPECT_EQ(Names(tmp / "d"), std::vector<std::string>{"log.rcd"});
}

}  // namespace
}  // namespace platform
