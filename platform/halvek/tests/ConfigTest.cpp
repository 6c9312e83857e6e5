/*
 * Tests typed access to configuration keys, sections, and the laying of an XML file over defaults
 * set in code. The usual path is MakeDefaults, then WriteFile, then a Merge of what
 * CreateXmlFileConfig read. The fixture catches log lines in a sink, since a file that cannot be
 * used shows itself by a warning and not by an exception.
 */
#include "halvek/Config.h"
#include "halvek/LogSink.h"
#include "halvek/Logger.h"
#include "sim/SimHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using Halvek::Ref;
using Halvek::Service::Config;

// The scratch defaults a module sets before laying its XML file over them.
Ref<Config> MakeDefaults() {
   Ref<Config> config = Halvek::Service::CreateScratchConfig();
   config->SetString("log/directory", "/var/log/");
   config->SetString("log/name", "quarnmgmt-tools");
   config->SetInt("log/maxFileSize", 524288);
   config->SetInt("log/maxFileNum", 5);
   config->SetBool("log/outputToFiles", false);
   // A key of three parts, so that its first part can be opened as a section and the rest read as
   // a path within it.
   config->SetInt("PyQuarnMOProvider/quarnSystem/quarnAccessUpdateTime", 60);
   return config;
}

class HalvekConfigTest : public ::testing::Test {
protected:
   void SetUp() override {
      folder = Sim::ScratchDir() + "/config-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
      std::filesystem::remove_all(folder);
      std::filesystem::create_directories(folder);
      path = folder + "/quarnmgmt-config.xml";
      // Registered before the test body, so that warnings logged while a file is loaded are
      // caught.
      capture = new Halvek::Service::CaptureLogSink();
      Halvek::Service::AddLogSink(capture.GetPtr());
   }
   void TearDown() override {
      // Taken out again so that the sink does not go on collecting lines from later tests.
      Halvek::Service::RemoveLogSink(capture.GetPtr());
      std::filesystem::remove_all(folder);
   }
   // The temporary stream is closed at the end of the statement, so the text is on disk before a
   // test loads the file.
   void WriteFile(const std::string& text) { std::ofstream(path) << text; }

   std::string folder;
   std::string path;
   Ref<Halvek::Service::CaptureLogSink> capture;
};

TEST_F(HalvekConfigTest, TypedKeysAndSections) {
   Ref<Config> config = MakeDefaults();
   Ref<Config> section = config->GetSection("PyQuarnMOProvider");
   ASSERT_TRUE(section);
   EXPECT_EQ(section->GetIntOr("quarnSystem/quarnAccessUpdateTime", 0), 60);
   EXPECT_FALSE(config->GetSection("Missing"));
   EXPECT_FALSE(config->GetSection("PyQuarnMO"));  // a name, not a text prefix
   int value = 7;
   config->SetString("bad/int", "12abc");
   // Digits followed by letters are no number: the call returns false and leaves the caller's 7 in
   // place.
   EXPECT_FALSE(config->GetInt("bad/int", value));
   EXPECT_EQ(value, 7);
   // Numbers are decimal (a leading zero is no octal prefix) or hexadecimal after "0x".
   const std::pair<const char*, std::int64_t> numbers[] = {{"010", 10}, {"08", 8}, {"-042", -42}, {" 0x1F ", 31}};
   // "08" would be invalid as octal and "010" would be 8; " 0x1F " is 16 + 15 = 31 with the spaces
   // around it ignored. The fallback of -1 is none of the expected values, so a refused text would
   // show.
   for (const auto& number : numbers) {
      config->SetString("number", number.first);
      EXPECT_EQ(config->GetInt64Or("number", -1), number.second) << number.first;
   }
   // The fallback counts only when the key is absent: the missing key gives true, while the stored
   // false wins over a fallback of true on the next line.
   EXPECT_TRUE(config->GetBoolOr("missing", true));
   EXPECT_FALSE(config->GetBoolOr("log/outputToFiles", true));
   section->SetInt("quarnSystem/other", 3);  // a section is a view of the same keys
   EXPECT_EQ(config->GetIntOr("PyQuarnMOProvider/quarnSystem/other", 0), 3);
}

