/*
 * Exercises the store on real database files, each test in its own temporary folder, with
 * settings, failures and the event journal supplied by the simulated host. StoredNames reads
 * through a new handle, so it shows only what was committed to the file, not what another
 * connection still holds in its transaction. The helpers build small "thing" objects whose name
 * equals their instance, which lets the tests compare whole listings as lists of names.
 */
#include "telmic/TelmicStore.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "sim/SimHost.h"
#include "telmic/TelmicException.h"

namespace {

using namespace KivoTelmic;

// Its instance is empty, so as a filter it matches every thing, while as an identifier it names
// just one object.
const TelmicObjectId kThing("thing", "storage", "test");
const TelmicObjectId kOther("other", "storage", "test");

TelmicObjectId Thing(const std::string& instance) { return TelmicObjectId("thing", "storage", "test", instance); }

std::shared_ptr<FilterSpecObject> AllThings() { return std::make_shared<FilterSpecObject>(kThing); }

std::shared_ptr<TelmicObject> MakeThing(const std::string& instance, int64_t number) {
  auto object = std::make_shared<TelmicObject>(Thing(instance));
  object->SetValue("name", instance);
  object->SetValue("number", number);
  return object;
}

class TelmicStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings and events outlive a single test, so leftovers of an earlier one must go first.
    Sim::ClearSettings();
    Sim::ClearEvents();
    char pattern[] = "/tmp/telmic-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // mkdtemp has replaced the X characters in the array with the name it created.
    _dir = pattern;
    // Has to be set before the first GetStore, which takes the path from this setting.
    Sim::SetSetting("telmic.path", _dir + "/telmic.db");
  }
  void TearDown() override {
    std::system(("rm -rf '" + _dir + "'").c_str());
    Sim::ClearSettings();
  }

  std::vector<std::string> StoredNames() {
    std::vector<std::string> names;
    // The temporary handle is gone before the loop body runs; the objects are plain values in
    // memory and do not need it.
    for (const auto& object : Telmic::GetStore(sGlobalNamespace)->ListObjects(AllThings())) {
      std::string name;
      object->GetValue("name", name);
      names.push_back(name);
    }
    return names;
  }

  // Returns the code of the exception the call must throw. If nothing is thrown, the test is
  // marked as failed and 0 is returned; exceptions of other types pass through.
  int ExpectCode(const std::function<void()>& call) {
    try {
      call();
    } catch (const TelmicException& e) {
      return e.GetErrorCode();
    }
    ADD_FAILURE() << "no TelmicException";
    return 0;
  }

  std::string _dir;
};

TEST_F(TelmicStoreTest, ObjectsComeBackWithEveryValueAndSubObject) {
  // The explicit length of 4 keeps the zero byte and what follows it; without it the string would
  // end after "a".
  std::string bytes("a\0b\xff", 4);
  auto object = MakeThing("one", INT64_MIN);
  object->SetValue("bytes", bytes);
  object->SetValue("empty", std::string());
  auto sub = object->CreateSubObject(SubObjectId("blobs", "ns"));
  sub->SetValue("blob", bytes);
  // 2^40 does not fit into 32 bits, so a value narrowed on the way could not pass unnoticed.
  object->CreateSubObject(SubObjectId("notes", "x"))->SetValue("n", int64_t{1} << 40);
  Telmic::GetStore(sGlobalNamespace)->SetObject(object, 0);

  // A new handle has to read the object back from the file.
  auto read = Telmic::GetStore(sGlobalNamespace)->GetObject(Thing("one"));
  ASSERT_TRUE(read);
  std::string text;
  int64_t number = 0;
  read->GetValue("bytes", text);
  EXPECT_EQ(text, bytes);
  read->GetValue("empty", text);
  EXPECT_EQ(text, "");
  read->GetValue("number", number);
  EXPECT_EQ(number, INT64_MIN);
  auto readSub = read->GetSubObject(SubObjectId("blobs", "ns"));
  ASSERT_TRUE(readSub);
  readSub->GetValue("blob", text);
  EXPECT_EQ(text, bytes);
  EXPECT_FALSE(read->GetSubObject(SubObjectId("blobs", "other")));
  // The filter names only a type, so it takes "blobs" with any instance and leaves "notes" out.
  auto blobs = read->GetSubObjectInstances(
      std::make_shared<FilterSpecObject>(TelmicObjectId("blobs", kEmptyString, kEmptyString, kEmptyString)));
  ASSERT_EQ(blobs.size(), 1u);
  EXPECT_EQ(blobs[0]->GetId().GetInstance(), "ns");
  EXPECT_FALSE(Telmic::GetStore(sGlobalNamespace)->GetObject(Thing("two")));
}

TEST_F(TelmicStoreTest, MissingAndMistypedValuesThrowWithTheirCodes) {
  auto object = MakeThing("one", 1);
  std::string text;
  int64_t number = 0;
  EXPECT_EQ(ExpectCode([&] { object->GetValue("absent", text); }), kTelmicNotFound);
  // The key exists but holds an integer, so the answer is a type mismatch and not "not found".
  EXPECT_EQ(ExpectCode([&] { object->GetValue("number", text); }), kTelmicTypeMismatch);
  EXPECT_EQ(ExpectCode([&] { object->GetValue("name", number); }), kTelmicTypeMismatch);
}

