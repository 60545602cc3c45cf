// The deployment configuration file over arbitrary text, loaded the way the run loads it.
//
// Checked: a file that loads starts with "{" or "[" after a byte-order mark, if any, and white space; every
// key the run reads answers a value or ConfigurationItemNotFoundException, and its text; a saved
// configuration loads again to the same document, and saving that changes nothing.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/FolderItem.h"
#include "platform/Text.h"
#include "settings/Configuration.h"

namespace {

void readKeys(const Configuration& config) {
  for (const char* key : {"Name", "Status", "ExtractReceivedRecordFile", "TimeFormat", ""}) {
    try {
      config.Get(key).ToText();
    } catch (const ConfigurationItemNotFoundException&) {
    }
  }
}

std::string savedText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const fuzz::Scratch scratch;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string path = scratch.write("alpha/cfg/deployment.cfg", text);
  const auto deployment = platform::FolderItem::Make(scratch.path() + "/alpha");

  const std::shared_ptr<Configuration> config = getDeploymentConfig(deployment, "deployment.cfg");
  if (!config) return 0;  // not valid JSON: the run's FATAL line
  const std::string_view json = platform::SkipByteOrderMark(text);
  const std::size_t first = json.find_first_not_of(" \t\r\n");
  FUZZ_CHECK(first != std::string_view::npos && (json[first] == '{' || json[first] == '['),
             "a configuration that does not start with { or [ (after a byte-order mark) loaded");
  readKeys(*config);

  FUZZ_CHECK(config->Save(), "a loaded configuration could not be saved");
  const std::string saved = savedText(path);
  const std::shared_ptr<Configuration> again = getDeploymentConfig(deployment, "deployment.cfg");
  FUZZ_CHECK(again != nullptr, "a saved configuration does not load");
  readKeys(*again);
  FUZZ_CHECK(again->Save(), "a reloaded configuration could not be saved");
  FUZZ_CHECK(savedText(path) == saved, "saving a reloaded configuration changed it");
  return 0;
}
