// The audit itself: what it cannot read in a deployment is a problem it names, never an exception.
#include "Audit.h"

#include <gtest/gtest.h>

#include "Dataset.h"
#include "Site.h"

namespace reliability {
namespace {

TEST(Audit, NamesADatabaseItCannotReadAsAProblem) {
  const Dataset data = makeDataset(1, 5);
  Site site;
  site.setUp(data);
  writeFile(site.databaseFile(), std::string(4096, 'x'));

  std::string found;
  ASSERT_NO_THROW(found = problems(snapshot(site), data, false));
  EXPECT_NE(found.find("the database cannot be read: file is not a database"), std::string::npos) << found;
}

}  // namespace
}  // namespace reliability