TEST_F(TelmicStoreTest, ListingFollowsFirstStoreOrderAndFilters) {
  auto store = Telmic::GetStore(sGlobalNamespace);
  // The names are stored out of alphabetical order, so a listing sorted by name would fail the
  // test.
  for (const char* name : {"c", "a", "b"}) store->SetObject(MakeThing(name, 1), 0);
  // This object has no "name" value, so StoredNames would throw if the filter let it through.
  store->SetObject(std::make_shared<TelmicObject>(TelmicObjectId("other", "storage", "test", "z")), 0);
  Telmic::GetStore("elsewhere")->SetObject(MakeThing("hidden", 1), 0);
  // If replacing meant deleting and inserting anew, the listing would read c, b, a.
  store->SetObject(MakeThing("a", 2), 0);  // replaced in its place
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"c", "a", "b"}));
  int64_t number = 0;
  store->GetObject(Thing("a"))->GetValue("number", number);
  EXPECT_EQ(number, 2);
  EXPECT_EQ(store->ListObjects(std::make_shared<FilterSpecObject>(Thing("b"))).size(), 1u);
  // Only the group is given, which matches c, a, b and z. The thing called "hidden" stays out
  // because the namespace is always compared, even with an otherwise open filter.
  EXPECT_EQ(store->ListObjects(std::make_shared<FilterSpecObject>(TelmicObjectId("", "storage", ""))).size(), 4u);
}

TEST_F(TelmicStoreTest, DeleteRemovesMatchesAndDeletingNothingIsFineUnlessConfigured) {
  auto store = Telmic::GetStore(sGlobalNamespace);
  store->SetObject(MakeThing("a", 1), 0);
  store->SetObject(std::make_shared<TelmicObject>(TelmicObjectId("other", "storage", "test", "z")), 0);
  store->DeleteObjects(AllThings());
  EXPECT_TRUE(StoredNames().empty());
  EXPECT_EQ(store->ListObjects(std::make_shared<FilterSpecObject>(kOther)).size(), 1u);
  // The things are already gone, so this call deletes nothing and must still succeed.
  store->DeleteObjects(AllThings());
  Sim::SetSetting("telmic.deleteNothingFails", "1");
  EXPECT_EQ(ExpectCode([&] { store->DeleteObjects(AllThings()); }), kTelmicNotFound);
}

TEST_F(TelmicStoreTest, TransactionsCommitTogetherOrNotAtAll) {
  auto store = Telmic::GetStore(sGlobalNamespace);
  store->SetObject(MakeThing("old", 1), 0);

  store->BeginTransaction();
  store->DeleteObjects(AllThings());
  store->SetObject(MakeThing("new", 1), 0);
  // The deletion and the new object are still pending in the first handle's transaction.
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"old"}));  // another handle sees the committed state
  store->RollbackTransaction();
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"old"}));

  store->BeginTransaction();
  store->DeleteObjects(AllThings());
  store->SetObject(MakeThing("new", 1), 0);
  store->CommitTransaction();
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"new"}));
  std::vector<std::string> journal;
  for (const Sim::Event& e : Sim::Events("telmic")) journal.push_back(e.text);
  // The single SetObject at the start leaves no entry, because savepoints are not recorded. The
  // handles made by StoredNames add none either, as they have no open transaction when released.
  EXPECT_EQ(journal, (std::vector<std::string>{"begin", "rollback", "begin", "commit"}));
}

TEST_F(TelmicStoreTest, TransactionMisuseIsRefused) {
  auto store = Telmic::GetStore(sGlobalNamespace);
  EXPECT_EQ(ExpectCode([&] { store->CommitTransaction(); }), kTelmicInvalidState);
  // Unlike the commit above, a rollback without a transaction must pass silently.
  store->RollbackTransaction();
  store->BeginTransaction();
  EXPECT_EQ(ExpectCode([&] { store->BeginTransaction(); }), kTelmicInvalidState);
  // The argument errors are raised before any statement runs; the transaction opened above ends
  // when the handle is released.
  EXPECT_EQ(ExpectCode([&] { store->SetObject(MakeThing("a", 1), 1); }), kTelmicInvalidArgument);
  EXPECT_EQ(ExpectCode([&] { store->SetObject(nullptr, 0); }), kTelmicInvalidArgument);
  EXPECT_EQ(ExpectCode([&] { store->DeleteObjects(nullptr); }), kTelmicInvalidArgument);
}

TEST_F(TelmicStoreTest, ReleasingAHandleDiscardsItsOpenTransaction) {
  {
    // The block ends the handle's life with its transaction open, so its destructor has to roll
    // back.
    auto store = Telmic::GetStore(sGlobalNamespace);
    store->BeginTransaction();
    store->SetObject(MakeThing("a", 1), 0);
  }
  EXPECT_TRUE(StoredNames().empty());
}

