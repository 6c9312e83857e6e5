/*
 * Checks how data objects behave as values: their initial state, _Clone, _IsEqual,
 * _DiffProperties, the getters that create arrays on first use, ToString, and faults raised as C++
 * exceptions. The comparison tests build an object, take a copy or a second instance, change a
 * field and look at the result from one or both sides. _IsEqual answers yes or no and can be
 * strict or lenient, while _DiffProperties collects the paths of differing fields in a
 * PropertyDiffSet. Objects are held by Halvek::Ref, so the tests also use reference counts to show
 * who owns what.
 */
#include "trisk-fixture/fixture.h"
#include "ostra/host-storage.h"
#include "quarnmgmt-types/quarn/host/host.h"
#include "quarnmgmt-types/quarn/quarn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Trisk::Fixture::Sample;
using Halvek::System::DateTime;

// Sets the plain fields, the references and two arrays, but leaves optionals such as state, flag
// and password unset. Tests depend on that: setting one of them on a single side is enough to
// create a difference.
Halvek::Ref<Sample> Filled() {
   Halvek::Ref<Sample> s = new Sample();
   s->baseName = "base";
   s->disk = "dev.1";
   s->eligible = true;
   s->ratio = 0.5f;
   s->count = 3;
   // 2^40 does not fit in 32 bits and would be cut to 0, so a copy that narrowed the value would
   // no longer equal its source.
   s->size = 1LL << 40;
   s->when = DateTime::FromUtcSeconds(1000);
   s->blob = {1, 2, 3};
   s->token = "t0ken";
   s->host = new Brask::MoRef("ostra.HostSystem", "host-1");
   s->message = new Brask::LocalizableMessage();
   s->message->key = "msg.key";
   // The getters create the arrays here; the members are null in a new object.
   s->GetNames()->Append("a");
   s->GetCacheDisks()->Append(new Ostra::Host::ScsiDisk());
   return s;
}

TEST(DataObjectTest, DefaultsAreExact) {
   Halvek::Ref<Sample> s = new Sample();
   EXPECT_EQ(s->baseName, "");
   EXPECT_FALSE(s->baseCount.IsSet());
   EXPECT_EQ(s->disk, "");
   // Required primitives are value-initialised.
   EXPECT_FALSE(s->eligible);
   EXPECT_EQ(s->count, 0);
   EXPECT_EQ(s->size, 0);
   EXPECT_EQ(s->ratio, 0.0f);
   EXPECT_EQ(s->when.GetUtcTime(), 0);
   EXPECT_EQ(s->message, nullptr);
   EXPECT_FALSE(s->state.IsSet());
   EXPECT_FALSE(s->percent.IsSet());
   // Reading an unset optional does not throw; it yields the zero value. IsSet is therefore needed
   // to tell "unset" from "set to 0".
   EXPECT_EQ(s->percent.GetValue(), 0);
   EXPECT_FALSE(s->estimate.IsSet());
   EXPECT_FALSE(s->started.IsSet());
   EXPECT_EQ(s->started.GetValue().GetUtcTime(), 0);
   EXPECT_FALSE(s->flag.IsSet());
   EXPECT_TRUE(s->blob.empty());
   EXPECT_EQ(s->host, nullptr);
   // The members are read directly, because GetCacheDisks() and GetNames() would create the arrays
   // and these null checks would fail.
   EXPECT_EQ(s->cacheDisks, nullptr);
   EXPECT_EQ(s->names, nullptr);
   EXPECT_EQ(s->hosts, nullptr);
   EXPECT_FALSE(s->namespace_.IsSet());
   EXPECT_EQ(s->GetRefCount(), 1);
}

