/*
 * Tests the life of the application object: start, the services reachable while it runs, shutdown
 * and a second start, and also the report made when an uncaught exception ends the process. The
 * fixture gives a test its own scratch folder and a manual thread pool, so that queued work runs
 * when the test asks for it. The death test stands apart, since its code runs in a child process.
 */
#include "halvek/Application.h"
#include "halvek/Exception.h"
#include "halvek/Logger.h"
#include "sim/SimHost.h"

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>

namespace {

using Halvek::Ref;
using Halvek::Service::Config;

// Settings for a log file; a test adds the directory and turns file output on where it needs them.
Ref<Config> MakeLogDefaults() {
   Ref<Config> config = Halvek::Service::CreateScratchConfig();
   config->SetString("log/name", "quarnmgmt-tools");
   config->SetInt("log/maxFileSize", 524288);
   config->SetInt("log/maxFileNum", 5);
   return config;
}

class HalvekApplicationTest : public ::testing::Test {
protected:
   void SetUp() override {
      // The test's name in the path keeps tests from sharing a folder, and the removal clears what
      // an aborted run left behind.
      folder = Sim::ScratchDir() + "/app-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
      std::filesystem::remove_all(folder);
      // Must be set before a test calls InitApp, which brings up the pool that the tests then find
      // in manual mode.
      Sim::SetSetting("halvek.threadPool.mode", "manual");
   }
   // Both tests end with the application running, so it is shut down here, before its log folder
   // is removed. The setting is erased so that it does not reach tests outside this fixture.
   void TearDown() override {
      Halvek::Service::ShutdownApp();
      Sim::EraseSetting("halvek.threadPool.mode");
      std::filesystem::remove_all(folder);
   }
   std::string folder;
};

TEST_F(HalvekApplicationTest, InitLogsToTheConfiguredFileAndShutsDown) {
   EXPECT_FALSE(Halvek::Service::IsAppInitialized());
   Halvek::Service::SetAppInfo("PyQuarnMOProvider", "0.1", 17);
   Ref<Config> config = MakeLogDefaults();
   config->SetString("log/directory", folder);
   config->SetBool("log/outputToFiles", true);
   Halvek::Service::InitApp(config.GetPtr());
   ASSERT_TRUE(Halvek::Service::IsAppInitialized());
   EXPECT_EQ(Halvek::Service::GetAppInfo().name, "PyQuarnMOProvider");
   EXPECT_EQ(Halvek::Service::GetAppInfo().buildNumber, 17);
   // A second start while the application runs is refused with an exception.
   EXPECT_THROW(Halvek::Service::InitApp(config.GetPtr()), Halvek::Exception);

   Halvek::Service::Application* app = Halvek::Service::GetApp();
   EXPECT_EQ(app->GetConfig(), config.GetPtr());
   Halvek::System::ThreadPool* pool = app->GetThreadPool();
   ASSERT_TRUE(pool->IsManual());
   bool ran = false;
   pool->ScheduleWorkItem([&ran] { ran = true; });
   // The manual pool runs the item inside this call, so ran can be checked at once, without
   // waiting for another thread.
   pool->RunPending();
   EXPECT_TRUE(ran);

   Halvek::Service::Logger::sDefaultLogger->Log(5, "hello %1", "file");
   // The file name is the "log/name" value with ".log" added, inside the "log/directory" folder.
   EXPECT_TRUE(std::filesystem::exists(folder + "/quarnmgmt-tools.log"));

   Halvek::Service::ShutdownApp();
   EXPECT_FALSE(Halvek::Service::IsAppInitialized());
   EXPECT_EQ(Halvek::Service::GetApp(), nullptr);
   // A later start is possible.
   Halvek::Service::InitApp(Halvek::Service::CreateScratchConfig().GetPtr());
   EXPECT_TRUE(Halvek::Service::IsAppInitialized());
}

TEST_F(HalvekApplicationTest, SessionAndConnectionAreKept) {
   // The authorization manager is reachable only once the application has been started: null here,
   // set after InitApp.
   EXPECT_EQ(Halvek::Authorize::AuthorizeManager::GetInstance(), nullptr);
   Halvek::Service::InitApp(Halvek::Service::CreateScratchConfig().GetPtr());
   Ref<Halvek::Session> session(new Halvek::DummySession());
   Halvek::Service::GetApp()->AddSession(session.GetPtr());
   Halvek::Authorize::AuthorizeManager* manager = Halvek::Authorize::AuthorizeManager::GetInstance();
   ASSERT_NE(manager, nullptr);
   // The null token and the true flag come back unchanged as an empty token and trusted in the
   // connection read below.
   manager->AddConnection(session.GetPtr(), "System", nullptr, true);
   const auto connections = manager->GetConnections();
   ASSERT_EQ(connections.size(), 1u);
   EXPECT_EQ(connections[0].session, session);
   EXPECT_EQ(connections[0].userName, "System");
   EXPECT_FALSE(connections[0].token);
   EXPECT_TRUE(connections[0].trusted);
   EXPECT_EQ(Halvek::Service::GetApp()->GetSessions().size(), 1u);
}

// Without the application fixture: the dying child is a new process, and a scratch folder it
// made would outlive it.
class HalvekErrorHandlerDeathTest : public ::testing::Test {};

TEST_F(HalvekErrorHandlerDeathTest, UncaughtExceptionIsReportedBeforeTheEnd) {
   ::testing::FLAGS_gtest_death_test_style = "threadsafe";
   // The "threadsafe" style runs the test anew in a fresh process instead of continuing in a plain
   // fork. The text below is a regular expression searched for in the child's error output.
   EXPECT_DEATH(
      {
         Halvek::System::InstallErrorHandlers();
         try {
            throw Halvek::InvalidArgumentException("boom");
         } catch (...) {
            // Called from inside the handler, while the exception is still the current one, so the
            // terminate handler can find its type and message.
            std::terminate();
         }
      },
      "Terminating: Halvek::InvalidArgumentException: boom");
}

} // namespace