TEST_F(TelmicStoreTest, ACrashMidWriteLosesNothingCommitted) {
  auto store = Telmic::GetStore(sGlobalNamespace);
  store->SetObject(MakeThing("committed", 1), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child opens its own handle, since a SQLite connection must not be used across a fork.
    auto childStore = Telmic::GetStore(sGlobalNamespace);
    childStore->BeginTransaction();
    childStore->DeleteObjects(AllThings());
    for (int i = 0; i < 200; ++i) childStore->SetObject(MakeThing("half" + std::to_string(i), i), 0);
    // SIGKILL runs no destructors, so no rollback is issued and recovery is left to the database
    // file itself.
    raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Shows that the child reached the kill and did not exit early by some other path.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"committed"}));
  // The dead process must not leave a lock behind that stops the surviving handle from writing.
  store->SetObject(MakeThing("after", 1), 0);
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"committed", "after"}));
}

// Each call must pass its failure point exactly once, because the test counts on the second run
// being the one that fails.
struct InjectedCase {
  const char* setting;
  std::function<void(TelmicStore&)> call;
};

// Runs each case three times with the failure armed for the second: the first passes, the second
// throws the planted message and code, and the third shows that the failure was used up.
TEST_F(TelmicStoreTest, InjectedFailuresCarryThePlantedMessageAndCode) {
  auto object = MakeThing("a", 1);
  const InjectedCase cases[] = {
      {"telmic.failSet", [&](TelmicStore& s) { s.SetObject(object, 0); }},
      {"telmic.failDelete", [&](TelmicStore& s) { s.DeleteObjects(AllThings()); }},
      {"telmic.failGet", [&](TelmicStore& s) { s.GetObject(Thing("a")); }},
      {"telmic.failList", [&](TelmicStore& s) { s.ListObjects(AllThings()); }},
      {"telmic.failBegin", [&](TelmicStore& s) { s.BeginTransaction(); }},
      {"telmic.failCommit",
       [&](TelmicStore& s) {
         s.BeginTransaction();
         s.CommitTransaction();
       }},
      {"telmic.failGetValue", [&](TelmicStore&) { std::string t; object->GetValue("name", t); }},
      {"telmic.failSetValue", [&](TelmicStore&) { object->SetValue("name", std::string("b")); }},
      {"telmic.failGetStore", [&](TelmicStore&) { Telmic::GetStore(sGlobalNamespace); }},
  };
  for (const InjectedCase& c : cases) {
    // Opened before the failure is armed, so that in the GetStore case this opening is not
    // counted.
    auto store = Telmic::GetStore(sGlobalNamespace);
    Sim::SetSetting(std::string(c.setting) + ".at", "2");
    Sim::SetSetting(std::string(c.setting) + ".message", "planted");
    Sim::SetSetting(std::string(c.setting) + ".code", "77");
    c.call(*store);
    // The begin case leaves its transaction open, and a further begin would then be refused.
    store->RollbackTransaction();
    try {
      c.call(*store);
      ADD_FAILURE() << c.setting << " did not fail";
    } catch (const TelmicException& e) {
      EXPECT_EQ(e.GetMessage(), "planted") << c.setting;
      EXPECT_EQ(e.GetErrorCode(), 77) << c.setting;
    }
    // After a failed commit the transaction is still open; without this the third run could not
    // begin.
    store->RollbackTransaction();
    c.call(*store);
    store->RollbackTransaction();
  }
}

TEST_F(TelmicStoreTest, AFileThatIsNoDatabaseIsAStorageError) {
  std::ofstream(_dir + "/telmic.db") << "this is not a database, just some planted text that is long enough";
  EXPECT_EQ(ExpectCode([&] { Telmic::GetStore(sGlobalNamespace); }), kTelmicStorageError);
  // SQLite creates a missing file but not a missing folder, so here the open itself fails.
  Sim::SetSetting("telmic.path", _dir + "/missing/telmic.db");
  EXPECT_EQ(ExpectCode([&] { Telmic::GetStore(sGlobalNamespace); }), kTelmicStorageError);
}

TEST_F(TelmicStoreTest, ASubObjectCreatedTwiceIsReplacedInItsPlace) {
  TelmicObject object(Thing("a"));
  object.CreateSubObject(SubObjectId("blobs", "x"))->SetValue("v", int64_t{1});
  object.CreateSubObject(SubObjectId("blobs", "y"));
  object.CreateSubObject(SubObjectId("blobs", "x"))->SetValue("v", int64_t{2});
  // Three creations leave two sub-objects, because the second "x" takes the place of the first,
  // ahead of "y".
  ASSERT_EQ(object.GetSubObjects().size(), 2u);
  EXPECT_EQ(object.GetSubObjects()[0]->GetId().GetInstance(), "x");
  int64_t v = 0;
  object.GetSubObject(SubObjectId("blobs", "x"))->GetValue("v", v);
  EXPECT_EQ(v, 2);
  // The type fits both sub-objects, but the group "g" rules out every sub-object.
  EXPECT_TRUE(object.GetSubObjectInstances(std::make_shared<FilterSpecObject>(TelmicObjectId("blobs", "g", "")))
                  .empty());
}

}  // namespace