// Deep means that referenced objects, arrays and array elements are copied too. The pointers must
// differ while the contents stay equal, and a later change to the copy must not reach the source.
TEST(DataObjectTest, CloneIsDeepAndEqual) {
   Halvek::Ref<Sample> a = Filled();
   // _Clone returns a more general pointer, so the cast relies on the copy having the same class
   // as its source. A count of 1 shows that b is the sole owner of the new object.
   Halvek::Ref<Sample> b = static_cast<Sample*>(a->_Clone());
   EXPECT_EQ(b->GetRefCount(), 1);
   EXPECT_NE(a->host, b->host);
   EXPECT_NE(a->message, b->message);
   EXPECT_NE(a->names, b->names);
   EXPECT_NE(a->cacheDisks, b->cacheDisks);
   // A new array holding the old elements would pass the previous check but fail this one.
   EXPECT_NE((*a->cacheDisks)[0], (*b->cacheDisks)[0]);
   EXPECT_EQ(b->host->GetId(), "host-1");
   EXPECT_EQ(b->message->key, "msg.key");
   EXPECT_EQ(b->baseName, "base");
   EXPECT_TRUE(a->_IsEqual(b.GetPtr(), false));
   EXPECT_TRUE(b->_IsEqual(a.GetPtr(), false));
   EXPECT_EQ(b->cacheDisks->GetLength(), 1u);
   b->message->key = "other";
   EXPECT_EQ(a->message->key, "msg.key");
}

// A comparison that looked just at the fields Sample itself declares would miss baseName. Lenient
// mode does not help either, since both sides hold a value.
TEST(DataObjectTest, InheritedFieldTakesPartInEquality) {
   Halvek::Ref<Sample> a = Filled();
   Halvek::Ref<Sample> b = static_cast<Sample*>(a->_Clone());
   b->baseName = "changed";
   EXPECT_FALSE(a->_IsEqual(b.GetPtr(), false));
   EXPECT_FALSE(a->_IsEqual(b.GetPtr(), true));
}

// The second argument of _IsEqual selects lenient mode, in which a field set on the receiver may
// be unset in the argument. The reverse is not excused, so lenient equality is not symmetric and
// the order of the operands matters.
TEST(DataObjectTest, LenientEqualityExcusesOnlyAnUnsetOther) {
   Halvek::Ref<Sample> a = Filled();
   Halvek::Ref<Sample> b = static_cast<Sample*>(a->_Clone());
   a->state = std::string("Wiping");
   EXPECT_FALSE(a->_IsEqual(b.GetPtr(), false));
   EXPECT_TRUE(a->_IsEqual(b.GetPtr(), true));
   EXPECT_FALSE(b->_IsEqual(a.GetPtr(), true));
   // The same rule for a reference member.
   Halvek::Ref<Sample> c = static_cast<Sample*>(b->_Clone());
   c->message = nullptr;
   EXPECT_TRUE(b->_IsEqual(c.GetPtr(), true));
   EXPECT_FALSE(c->_IsEqual(b.GetPtr(), true));
   EXPECT_FALSE(b->_IsEqual(c.GetPtr(), false));
}

// Each case changes one field of a fresh clone, so a field left out of the comparison shows up
// under its own name in the trace.
TEST(DataObjectTest, EqualityOfValueKinds) {
   struct Case {
      const char* name;
      // A plain function pointer is enough because the lambdas capture nothing.
      void (*change)(Sample&);
   };
   // The flag case goes from unset to false, which must count as a change although an unset
   // boolean also reads as false. The names and cacheDisks cases make the lengths 2 against 1, and
   // the host case keeps the type and changes just the id.
   const Case cases[] = {
      {"disk", [](Sample& s) { s.disk = "x"; }},
      {"eligible", [](Sample& s) { s.eligible = false; }},
      {"ratio", [](Sample& s) { s.ratio = 0.25f; }},
      {"count", [](Sample& s) { s.count = 4; }},
      {"size", [](Sample& s) { s.size = 1; }},
      {"when", [](Sample& s) { s.when = DateTime::FromUtcSeconds(1); }},
      {"blob", [](Sample& s) { s.blob.push_back(4); }},
      {"flag", [](Sample& s) { s.flag = false; }},
      {"host", [](Sample& s) { s.host = new Brask::MoRef("ostra.HostSystem", "host-2"); }},
      {"names", [](Sample& s) { s.GetNames()->Append("b"); }},
      {"cacheDisks", [](Sample& s) { s.GetCacheDisks()->Append(new Ostra::Host::ScsiDisk()); }},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Halvek::Ref<Sample> a = Filled();
      Halvek::Ref<Sample> b = static_cast<Sample*>(a->_Clone());
      c.change(*b);
      EXPECT_FALSE(a->_IsEqual(b.GetPtr(), false));
   }
}

