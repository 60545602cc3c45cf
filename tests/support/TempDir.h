/*
 * Creates a uniquely named folder under the system temporary path when constructed and deletes it
 * with all its contents when destroyed. Copying is disabled, so only one object ever removes a
 * given folder.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tesvu5test.XXXXXX").string();
    // mkdtemp fills in the six X characters in place, which is why the pattern is a mutable
    // string. Without a folder no test can run, so a failure aborts the process.
    if (!mkdtemp(pattern.data())) std::abort();
    mPath = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(mPath, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return mPath; }
  std::string file(const std::string& name) const { return mPath + "/" + name; }
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(file(name), std::ios::binary) << bytes;
    return file(name);
  }

 private:
  std::string mPath;
};
