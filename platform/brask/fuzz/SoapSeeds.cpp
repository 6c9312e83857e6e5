// Writes the seed corpus of the SOAP reader's fuzz target into the folder given as argument 1:
// whole objects of every kind and the envelopes of a stub call.
#include "SoapSamples.h"

#include "brask/Soap.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using SoapTest::Ref;

// Returns four whole objects first, then one request for each method of SampleSystem, then one
// response. With three methods that makes eight seeds, numbered 0 to 7.
std::vector<std::string> Seeds() {
   Ref<Trisk::Fixture::Holder> holder = new Trisk::Fixture::Holder();
   holder->GetItems()->Append(SoapTest::MakeFullSample().GetPtr());
   holder->anything = new Brask::Primitive<Trisk::Fixture::WipeState>(Trisk::Fixture::WipeState::Wiping);
   Ref<Brask::Array<long>> longs = new Brask::Array<long>(std::vector<long>{1, -2, 3});
   Ref<Brask::MoRef> ref = new Brask::MoRef("trisk.fixture.SampleSystem", "sample-1");
   Ref<Brask::Primitive<float>> number = new Brask::Primitive<float>(1.5f);
   Ref<Brask::RequestContext> context = new Brask::RequestContext();
   context->SetValue("opId", "op-1");

   std::vector<std::string> seeds = {
      Brask::SerializeObjectToSoap(SoapTest::MakeFullSample().GetPtr()),
      Brask::SerializeObjectToSoap(holder.GetPtr()),
      Brask::SerializeObjectToSoap(longs.GetPtr()),
      Brask::SerializeObjectToSoap(number.GetPtr()),
   };
   Brask::ManagedObjectType* type = Brask::GetMoType<Trisk::Fixture::SampleSystem>();
   for (int i = 0; i < type->GetMethodCount(); ++i) {
      Brask::ManagedMethod* method = type->GetMethod(i);
      int params = 0;
      // The parameter table has no stored length; an entry with a null name ends it.
      for (const Brask::PropertyInfo* p = method->GetMethodInfo()->params; p->name != nullptr; ++p) {
         ++params;
      }
      // Each slot starts as a null reference, so the requests have the right number of arguments
      // but no values in them.
      std::vector<Ref<Brask::Any>> args(static_cast<std::size_t>(params));
      seeds.push_back(Brask::SerializeSoapRequest(ref.GetPtr(), method, args, context.GetPtr()));
   }
   // Method 0 is taken without a check, so the type must have at least one method.
   seeds.push_back(Brask::SerializeSoapResponse(type->GetMethod(0), SoapTest::MakeFullSample().GetPtr()));
   return seeds;
}

} // namespace

int main(int argc, char** argv) {
   if (argc != 2) {
      std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
      return 2;
   }
   std::vector<std::string> seeds = Seeds();
   for (std::size_t i = 0; i < seeds.size(); ++i) {
      // The stream does not create folders, so the corpus folder must exist beforehand. Seeds of
      // the same number from an earlier run are overwritten, while files with higher numbers stay.
      // Binary mode keeps the serialized bytes unchanged.
      std::ofstream out(std::string(argv[1]) + "/seed-" + std::to_string(i) + ".xml", std::ios::binary);
      out << seeds[i];
   }
   std::printf("%zu seeds in %s\n", seeds.size(), argv[1]);
   return 0;
}