// Holder has fields called other, lenient and prefix. Inside a method with parameters of those
// names the parameter hides the field, so an unqualified name there would compare the wrong thing.
TEST(DataObjectTest, MembersNamedLikeParametersCompareTheMembers) {
   Halvek::Ref<Trisk::Fixture::Holder> a = new Trisk::Fixture::Holder();
   Halvek::Ref<Trisk::Fixture::Holder> b = new Trisk::Fixture::Holder();
   a->other = std::string("x");
   b->other = std::string("y");
   EXPECT_FALSE(a->_IsEqual(b.GetPtr(), true));
   b->other = std::string("x");
   // The other fields now match, so the difference in lenient alone must make the objects unequal.
   b->lenient = true;
   EXPECT_FALSE(a->_IsEqual(b.GetPtr(), false));
   a->lenient = true;
   a->prefix = std::string("p");
   Brask::PropertyDiffSet diffs;
   // With an empty prefix the path still starts with the separator, giving ".prefix". Just one
   // path is expected because other and lenient have been made equal by now.
   a->_DiffProperties(b.GetPtr(), "", diffs);
   EXPECT_EQ(diffs.GetChanged(), std::vector<std::string>{".prefix"});
   a->anything = new Brask::Primitive<int>(1);
   b->anything = new Brask::Primitive<long>(1);
   EXPECT_FALSE(b->_IsEqual(a.GetPtr(), false));
}

// NaN compares unequal to itself, so floats must be compared by value and not by bit pattern. As a
// result, even an untouched clone of such an object differs from its source.
TEST(DataObjectTest, NanEqualsNothing) {
   Halvek::Ref<Sample> a = Filled();
   a->ratio = std::numeric_limits<float>::quiet_NaN();
   Halvek::Ref<Sample> b = static_cast<Sample*>(a->_Clone());
   EXPECT_FALSE(a->_IsEqual(b.GetPtr(), false));
}

TEST(DataObjectTest, DifferentDynamicTypesAreUnequalInBothOperations) {
   // An array of a parent class may hold a subclass.
   Halvek::Ref<Trisk::Fixture::Base> base = new Trisk::Fixture::Base();
   Halvek::Ref<Sample> sample = new Sample();
   // Both directions are tried because comparing just the fields known to Base would find these
   // two default objects equal. Lenient mode does not excuse a different class.
   EXPECT_FALSE(base->_IsEqual(sample.GetPtr(), false));
   EXPECT_FALSE(sample->_IsEqual(base.GetPtr(), true));
   Brask::PropertyDiffSet diffs;
   // When the classes differ, the object's own path is reported once, with no descent into its
   // fields.
   base->_DiffProperties(sample.GetPtr(), "x", diffs);
   ASSERT_EQ(diffs.GetChanged().size(), 1u);
   EXPECT_EQ(diffs.GetChanged()[0], "x");

   Halvek::Ref<Trisk::Fixture::Holder> h1 = new Trisk::Fixture::Holder();
   Halvek::Ref<Trisk::Fixture::Holder> h2 = new Trisk::Fixture::Holder();
   // Both arrays have length 1, so the element's class is what differs, and the path carries its
   // index: ".items[0]".
   h1->GetItems()->Append(new Trisk::Fixture::Base());
   h2->GetItems()->Append(new Sample());
   EXPECT_FALSE(h1->_IsEqual(h2.GetPtr(), false));
   Brask::PropertyDiffSet arrayDiffs;
   h1->_DiffProperties(h2.GetPtr(), "", arrayDiffs);
   ASSERT_EQ(arrayDiffs.GetChanged().size(), 1u);
   EXPECT_EQ(arrayDiffs.GetChanged()[0], ".items[0]");
}

