/*
 * Checks INI parsing, section lookup and layered sources, using text given to Parse and files
 * given to Load and Append. Value returns an optional, which lets the tests tell a key with an
 * empty value from an absent key. Most error checks compare the whole message, source name and
 * line number included, so rewording a message breaks them. Tests that need files write them into
 * a fresh directory that goes away with the test's scope.
 */
#include "apiclient/ini.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace apiclient {
namespace {

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/zelt-ini-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string path = path_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the text has left its buffer
    // before the caller opens the path.
    std::ofstream(path) << text;
    return path;
  }

 private:
  std::string path_;
};

TEST(Ini, Syntax) {
  base::Result<IniFile> ini = IniFile::Parse(
      "top = level\n"
      "; comment\n"
      "# comment\n"
      "[zelt-eu]\n"
      "  application_key =  spaced value  \r\n"
      "application_secret: colon\n"
      "consumer_key = \"quoted ; # kept\" ; comment\n"
      "hash = a#b ; trailing comment\n"
      "empty =\n"
      "[Zelt-EU]\n"
      "application_key = other case\n");
  ASSERT_TRUE(ini.ok()) << ini.status().message();
  struct Case {
    std::string section, key;
    std::optional<std::string> value;
  };
  // The values show where trimming and comments stop: the carriage return and outer spaces go,
  // inner spaces stay, and "a#b" keeps its # because no space comes before it, while " ;" starts a
  // comment. Sections that differ only in case stay apart, so each has its own application_key.
  const Case cases[] = {
      {"", "top", "level"},
      {"zelt-eu", "application_key", "spaced value"},
      {"zelt-eu", "application_secret", "colon"},
      {"zelt-eu", "consumer_key", "quoted ; # kept"},
      {"zelt-eu", "hash", "a#b"},
      {"zelt-eu", "empty", ""},
      {"Zelt-EU", "application_key", "other case"},
      {"zelt-eu", "APPLICATION_KEY", std::nullopt},  // keys are case-sensitive
      {"zelt-eu", "top", std::nullopt},              // no fallback to the unnamed section
      {"default", "top", std::nullopt},              // the unnamed section is not "default"
      {"missing", "top", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ini->Value(c.section, c.key), c.value) << c.section << "/" << c.key;
  }
}

TEST(Ini, DottedSectionsFallBackToNearestExistingParent) {
  // [a.b] stands after [a.b.c] on purpose: the parent is found by name, wherever it appears in the
  // text.
  base::Result<IniFile> ini = IniFile::Parse(
      "[a]\nk = from-a\nonly_a = a\n"
      "[a.b.c]\nown = c\n"
      "[a.b]\nk = from-ab\n"
      "[x.y]\n");
  ASSERT_TRUE(ini.ok());
  EXPECT_EQ(ini->Value("a.b.c", "own"), "c");
  EXPECT_EQ(ini->Value("a.b.c", "k"), "from-ab");  // nearest parent first
  EXPECT_EQ(ini->Value("a.b.c", "only_a"), "a");   // the rule applies again there
  EXPECT_EQ(ini->Value("a.b.c.d", "k"), std::nullopt);  // the section itself must exist
  EXPECT_EQ(ini->Value("x.y", "k"), std::nullopt);  // "x" does not exist, nothing above
  // A URL section name: its parents are "https://eu.api.zelt", "https://eu.api", ...
  base::Result<IniFile> url = IniFile::Parse(
      "[https://eu]\napplication_key = k\n[https://eu.api.zelt.com/1.0]\n");
  ASSERT_TRUE(url.ok());
  // The parents in between have no section of their own, so the lookup has to keep climbing until
  // it reaches the first one.
  EXPECT_EQ(url->Value("https://eu.api.zelt.com/1.0", "application_key"), "k");
}

TEST(Ini, SectionsAndKeysOfOneFile) {
  TempDir dir;
  const std::string path = dir.Write("zelt.conf", "[zelt-eu]\napplication_key = k\n");
  base::Result<IniFile> ini = IniFile::Load(path);
  ASSERT_TRUE(ini.ok());
  base::Result<IniSection> section = ini->GetSection("zelt-eu");
  ASSERT_TRUE(section.ok());
  EXPECT_EQ(section->Key("application_key"), "k");
  // Key gives an empty string for an absent key; HasKey is what tells absent from empty.
  EXPECT_EQ(section->Key("consumer_key"), "");
  EXPECT_FALSE(section->HasKey("consumer_key"));
  EXPECT_EQ(ini->GetSection("zelt-ca").status().message(), "section 'zelt-ca' does not exist");
  EXPECT_TRUE(ini->GetSection("").ok());

  EXPECT_EQ(IniFile::Load(dir.Write("bad.conf", "[ok]\nsecret_value_without_delimiter\n"))
                .status()
                .message(),
            dir.Write("bad.conf", "[ok]\nsecret_value_without_delimiter\n") +
                ":2: key-value delimiter not found");
  // Write returns the path of a regular file, so nothing can exist below it and the load has to
  // fail.
  EXPECT_FALSE(IniFile::Load(dir.Write("dir-missing", "") + "/nope").ok());
}

TEST(Ini, LayeredSourcesAndParseErrors) {
  TempDir dir;
  const std::string first = dir.Write("1.conf", "[s]\na = 1\nb = 1\n[only1]\nx = 1\n");
  const std::string second = dir.Write("2.conf", "[s]\nb = 2\nc = 2\n");
  const std::string broken = dir.Write("3.conf", "[s]\nc = 3\n[unclosed\nd = 3\n");
  const std::string after = dir.Write("4.conf", "[s]\na = 4\n");

  IniFile layered;
  EXPECT_TRUE(layered.Append(first).ok());
  EXPECT_TRUE(layered.Append(second).ok());
  EXPECT_EQ(layered.Value("s", "a"), "1");
  EXPECT_EQ(layered.Value("s", "b"), "2");  // later file wins key by key
  EXPECT_EQ(layered.Value("only1", "x"), "1");

  EXPECT_EQ(layered.Append(broken).message(), broken + ":3: unclosed section header");
  EXPECT_EQ(layered.Value("s", "c"), "3");  // read before the faulty line
  EXPECT_EQ(layered.Value("s", "d"), std::nullopt);
  // The file itself is well formed; Append fails because the earlier error sticks to the object.
  EXPECT_FALSE(layered.Append(after).ok());
  EXPECT_EQ(layered.Value("s", "a"), "1");  // sources after the faulty one are not read
}

TEST(Ini, MalformedLines) {
  // Text parsed without a file is reported under the name <text>.
  const std::pair<const char*, const char*> cases[] = {
      {"[]\n", "<text>:1: empty section name"},
      {"= v\n", "<text>:1: empty key name"},
      {"k = \"open\n", "<text>:1: unterminated quoted value"},
      {"k = \"a\" b\n", "<text>:1: unexpected text after quoted value"},
  };
  for (const auto& [text, error] : cases) {
    EXPECT_EQ(IniFile::Parse(text).status().message(), error) << text;
  }
}

}  // namespace
}  // namespace apiclient