// Merging replaces the keys the file names and keeps the others: the update time goes from 60 to
// 120 and the file count from 5 to 9, while "log/name" keeps its default. The spaces around 120 in
// the file are trimmed by the reader.
TEST_F(HalvekConfigTest, KeyInTheFileWinsOverTheScratchDefault) {
   WriteFile(R"(<?xml version="1.0"?>
<config>
  <log>
    <maxFileNum>9</maxFileNum>
  </log>
  <PyQuarnMOProvider>
    <quarnSystem>
      <quarnAccessUpdateTime> 120 </quarnAccessUpdateTime>
    </quarnSystem>
  </PyQuarnMOProvider>
</config>)");
   Ref<Config> config = MakeDefaults();
   config->Merge(*Halvek::Service::CreateXmlFileConfig(path));
   EXPECT_EQ(config->GetSection("PyQuarnMOProvider")->GetIntOr("quarnSystem/quarnAccessUpdateTime", 0), 120);
   EXPECT_EQ(config->GetIntOr("log/maxFileNum", 0), 9);
   EXPECT_EQ(config->GetStringOr("log/name", ""), "quarnmgmt-tools");
   // A file that loads properly logs neither of the two warnings, which both begin with this text.
   EXPECT_TRUE(capture->Find("Configuration file").empty());
}

// In the malformed case a 9 stands before the wrong closing tag, yet the result stays 5: nothing
// is taken from a file that fails to parse. The empty file counts as malformed because it has no
// root element.
TEST_F(HalvekConfigTest, MissingOrMalformedFileKeepsTheDefaultsWithAWarning) {
   struct Case {
      const char* name;
      const char* content;  // null: no file
      const char* warning;
   };
   const Case cases[] = {
      {"missing", nullptr, "not found"},
      {"malformed", "<config><log><maxFileNum>9</log>", "is malformed"},
      {"empty", "", "is malformed"},
   };
   for (const Case& c : cases) {
      // Sink and file are reset for each case, so the count of one warning below belongs to this
      // case alone and the file of the case before is not read again.
      capture->Clear();
      std::filesystem::remove(path);
      if (c.content != nullptr) {
         WriteFile(c.content);
      }
      Ref<Config> config = MakeDefaults();
      config->Merge(*Halvek::Service::CreateXmlFileConfig(path));
      EXPECT_EQ(config->GetIntOr("log/maxFileNum", 0), 5) << c.name;
      EXPECT_EQ(config->GetSection("PyQuarnMOProvider")->GetIntOr("quarnSystem/quarnAccessUpdateTime", 0), 60);
      const auto warnings = capture->Find(c.warning);
      // Asserted, not expected, because the next line reads the first entry.
      ASSERT_EQ(warnings.size(), 1u) << c.name;
      EXPECT_EQ(warnings[0].level, Halvek::Service::kLogWarning);
   }
}

TEST_F(HalvekConfigTest, FixedPathIsReadThroughTheHostPathSetting) {
   WriteFile("<config><PyQuarnMOProvider><quarnSystem><quarnAccessUpdateTime>30</quarnAccessUpdateTime>"
             "</quarnSystem></PyQuarnMOProvider></config>");
   // The setting's name ends in the folder to be replaced, and its value is the folder used
   // instead. The file name behind the folder is kept, so the fixed path leads to the file written
   // above.
   Sim::SetSetting("halvek.path./etc/corvane/quarn", folder);
   Ref<Config> file = Halvek::Service::CreateXmlFileConfig("/etc/corvane/quarn/quarnmgmt-config.xml");
   // The file was read in full by the call above, so the setting can go before the value is
   // checked.
   Sim::EraseSetting("halvek.path./etc/corvane/quarn");
   EXPECT_EQ(file->GetIntOr("PyQuarnMOProvider/quarnSystem/quarnAccessUpdateTime", 0), 30);
}

} // namespace