// Paths come out in field order with the parent's fields first, whatever order the changes were
// made in. A data object present on both sides is entered, giving "top.message.key", while a
// reference missing on one side is reported as a whole, giving "top.host".
TEST(DataObjectTest, DiffPathsInheritedFieldsFirstInFieldOrder) {
   Halvek::Ref<Sample> a = Filled();
   Halvek::Ref<Sample> b = static_cast<Sample*>(a->_Clone());
   b->size = 7;
   b->disk = "other";
   b->baseName = "other";
   b->state = std::string("set");
   b->message->key = "changed";
   b->host = nullptr;
   Brask::PropertyDiffSet diffs;
   a->_DiffProperties(b.GetPtr(), "top", diffs);
   std::vector<std::string> expected = {"top.baseName", "top.disk", "top.message.key", "top.state", "top.size",
                                        "top.host"};
   EXPECT_EQ(diffs.GetChanged(), expected);
   Brask::PropertyDiffSet none;
   Halvek::Ref<Brask::Any> copy = a->_Clone();
   a->_DiffProperties(copy.GetPtr(), "", none);
   EXPECT_TRUE(none.IsEmpty());
}

// Eight threads make the first call on a new object together, and they must agree on one array.
// The race is a matter of timing, so it is repeated for 20 rounds.
TEST(DataObjectTest, LazyArrayGetterInstallsOneArrayUnderConcurrentFirstUse) {
   for (int round = 0; round < 20; ++round) {
      Halvek::Ref<Sample> s = new Sample();
      // The vector has its full size before the threads start and each thread writes its own slot,
      // so the writes need no lock.
      std::vector<Brask::DataArray<Ostra::Host::ScsiDisk>*> seen(8);
      std::atomic<bool> go{false};
      std::vector<std::thread> threads;
      for (int t = 0; t < 8; ++t) {
         // t is captured by value because the loop variable changes while the threads run.
         threads.emplace_back([&, t] {
            // Spinning until go is set lets the threads start almost at once; otherwise the first
            // could finish before the last was created.
            while (!go.load()) {
            }
            seen[t] = s->GetCacheDisks();
         });
      }
      go = true;
      for (auto& t : threads) {
         t.join();
      }
      for (auto* p : seen) {
         EXPECT_EQ(p, seen[0]);
      }
      EXPECT_EQ(s->cacheDisks.GetPtr(), seen[0]);
      // The getter hands out a plain pointer without adding a reference, so a higher count would
      // mean one was leaked in the race.
      EXPECT_EQ(seen[0]->GetRefCount(), 1);   // only the member holds it
   }
}

TEST(DataObjectTest, LazyGetterReturnsTheExistingArray) {
   Halvek::Ref<Sample> s = new Sample();
   Brask::Array<std::string>* first = s->GetNames();
   EXPECT_NE(first, nullptr);
   EXPECT_EQ(first->GetLength(), 0u);
   EXPECT_EQ(s->GetNames(), first);
}

// The value of a secret field must not appear, but its name does, followed by "(secret)". The
// check on disk shows that ordinary text is still printed, in quotes.
TEST(DataObjectTest, ToStringMasksSecretFields) {
   Halvek::Ref<Sample> s = Filled();
   s->password = std::string("hunter2");
   std::string text = s->ToString();
   EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
   EXPECT_EQ(text.find("t0ken"), std::string::npos) << text;
   EXPECT_NE(text.find("password = (secret)"), std::string::npos) << text;
   EXPECT_NE(text.find("disk = \"dev.1\""), std::string::npos) << text;
   EXPECT_NE(text.find("(trisk.fixture.Sample)"), std::string::npos) << text;
}

