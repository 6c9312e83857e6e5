/*
 * Tests file objects, file writers, the buffered and string writers, and the settings that move
 * fixed folders elsewhere. They work on real files in a scratch folder named after the test, which
 * is emptied before and removed after. Writers are released by closing an inner block, so that
 * what they still hold is written or reported before the result is checked.
 */
#include "halvek/Exception.h"
#include "halvek/LogSink.h"
#include "halvek/Logger.h"
#include "halvek/SystemFactory.h"
#include "sim/SimHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using Halvek::Ref;
using Halvek::System::SystemFactory;


class HalvekFileSystemTest : public ::testing::Test {
protected:
   void SetUp() override {
      folder = Sim::ScratchDir() + "/files-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
      std::filesystem::remove_all(folder);
      std::filesystem::create_directories(folder);
   }
   void TearDown() override { std::filesystem::remove_all(folder); }
   // A file that cannot be opened reads as an empty string, so compare with a text that is not
   // empty.
   static std::string Read(const std::string& path) {
      std::ifstream in(path);
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
   }
   std::string folder;
};

TEST_F(HalvekFileSystemTest, FileObjectCreatesAndRemoves) {
   // The object only names a path: nothing exists until a create call. CreateDirectory then makes
   // the missing parent "a" as well.
   Ref<Halvek::System::File> dir = SystemFactory::GetInstance()->CreateFileObject(folder + "/a/b");
   EXPECT_FALSE(dir->Exists());
   EXPECT_TRUE(dir->CreateDirectory());
   EXPECT_TRUE(dir->Exists());
   EXPECT_TRUE(dir->IsDirectory());
   EXPECT_FALSE(dir->Remove());  // a directory needs RemoveDirectory
   Ref<Halvek::System::File> file = SystemFactory::GetInstance()->CreateFileObject(folder + "/a/b/f");
   EXPECT_TRUE(file->CreateFile());
   EXPECT_FALSE(file->IsDirectory());
   // The counterpart of the refused Remove above: a file is not taken for a directory.
   EXPECT_FALSE(file->RemoveDirectory());
   EXPECT_TRUE(dir->RemoveDirectory());  // with what it holds
   EXPECT_FALSE(file->Exists());
   EXPECT_FALSE(dir->Exists());
}

TEST_F(HalvekFileSystemTest, BufferedFileWriterWritesWholeTextOnRelease) {
   const std::string path = folder + "/quarnperfquery-1-1";
   {
      Ref<Halvek::Writer> file = SystemFactory::GetInstance()->CreateFileWriter(path, 0);
      // With 4 bytes of buffer, the 20 characters of "hello buffered world" go out as five full
      // chunks, so Flush finds the buffer empty. The "!" written afterwards stays in the buffer
      // and reaches the file only on release.
      Ref<Halvek::Writer> buffered = Halvek::CreateBufferedWriter(file.GetPtr(), 4);
      buffered->Write("hello ");
      buffered->Write("buffered world");
      buffered->Flush();
      buffered->Write("!");
   }
   // By now both writers are gone, the buffered one first as the later local, so its last byte
   // went into a file writer that was still there.
   EXPECT_EQ(Read(path), "hello buffered world!");
}

// A target that refuses every write, as a full disk does.
struct RefusingWriter : Halvek::Writer {
   using Halvek::Writer::Write;
   void Write(const char*, std::size_t) override { throw Halvek::FileIOException("Write failed: No space left on device"); }
   void Flush() override {}
};

TEST_F(HalvekFileSystemTest, BufferedWriterReleasedAfterAFailedWriteReportsInsteadOfEndingTheProcess) {
   Ref<Halvek::Service::CaptureLogSink> capture(new Halvek::Service::CaptureLogSink());
   Halvek::Service::AddLogSink(capture.GetPtr());
   {
      // The buffered writer's reference is the only one to the new target and keeps it until the
      // last write has been tried.
      Ref<Halvek::Writer> buffered = Halvek::CreateBufferedWriter(new RefusingWriter(), 4);
      // "more" fills the buffer, and handing it on throws; the rest of the text is never taken in.
      // The 4 bytes stay, so the release tries them again, fails again and logs them as dropped.
      EXPECT_THROW(buffered->Write("more than four"), Halvek::FileIOException);
      // Releasing it while the bytes are still held must not throw out of the destructor.
   }
   Halvek::Service::RemoveLogSink(capture.GetPtr());
   // The search text ends in the start of the exception's message, which shows that the cause is
   // logged too.
   const auto lines = capture->Find("Buffered writer dropped 4 bytes on release: Write failed");
   ASSERT_EQ(lines.size(), 1u);
   EXPECT_EQ(lines[0].level, Halvek::Service::kLogError);
}

TEST_F(HalvekFileSystemTest, MissingFolderGivesNotFound) {
   // The scratch folder exists but "none" does not: the writer makes no parent folders, and the
   // failure has the specific not-found type.
   EXPECT_THROW(SystemFactory::GetInstance()->CreateFileWriter(folder + "/none/file", 0),
                Halvek::FileIONotFoundException);
}

TEST_F(HalvekFileSystemTest, HostPathSettingMovesFixedFolders) {
   // One setting for the folder serves both the folder itself, through the file object, and a file
   // beneath it, through the writer.
   Sim::SetSetting("halvek.path./var/run/log/quarnperfquery", folder + "/perf");
   Ref<Halvek::System::File> dir = SystemFactory::GetInstance()->CreateFileObject("/var/run/log/quarnperfquery");
   EXPECT_TRUE(dir->CreateDirectory());
   {
      Ref<Halvek::Writer> file =
         SystemFactory::GetInstance()->CreateFileWriter("/var/run/log/quarnperfquery/quarnperfquery-5-1", 0);
      file->Write("x");
   }
   Sim::EraseSetting("halvek.path./var/run/log/quarnperfquery");
   // Read goes straight to the real location, without the setting, which proves where the byte
   // went.
   EXPECT_EQ(Read(folder + "/perf/quarnperfquery-5-1"), "x");
}

TEST_F(HalvekFileSystemTest, StringWriterCollectsText) {
   Ref<Halvek::StringWriter> writer = Halvek::CreateStringWriter();
   // Reserving room adds nothing to the text: the result holds just the two pieces in the order of
   // writing.
   writer->Reserve(4096);
   writer->Write("<returnval>");
   writer->Write("1</returnval>");
   EXPECT_EQ(writer->GetString(), "<returnval>1</returnval>");
}

} // namespace
