/*
 * Checks two steps of fault handling: turning a thrown control exception into a typed fault, and
 * merging several faults into one. The mapping test is driven by a table; each row throws an
 * exception of one kind, maps it inside the handler and compares the exact fault type and its
 * text. The accumulation tests feed faults one after another into the same reference and look at
 * its type and message keys after the calls. WithMessages builds the input faults and Keys reads
 * the result back.
 */
#include "QuarnFaults.h"

#include <gtest/gtest.h>

namespace {

using namespace Pellux::Lib::Quarn;
using Quarnsvc::AccumulateFault;
using Quarnsvc::MapQuarnCtlException;

struct MappingCase {
   const char* kind;
   const std::type_info& fault;
   // Rows that expect a plain QuarnDiskFault carry "the message" here, because for those kinds the
   // mapper puts the exception's message into the device field; the two derived disk faults carry
   // the real device name.
   const char* text;  // the device, or the reason of a system error
};

class MapQuarnCtlExceptionTest : public ::testing::TestWithParam<MappingCase> {};

TEST_P(MapQuarnCtlExceptionTest, GivesTheFaultOfTheKind) {
   const MappingCase& c = GetParam();
   Halvek::Ref<Brask::MethodFault> fault;
   try {
      ThrowQuarnCtlExceptionOfKind(c.kind, "the message", "dev.local0-t1");
   } catch (const QuarnCtlException& e) {
      MapQuarnCtlException(e, fault);
   }
   // Also covers a kind for which nothing was thrown: the handler would then not run and fault
   // would still be empty.
   ASSERT_TRUE(fault);
   // typeid of the dereferenced fault gives its dynamic type, so a derived disk fault does not
   // pass for its base QuarnDiskFault, which the dynamic_cast below would accept.
   EXPECT_EQ(typeid(*fault), c.fault);
   if (auto* disk = dynamic_cast<Ostra::Fault::QuarnDiskFault*>(fault.GetPtr())) {
      ASSERT_TRUE(disk->device.IsSet());
      EXPECT_EQ(disk->device.GetValue(), c.text);
   } else {
      EXPECT_EQ(static_cast<Brask::Fault::SystemError*>(fault.GetPtr())->reason, c.text);
   }
}

INSTANTIATE_TEST_SUITE_P(
   Kinds, MapQuarnCtlExceptionTest,
   ::testing::Values(MappingCase{"HasPartition", typeid(Ostra::Fault::DiskHasPartitions), "dev.local0-t1"},
                     MappingCase{"LastRemainingHDD", typeid(Ostra::Fault::DiskIsLastRemainingNonSSD), "dev.local0-t1"},
                     MappingCase{"RescanError", typeid(Ostra::Fault::QuarnDiskFault), "the message"},
                     MappingCase{"RemoveMappingAutoModeEnabled", typeid(Ostra::Fault::QuarnDiskFault), "the message"},
                     MappingCase{"RemoveDiskAutoModeEnabled", typeid(Ostra::Fault::QuarnDiskFault), "the message"},
                     MappingCase{"QuarnStorageException", typeid(Brask::Fault::SystemError), "the message"},
                     MappingCase{"IncompatibleDiskMapping", typeid(Brask::Fault::SystemError), "the message"},
                     MappingCase{"QuarnCtlException", typeid(Brask::Fault::SystemError), "the message"}));

Halvek::Ref<Brask::MethodFault> WithMessages(Brask::MethodFault* fault, std::vector<std::string> keys) {
   for (const std::string& key : keys) {
      fault->GetFaultMessage()->Append(Quarnsvc::MakeLocalizableMessage(key).GetPtr());
   }
   return fault;
}

std::vector<std::string> Keys(const Brask::MethodFault* fault) {
   std::vector<std::string> keys;
   // A fault may have no message array, which counts as an empty key list.
   if (fault->faultMessage) {
      for (const auto& message : fault->faultMessage->GetValues()) {
         keys.push_back(message->key);
      }
   }
   return keys;
}

TEST(AccumulateFaultTest, FirstFaultKeepsItsType) {
   Halvek::Ref<Brask::MethodFault> acc;
   Halvek::Ref<Brask::MethodFault> first = WithMessages(new Brask::Fault::InvalidArgument(), {"a"});
   AccumulateFault(first.GetPtr(), acc);
   // Compares pointers: the first fault is taken over as the same object, not copied or wrapped.
   EXPECT_EQ(acc.GetPtr(), first.GetPtr());
}

TEST(AccumulateFaultTest, SecondFaultGivesAQuarnFaultWithAllMessages) {
   Halvek::Ref<Brask::MethodFault> acc;
   AccumulateFault(WithMessages(new Brask::Fault::InvalidArgument(), {"a", "b"}).GetPtr(), acc);
   AccumulateFault(WithMessages(new Ostra::Fault::DiskTooSmall(), {"c"}).GetPtr(), acc);
   EXPECT_EQ(typeid(*acc), typeid(Ostra::Fault::QuarnFault));
   EXPECT_EQ(Keys(acc.GetPtr()), (std::vector<std::string>{"a", "b", "c"}));
   // A fault without messages adds no key, so the list stays a, b, c.
   AccumulateFault(Halvek::Ref<Brask::MethodFault>(new Brask::Fault::SystemError()).GetPtr(), acc);
   EXPECT_EQ(Keys(acc.GetPtr()), (std::vector<std::string>{"a", "b", "c"}));
}

} // namespace
