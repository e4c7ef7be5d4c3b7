#include "util/file_name.h"

#include <gtest/gtest.h>

namespace ostra {
namespace {

TEST(FileName, SplitsAPathAtItsLastSlashAndDot) {
  const struct {
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
  } cases[] = {
      {"out/survey.csv", "out/", "survey.csv", ".csv"},
      {"survey.tar.gsf", "", "survey.tar.gsf", ".gsf"},
      {"out/.csv", "out/", ".csv", ".csv"},  // a name that is only an extension
      {".gpx", "", ".gpx", ".gpx"},
      {"a.b/survey", "a.b/", "survey", ""},  // a dot in the folder is no extension
      {"out/", "out/", "", ""},
      {"survey.", "", "survey.", "."},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(directoryPart(c.path), c.directory);
    EXPECT_EQ(fileNamePart(c.path), c.name);
    EXPECT_EQ(extensionOf(c.path), c.extension);
  }
}

TEST(FileName, LowerCasesAsciiLettersOnly) {
  EXPECT_EQ(asciiLowerCase("-O Survey.CSV"), "-o survey.csv");
  EXPECT_EQ(asciiLowerCase("\xC3\x84X"), "\xC3\x84x");  // bytes of other letters stay
}

}  // namespace
}  // namespace ostra
