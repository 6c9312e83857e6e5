/*
 * Writes a one-element array with WriteResultFile and checks the file's name, its text and what
 * can be read back from it, then how folders and existing files are treated. The fixture redirects
 * the default result folder into the test's scratch folder, so no test touches the real path. The
 * later tests cover a missing default folder, a plain file in its place, a missing caller folder
 * and a folder where the candidate names are used up.
 */
#include "ResultFile.h"
#include "TestDatabase.h"
#include "serializeresult.h"

#include "brask/Soap.h"
#include "halvek/Exception.h"

#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>

namespace QuarnPerfQuery {
namespace {

namespace fs = std::filesystem;
using Ostra::Cluster::QuarnPerfEntityMetricCSV;

class ResultFileTest : public Testing::DatabaseTest {
protected:
   void SetUp() override {
      // The base must run first because it empties and recreates the scratch folder. The default
      // folder is only named here, not created, so that tests can observe its creation.
      DatabaseTest::SetUp();
      _defaultFolder = _folder / "default";
      Sim::SetSetting(std::string("halvek.path.") + kDefaultResultFolder, _defaultFolder.string());
      _result = new EntityMetricArray();
      Halvek::Ref<QuarnPerfEntityMetricCSV> object(new QuarnPerfEntityMetricCSV());
      object->entityRefId = "disk:1";
      object->sampleInfo = std::string("2020-01-01 00:00:00");
      _result->Append(object.GetPtr());
   }

   // A file that cannot be opened gives an empty string, so a comparison with expected text fails
   // rather than throws.
   static std::string Read(const fs::path& path) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      return text.str();
   }

   fs::path _defaultFolder;
   Halvek::Ref<EntityMetricArray> _result;
};

TEST_F(ResultFileTest, FragmentFileHoldsTheTextOfTheString) {
   const std::string folder = _folder.string();
   const std::string path = WriteResultFile(_result.GetPtr(), kQueryResponseFile, folder.c_str(), nullptr);
   // Dots in the folder are escaped so that they match literally. The last number runs from 1 to
   // 1000 without leading zeros: 7 and 1000 match, 0, 007 and 1001 do not.
   EXPECT_TRUE(std::regex_match(path, std::regex(std::regex_replace(folder, std::regex("[.]"), "\\.") +
                                                 "/quarnperfquery-[0-9]+-([1-9][0-9]{0,2}|1000)")))
      << path;
   EXPECT_EQ(Read(path), SerializeQueryResultToString(_result.GetPtr(), nullptr));
   EXPECT_EQ(Read(path).rfind("<returnval", 0), 0u);
}

TEST_F(ResultFileTest, FragmentIsTheResultOfTheQueryResponseAndReadsBack) {
   const std::string fragment = SerializeQueryResultToString(_result.GetPtr(), GetSerializationVersion());
   const std::string response = Brask::SerializeSoapResponse(GetQueryPerfMethod(), _result.GetPtr(),
                                                             GetSerializationVersion());
   // The fragment must occur in the response byte for byte, which is why both are serialized with
   // the same version.
   EXPECT_NE(response.find(fragment), std::string::npos) << response;
   Halvek::Ref<Brask::Any> back = Brask::DeserializeSoapResponse(response, GetQueryPerfMethod());
   ASSERT_TRUE(back);
   EXPECT_TRUE(back->_IsEqual(_result.GetPtr(), false));
}

TEST_F(ResultFileTest, WholeObjectFileReadsBackIntoAnEqualArray) {
   const std::string folder = _folder.string();
   const std::string path = WriteResultFile(_result.GetPtr(), kWholeObjectFile, folder.c_str(), nullptr);
   Halvek::Ref<Brask::Any> back = Brask::DeserializeSoapToObject(Read(path));
   ASSERT_TRUE(back);
   EXPECT_TRUE(back->_IsEqual(_result.GetPtr(), false));
}

TEST_F(ResultFileTest, DefaultFolderIsCreatedWhenMissing) {
   const std::string path = WriteResultFile(_result.GetPtr(), kWholeObjectFile, nullptr, nullptr);
   // The returned path keeps the default folder's own name, while the file itself is found under
   // the redirected folder.
   EXPECT_EQ(path.rfind(std::string(kDefaultResultFolder) + "/quarnperfquery-", 0), 0u) << path;
   EXPECT_TRUE(fs::is_regular_file(_defaultFolder / fs::path(path).filename()));
}

TEST_F(ResultFileTest, PreparingKeepsAnExistingFolderAndItsFiles) {
   fs::create_directories(_defaultFolder);
   std::ofstream(_defaultFolder / "other-call") << "kept";
   EXPECT_EQ(PrepareResultFolder(), 0);
   EXPECT_EQ(Read(_defaultFolder / "other-call"), "kept");
}

TEST_F(ResultFileTest, PreparingNeverRemovesAFileInTheFolderPlace) {
   std::ofstream(_defaultFolder) << "not a folder";
   // A plain file in the folder's place makes preparation return -1 and log one line, with the
   // file's content unchanged.
   EXPECT_EQ(PrepareResultFolder(), -1);
   EXPECT_EQ(Read(_defaultFolder), "not a folder");
   EXPECT_EQ(LinesWith("Failed to create directory: /var/run/log/quarnperfquery"), 1u);
}

TEST_F(ResultFileTest, MissingCallerFolderPreparesTheDefaultAndStillFails) {
   const std::string missing = (_folder / "missing").string();
   // A missing caller folder is not replaced by the default one: the default gets created, yet the
   // call throws and logs the failure once.
   EXPECT_THROW(WriteResultFile(_result.GetPtr(), kWholeObjectFile, missing.c_str(), nullptr),
                Halvek::FileIONotFoundException);
   EXPECT_EQ(LinesWith("Exception when CreateFileWriter: "), 1u);
   EXPECT_TRUE(fs::is_directory(_defaultFolder));
}

TEST_F(ResultFileTest, TakenNamesAreNeverOverwritten) {
   // Every name of this second and the next few is taken by other calls.
   const long now = static_cast<long>(std::time(nullptr));
   // Names are made of a second and a number, so 4 seconds times 1000 numbers gives 4000 files.
   // The write has to start within those four seconds to find its names taken.
   for (long second = now; second < now + 4; ++second) {
      for (int n = 1; n <= 1000; ++n) {
         std::ofstream(_folder / ("quarnperfquery-" + std::to_string(second) + "-" + std::to_string(n))) << "taken";
      }
   }
   const std::string folder = _folder.string();
   EXPECT_THROW(WriteResultFile(_result.GetPtr(), kWholeObjectFile, folder.c_str(), nullptr), Halvek::FileIOException);
   for (const auto& entry : fs::directory_iterator(_folder)) {
      if (entry.is_regular_file()) {
         ASSERT_EQ(Read(entry.path()), "taken") << entry.path();
      }
   }
}

} // namespace
} // namespace QuarnPerfQuery
