/*
 * Runs SynchronizedConfigFile against real files in a temporary folder and compares the exact text
 * on disk. Constructing the object takes the lock and parses the file; changes stay in memory
 * until Write, and Unlock or destruction releases the lock. A test that opens the file twice
 * therefore ends the first object's scope or unlocks it first. Failures are planted through
 * settings, and bad content or a failed step has to surface as ConfigFileException.
 */
#include "ulkctl/SynchronizedConfigFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "sim/SimHost.h"
#include "ulkctl/ConfigFileException.h"

namespace {

using UlkCtl::Config::ConfigArray;
using UlkCtl::Config::ConfigBranch;
using UlkCtl::Config::ConfigFileException;
using UlkCtl::Config::SynchronizedConfigFile;

// Gives each test its own folder and points the code at a file in it by a setting, since the
// constructor used here takes no path. The host-config file does not exist until a test plants or
// writes it.
class SynchronizedConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim::ClearSettings();
    Sim::ClearEvents();
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/ulkctl-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    _dir = pattern;
    _path = _dir + "/host-config";
    Sim::SetSetting("ulkctl.configFile.path", _path);
  }
  void TearDown() override {
    std::system(("rm -rf '" + _dir + "'").c_str());
    Sim::ClearSettings();
  }

  std::string FileText() const {
    // A missing file reads as empty text. Binary mode keeps the bytes as they are on disk.
    std::ifstream in(_path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void PlantText(const std::string& text) const {
    std::ofstream out(_path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  // True when another holder could take the lock right now.
  bool LockIsFree() const {
    // A flock lock belongs to the open file description, so a fresh open conflicts with a lock
    // held by this same process. That lets one process test itself. Closing the descriptor gives
    // back a lock the probe obtained.
    int fd = ::open((_path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
  }

  std::string _dir;
  std::string _path;
};

TEST_F(SynchronizedConfigFileTest, WritesTypedValuesArraysAndBranchesAsText) {
  SynchronizedConfigFile file;
  auto branch = file.GetBranch("/Brimo/Policy-Info");
  auto instance = branch->GetArray("policy")->NewInstance();
  instance->SetValue("name", std::string("gold"));
  // 4294967297 is 2^32 + 1, so a value cut to 32 bits would come out as 1.
  instance->SetValue("generation-number", uint64_t{4294967297});
  // A quote and a backslash get a backslash in front, while the newline becomes \x0a so that the
  // value stays on one line.
  instance->GetArray("blobs")->NewInstance()->SetValue("blob", std::string("a\"b\\c\n"));
  // Asking for policy again gives the same array, so this instance becomes policy[1].
  branch->GetArray("policy")->NewInstance()->SetValue("name", std::string("silver"));
  file.Write();
  file.Unlock();
  EXPECT_EQ(FileText(),
            "/Brimo/Policy-Info/policy[0]/name = \"gold\"\n"
            "/Brimo/Policy-Info/policy[0]/generation-number = 4294967297\n"
            "/Brimo/Policy-Info/policy[0]/blobs[0]/blob = \"a\\\"b\\\\c\\x0a\"\n"
            "/Brimo/Policy-Info/policy[1]/name = \"silver\"\n");
}

TEST_F(SynchronizedConfigFileTest, EveryByteAndNumberComesBack) {
  std::string bytes;
  // Covers all 256 byte values, including the zero byte, the newline and the quote that could end
  // a value early.
  for (int c = 0; c < 256; ++c) bytes.push_back(static_cast<char>(c));
  {
    SynchronizedConfigFile file;
    auto branch = file.GetBranch("/A/B");
    branch->SetValue("bytes", bytes);
    branch->SetValue("empty", std::string());
    branch->SetValue("max", UINT64_MAX);
    branch->SetValue("zero", uint64_t{0});
    file.Write();
  }
  // The first object went out of scope above and released the lock, so the values read here come
  // from the file and not from memory.
  SynchronizedConfigFile file;
  auto branch = file.GetBranch("/A/B");
  std::string text;
  uint64_t number = 1;
  ASSERT_TRUE(branch->GetValue("bytes", text));
  EXPECT_EQ(text, bytes);
  ASSERT_TRUE(branch->GetValue("empty", text));
  EXPECT_EQ(text, "");
  ASSERT_TRUE(branch->GetValue("max", number));
  EXPECT_EQ(number, UINT64_MAX);
  ASSERT_TRUE(branch->GetValue("zero", number));
  EXPECT_EQ(number, 0u);
}

TEST_F(SynchronizedConfigFileTest, MissingValuesAndOtherKindsCannotBeRead) {
  SynchronizedConfigFile file;
  auto branch = file.GetBranch("/A");
  branch->SetValue("text", std::string("1"));
  branch->SetValue("number", uint64_t{1});
  std::string text;
  uint64_t number = 0;
  EXPECT_FALSE(branch->GetValue("missing", text));
  // Reading does not convert between kinds: the text "1" is no number and the number 1 is no text.
  // Setting a name again replaces both its value and its kind.
  EXPECT_FALSE(branch->GetValue("number", text));
  EXPECT_FALSE(branch->GetValue("text", number));
  branch->SetValue("text", uint64_t{7});
  EXPECT_TRUE(branch->GetValue("text", number));
  EXPECT_EQ(number, 7u);
}

TEST_F(SynchronizedConfigFileTest, PassWithoutWriteChangesNothingOnDisk) {
  PlantText("/A/x = \"kept\"\n# a remark\n");
  {
    SynchronizedConfigFile file;
    file.GetBranch("/A")->RemoveAllChildren();
    file.GetBranch("/B")->SetValue("y", std::string("lost"));
    // Unlock without Write drops the pending changes. Even the remark line survives, because the
    // file is not rewritten.
    file.Unlock();
  }
  EXPECT_EQ(FileText(), "/A/x = \"kept\"\n# a remark\n");
}

TEST_F(SynchronizedConfigFileTest, LockIsHeldFromOpeningToUnlock) {
  {
    SynchronizedConfigFile file;
    EXPECT_TRUE(file.IsLocked());
    EXPECT_FALSE(LockIsFree());
    file.Unlock();
    EXPECT_TRUE(LockIsFree());
    // Writing without the lock could overwrite another holder's work, so it is refused.
    EXPECT_THROW(file.Write(), ConfigFileException);
  }
  {
    SynchronizedConfigFile file;
    EXPECT_FALSE(LockIsFree());
  }
  EXPECT_TRUE(LockIsFree());
  std::vector<std::string> journal;
  for (const Sim::Event& e : Sim::Events("ulkctl.configFile")) journal.push_back(e.text);
  // Two pairs for two objects: the first was unlocked by hand, and its destructor must not record
  // a second unlock. The probes in LockIsFree bypass the class and leave no entry.
  EXPECT_EQ(journal, (std::vector<std::string>{"lock", "unlock", "lock", "unlock"}));
}

TEST_F(SynchronizedConfigFileTest, InstancesFollowTheirIndexes) {
  // The lines are out of order and list[2] is split over two of them. Instances are sorted by
  // index, 2, 5, 7, giving v = 1, 2, 3, and Write numbers them afresh as 0, 1, 2.
  PlantText("/A/list[7]/v = 3\n/A/list[2]/v = 1\n/A/list[5]/v = 2\n/A/list[2]/w = \"x\"\n");
  SynchronizedConfigFile file;
  auto instances = file.GetBranch("/A")->GetArray("list")->GetInstances();
  ASSERT_EQ(instances.size(), 3u);
  for (uint64_t i = 0; i < 3; ++i) {
    uint64_t v = 0;
    ASSERT_TRUE(instances[i]->GetValue("v", v));
    EXPECT_EQ(v, i + 1);
  }
  file.Write();
  EXPECT_EQ(FileText(), "/A/list[0]/v = 1\n/A/list[0]/w = \"x\"\n/A/list[1]/v = 2\n/A/list[2]/v = 3\n");
}

TEST_F(SynchronizedConfigFileTest, MalformedContentIsRefusedAndReleasesTheLock) {
  // Each text breaks one rule of the format. The number 18446744073709551616 is one more than a
  // uint64_t can hold.
  const char* cases[] = {
      "/A/x =\n",          "A/x = 1\n",           "/A/x = abc\n",          "/A/x = \"open\n",
      "/A/x[0] = 1\n",     "/A/l[x]/v = 1\n",     "/A/l[]/v = 1\n",        "/A/x = 18446744073709551616\n",
      "/A/x = \"\\q\"\n",  "/A//x = 1\n",         "/A/x = \"a\" trailing\n", "/ = 1\n",
      "/A/x = -1\n",       "no equals sign\n",
  };
  for (const char* text : cases) {
    PlantText(std::string("/ok = 1\n") + text);
    try {
      SynchronizedConfigFile file;
      ADD_FAILURE() << "accepted: " << text;
    } catch (const ConfigFileException& e) {
      EXPECT_EQ(e.GetMessage(), "Malformed line 2 in " + _path) << text;
    }
    // When a constructor throws, the object's destructor does not run, so the lock has to be
    // released on the way out of the constructor.
    EXPECT_TRUE(LockIsFree()) << text;
  }
}

// Every single-byte corruption of a valid file either reads or is refused cleanly.
TEST_F(SynchronizedConfigFileTest, CorruptedFilesGiveOnlyCleanErrors) {
  const std::string valid =
      "/A/l[0]/name = \"g\\\"o\\x00ld\"\n/A/l[1]/n = 18446744073709551615\n# note\n/B/x = \"\"\n";
  // Mostly characters that mean something in the format, plus a zero byte and a byte outside
  // ASCII. Each is put at every position in turn, one change per file.
  const char replacements[] = {'\0', '/', '[', ']', '=', '"', '\\', 'x', '9', ' ', '\n', '#', '\xff'};
  int refused = 0;
  for (size_t at = 0; at < valid.size(); ++at) {
    for (char replacement : replacements) {
      std::string text = valid;
      text[at] = replacement;
      PlantText(text);
      try {
        {
          // The inner scope frees the lock before the file is opened again. An exception of
          // another type would escape the catch below and fail the test.
          SynchronizedConfigFile file;
          file.Write();  // what was read must write back readably
        }
        SynchronizedConfigFile again;
      } catch (const ConfigFileException&) {
        ++refused;
      }
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_TRUE(LockIsFree());
}

TEST_F(SynchronizedConfigFileTest, FailedWriteKeepsTheOldFile) {
  // The 2 picks the second write, so the first can put a known text on disk.
  Sim::SetSetting("ulkctl.configFile.failWrite.at", "2");
  SynchronizedConfigFile file;
  file.GetBranch("/A")->SetValue("x", std::string("first"));
  file.Write();
  file.GetBranch("/A")->SetValue("x", std::string("second"));
  try {
    file.Write();
    FAIL() << "the second write should fail";
  } catch (const ConfigFileException& e) {
    EXPECT_EQ(e.GetMessage(), "Unable to write " + _path);
  }
  EXPECT_EQ(FileText(), "/A/x = \"first\"\n");
  // The failed write lost neither the lock nor the value in memory, so repeating it is enough to
  // store "second".
  file.Write();
  EXPECT_EQ(FileText(), "/A/x = \"second\"\n");
}

TEST_F(SynchronizedConfigFileTest, FailedOpenCarriesThePlantedMessage) {
  Sim::SetSetting("ulkctl.configFile.failOpen", "1");
  Sim::SetSetting("ulkctl.configFile.failOpen.message", "disk gone");
  try {
    SynchronizedConfigFile file;
    FAIL() << "opening should fail";
  } catch (const ConfigFileException& e) {
    EXPECT_EQ(e.GetMessage(), "disk gone");
  }
  // The failed opening must not leave the lock behind, and its switch is spent, so the next
  // opening succeeds.
  EXPECT_TRUE(LockIsFree());
  SynchronizedConfigFile file;
  EXPECT_TRUE(file.IsLocked());
}

TEST_F(SynchronizedConfigFileTest, UnwritableFolderFailsCleanly) {
  // The parent folder does not exist, so no file can be created at this path.
  Sim::SetSetting("ulkctl.configFile.path", _dir + "/missing/host-config");
  EXPECT_THROW(SynchronizedConfigFile(), ConfigFileException);
}

TEST_F(SynchronizedConfigFileTest, NamesTheFileCannotHoldAreRefused) {
  SynchronizedConfigFile file;
  auto branch = file.GetBranch("/A");
  // These names are empty or contain characters that separate parts of a line, such as the slash,
  // brackets, space and equals sign. Written out, they could not be read back as the same name.
  for (const char* name : {"", "a/b", "a[0]", "a b", "a=b", "#a", "a\"", "a\n"}) {
    EXPECT_THROW(branch->SetValue(name, std::string("v")), ConfigFileException) << name;
    EXPECT_THROW(branch->GetArray(name), ConfigFileException) << name;
  }
}

TEST_F(SynchronizedConfigFileTest, RemoveAllChildrenEmptiesTheBranchOnly) {
  // RemoveAllChildren takes the value, the array and the nested branch /A/B. The emptied /A leaves
  // no line in the file, and /C is untouched.
  PlantText("/A/x = 1\n/A/l[0]/v = 2\n/A/B/y = 3\n/C/z = 4\n");
  SynchronizedConfigFile file;
  file.GetBranch("/A")->RemoveAllChildren();
  EXPECT_TRUE(file.GetBranch("/A")->IsEmpty());
  EXPECT_TRUE(file.GetBranch("/A")->GetArray("l")->GetInstances().empty());
  file.Write();
  EXPECT_EQ(FileText(), "/C/z = 4\n");
}

}  // namespace

TEST_F(SynchronizedConfigFileTest, WriterRemovesTemporariesThatKilledWritersLeft) {
  // A leftover is the file's own name, a dot and exactly six letters or digits. The kept names
  // each miss that: lock has four characters, 1234567 has seven, ab-cd1 contains a dash, and the
  // last has another base name.
  const std::vector<std::string> stale = {"host-config.aB3xZ9", "host-config.000000"};
  const std::vector<std::string> kept = {"host-config.lock", "host-config.1234567", "host-config.ab-cd1",
                                         "other.aB3xZ9"};
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // config file is opened.
  for (const std::string& name : stale) std::ofstream(_dir + "/" + name) << "half";
  for (const std::string& name : kept) std::ofstream(_dir + "/" + name) << "mine";
  SynchronizedConfigFile file;
  file.GetBranch("/A")->SetValue("x", std::string("v"));
  file.Write();
  for (const std::string& name : stale) EXPECT_FALSE(std::ifstream(_dir + "/" + name).good()) << name;
  for (const std::string& name : kept) EXPECT_TRUE(std::ifstream(_dir + "/" + name).good()) << name;
  EXPECT_EQ(FileText(), "/A/x = \"v\"\n");
}
