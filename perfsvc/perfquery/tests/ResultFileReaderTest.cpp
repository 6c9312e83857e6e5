/*
 * Stores an array through WriteResultFile and expects ReadResultFile to give an equal one back,
 * then points the reader at paths that hold no result and expects FileIOException. Both tests work
 * in the scratch folder of DatabaseTest, which is emptied before each test.
 */
#include "ResultFile.h"
#include "ResultFileReader.h"
#include "TestDatabase.h"

#include "halvek/Exception.h"

#include <sys/stat.h>

#include <fstream>
#include <functional>

namespace QuarnPerfQuery {
namespace {

namespace fs = std::filesystem;

class ResultFileReaderTest : public Testing::DatabaseTest {};

TEST_F(ResultFileReaderTest, ReadsTheArrayOfAWholeObjectFile) {
   Halvek::Ref<EntityMetricArray> result(new EntityMetricArray());
   Halvek::Ref<Ostra::Cluster::QuarnPerfEntityMetricCSV> object(new Ostra::Cluster::QuarnPerfEntityMetricCSV());
   object->entityRefId = "disk:1";
   result->Append(object.GetPtr());
   const std::string folder = _folder.string();
   const std::string path = WriteResultFile(result.GetPtr(), kWholeObjectFile, folder.c_str(), nullptr);
   Halvek::Ref<Brask::Any> back = ReadResultFile(path);
   ASSERT_TRUE(back);
   // The strict comparison also fails when a field is set in only one of the two arrays.
   EXPECT_TRUE(back->_IsEqual(result.GetPtr(), false));
}

struct NotAResult {
   const char* name;
   std::function<void(const fs::path&)> make;
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base beside the one from DatabaseTest.
class ResultFileReaderRefusalTest : public ResultFileReaderTest, public ::testing::WithParamInterface<NotAResult> {};

// A FIFO without a writer would block a plain open for ever; the test ends only if it is refused.
TEST_P(ResultFileReaderRefusalTest, IsAnUnreadableFile) {
   const fs::path path = _folder / "result";
   GetParam().make(path);
   EXPECT_THROW(ReadResultFile(path.string()), Halvek::FileIOException);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
   Paths, ResultFileReaderRefusalTest,
   ::testing::Values(NotAResult{"Directory", [](const fs::path& p) { fs::create_directory(p); }},
                     NotAResult{"EmptyFile", [](const fs::path& p) { std::ofstream(p).close(); }},
                     NotAResult{"Fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
                     NotAResult{"Missing", [](const fs::path&) {}}),
   [](const ::testing::TestParamInfo<NotAResult>& info) { return std::string(info.param.name); });

} // namespace
} // namespace QuarnPerfQuery