TEST(DataObjectTest, FaultsAreRaisedAndCaughtAsTheirClass) {
   Halvek::Ref<Trisk::Fixture::FixtureFault> fault = new Trisk::Fixture::FixtureFault();
   fault->detail = std::string("broken");
   try {
      // Catching the exception of RuntimeFault shows that the exception classes follow the
      // inheritance of the faults. Its GetFault returns a more general type, hence the
      // dynamic_cast.
      fault->_Throw();
   } catch (const Brask::Fault::RuntimeFault::Exception& e) {
      auto* caught = dynamic_cast<Trisk::Fixture::FixtureFault*>(e.GetFault());
      ASSERT_NE(caught, nullptr);
      EXPECT_EQ(caught->detail.GetValue(), "broken");
      EXPECT_EQ(caught, fault.GetPtr());  // the handler sees the raised fault itself
      EXPECT_NE(std::string(e.what()).find("trisk.fixture.FixtureFault"), std::string::npos);
      return;
   }
   FAIL() << "not raised";
}

TEST(DataObjectTest, CreatedExceptionHoldsTheFaultUntilThrown) {
   Halvek::Ref<Trisk::Fixture::FixtureFault> fault = new Trisk::Fixture::FixtureFault();
   // The caller owns the exception made by CreateException, so the unique_ptr frees it on
   // whichever path the test ends.
   std::unique_ptr<Trisk::Fixture::FixtureFault::Exception> wrapper(fault->CreateException());
   ASSERT_NE(wrapper, nullptr);
   EXPECT_EQ(wrapper->GetFault(), fault.GetPtr());
   try {
      wrapper->Throw();
   } catch (const Trisk::Fixture::FixtureFault::Exception& e) {
      // The fault pointer is compared, not the address of the exception, since a throw may copy
      // the exception object.
      EXPECT_EQ(e.GetFault(), fault.GetPtr());
      return;
   }
   FAIL() << "not raised";
}

TEST(DataObjectTest, FieldsOfAParentFromAnotherLibraryComeFirst) {
   using Ostra::Quarn::Host::ConfigInfoEx;
   Halvek::Ref<ConfigInfoEx> a = new ConfigInfoEx();
   a->enabled = true;
   a->GetWitnessHostConfig()->Append(new Ostra::Quarn::WitnessHostConfig());
   Halvek::Ref<ConfigInfoEx> b = static_cast<ConfigInfoEx*>(a->_Clone());
   EXPECT_TRUE(a->_IsEqual(b.GetPtr(), false));
   EXPECT_NE(a->witnessHostConfig, b->witnessHostConfig);
   // Only the inherited field differs.
   b->enabled = false;
   EXPECT_FALSE(a->_IsEqual(b.GetPtr(), false));
   EXPECT_FALSE(a->_IsEqual(b.GetPtr(), true));
   // A null array against an existing one is reported under the member's own path, without an
   // index.
   b->witnessHostConfig = nullptr;
   Brask::PropertyDiffSet diffs;
   a->_DiffProperties(b.GetPtr(), "cfg", diffs);
   std::vector<std::string> expected = {"cfg.enabled", "cfg.witnessHostConfig"};
   EXPECT_EQ(diffs.GetChanged(), expected);
}

// The two booleans must be able to say "not reported", which a plain false could not express.
TEST(DataObjectTest, DiskMapInfoExOptionalBooleansStartUnset) {
   Halvek::Ref<Ostra::Quarn::Host::DiskMapInfoEx> info = new Ostra::Quarn::Host::DiskMapInfoEx();
   EXPECT_FALSE(info->unlockedEncrypted.IsSet());
   EXPECT_FALSE(info->isDataEfficiency.IsSet());
   EXPECT_EQ(info->mapping, nullptr);
   EXPECT_EQ(info->encryptionInfo, nullptr);
   EXPECT_EQ(info->diskgroupCapability, nullptr);
}

} // namespace
