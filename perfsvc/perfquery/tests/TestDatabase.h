#pragma once

#include "ModuleState.h"

#include "halvek/LogSink.h"
#include "sim/SimHost.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace QuarnPerfQuery {
namespace Testing {

// A scratch folder per test, direct SQL on its databases, and the module's log lines.
class DatabaseTest : public ::testing::Test {
protected:
   // The folder is known from construction on, so that members of derived fixtures can use it.
   DatabaseTest() {
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      std::string name = info->name();
      for (char& c : name) {
         if (c == '/') {
            c = '_';
         }
      }
      _folder = std::filesystem::path(Sim::ScratchDir()) / "perfquery" / info->test_suite_name() / name;
   }

   void SetUp() override {
      std::filesystem::remove_all(_folder);
      std::filesystem::create_directories(_folder);
      _capture = new Halvek::Service::CaptureLogSink();
      Halvek::Service::AddLogSink(_capture.GetPtr());
      ModuleLogger()->SetLevel(6);
      SetCollectInterval(kDefaultCollectInterval);
   }
   void TearDown() override {
      Halvek::Service::RemoveLogSink(_capture.GetPtr());
      ModuleLogger()->SetLevel(-1);
      Sim::ClearSettings();
   }

   std::string Path(const std::string& name) const { return (_folder / name).string(); }

   // Runs SQL text on the database with a connection of its own.
   void Exec(const std::string& db, const std::string& sql) {
      sqlite3* handle = nullptr;
      ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
      char* error = nullptr;
      const int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error);
      const std::string message = error != nullptr ? error : "";
      sqlite3_free(error);
      sqlite3_close(handle);
      ASSERT_EQ(rc, SQLITE_OK) << message;
   }

   // The first column of every row of the query.
   std::vector<std::string> Column(const std::string& db, const std::string& sql) {
      std::vector<std::string> values;
      sqlite3* handle = nullptr;
      EXPECT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
      sqlite3_exec(handle, sql.c_str(),
                   [](void* out, int, char** row, char**) {
                      static_cast<std::vector<std::string>*>(out)->emplace_back(row[0] != nullptr ? row[0] : "NULL");
                      return 0;
                   },
                   &values, nullptr);
      sqlite3_close(handle);
      return values;
   }

   std::size_t LinesWith(const std::string& fragment) const { return _capture->Find(fragment).size(); }

   std::filesystem::path _folder;
   Halvek::Ref<Halvek::Service::CaptureLogSink> _capture;
};

} // namespace Testing
} // namespace QuarnPerfQuery
