/*
 * Writes values as SOAP text, reads them back and compares, so that writer and reader are checked
 * against each other. Most tests start from MakeFullSample or a fresh Sample or Holder and go
 * through RoundTrip or the two serialize calls. Where a fault shared by both sides could cancel
 * out, the text itself is searched as well. The closing tests drive SoapSerializationVisitor
 * directly, for fragments and for prefixed namespaces.
 */
#include "SoapTestSupport.h"

#include <cmath>
#include <limits>

namespace {

using namespace SoapTest;
using Trisk::Fixture::Base;
using Trisk::Fixture::Holder;

TEST(SoapRoundTrip, EveryMemberKindComesBackEqual) {
   Ref<Sample> sample = MakeFullSample();
   Ref<Brask::Any> back = RoundTrip(sample.GetPtr());
   ASSERT_TRUE(back);
   EXPECT_EQ(back->_GetType(), Brask::GetDoType<Sample>());
   // The whole-object comparison covers the fields; the checks below name single values, so that a
   // failure points at the kind that broke.
   EXPECT_TRUE(StrictlyEqual(sample.GetPtr(), back.GetPtr()));
   const Sample* s = dynamic_cast<const Sample*>(back.GetPtr());
   EXPECT_EQ(s->blob, (Brask::Binary{0x00, 0xff, 0x10, 0x3c}));
   EXPECT_EQ(s->started.GetValue().GetUtcTime(), 1700000000123456);
   EXPECT_FLOAT_EQ(s->ratio, 0.1f);
   // The flag is set to false, which has to stay distinct from unset: both checks are needed to
   // tell the two apart.
   EXPECT_TRUE(s->flag.IsSet());
   EXPECT_FALSE(s->flag.GetValue());
   EXPECT_EQ(s->hosts->GetValues()[0]->GetServerGuid().GetValue(), "guid-1");
   // The empty string must come back as an element of its own, so the array keeps its length of
   // two.
   EXPECT_EQ(s->names->GetValues(), (std::vector<std::string>{"a", ""}));
   EXPECT_EQ(s->message->arg->GetLength(), 1u);
}

TEST(SoapRoundTrip, InheritedFieldsAreWrittenFirst) {
   std::string text = Brask::SerializeObjectToSoap(MakeFullSample().GetPtr());
   std::size_t baseName = text.find("<baseName>");
   std::size_t baseCount = text.find("<baseCount>");
   std::size_t disk = text.find("<disk>");
   ASSERT_NE(baseName, std::string::npos);
   // Positions in the text stand for order: the two base fields come before disk, which belongs to
   // the derived type.
   EXPECT_LT(baseName, baseCount);
   EXPECT_LT(baseCount, disk);
   EXPECT_NE(text.find("xsi:type=\"FixtureSample\""), std::string::npos);
}

TEST(SoapRoundTrip, SecretFieldsTravelAsData) {
   std::string text = Brask::SerializeObjectToSoap(MakeFullSample().GetPtr());
   // The receiver rebuilds the object from this text, so masking a secret here would replace its
   // value for good.
   EXPECT_NE(text.find("<password>hunter2</password>"), std::string::npos);
   EXPECT_NE(text.find("<token>tok</token>"), std::string::npos);
}

TEST(SoapRoundTrip, UnsetOptionalsAndEmptyArraysStayAbsent) {
   Ref<Sample> sample = new Sample();
   sample->GetNames();  // an empty array is written like none
   std::string text = Brask::SerializeObjectToSoap(sample.GetPtr());
   // The names are searched without the closing bracket, so that an element carrying attributes
   // would be found too; "<host" also catches "<hosts".
   for (const char* absent : {"<baseCount", "<state", "<percent", "<flag", "<names", "<message", "<host", "<child"}) {
      EXPECT_EQ(text.find(absent), std::string::npos) << absent;
   }
   Ref<Brask::Any> back = Brask::DeserializeSoapToObject(text);
   const Sample* s = dynamic_cast<const Sample*>(back.GetPtr());
   ASSERT_NE(s, nullptr);
   EXPECT_FALSE(s->baseCount.IsSet());
   EXPECT_FALSE(s->flag.IsSet());
   EXPECT_FALSE(s->started.IsSet());
   EXPECT_FALSE(s->message);
   // The reader may leave the field null or give an empty array; both mean the same, and the
   // strict comparison below has to agree.
   EXPECT_TRUE(s->names == nullptr || s->names->GetLength() == 0);
   EXPECT_TRUE(StrictlyEqual(sample.GetPtr(), back.GetPtr()));
}

// Sends awkward texts through a required field, an optional field, an array element and a
// reference's id. An XML parser turns a raw carriage return into a line feed, so "cr\rlf\r\n"
// survives only if the writer sends it as a character reference. "&amp; stays text" needs its
// ampersand escaped once more, or it would come back as "& stays text".
TEST(SoapRoundTrip, EscapingKeepsEveryText) {
   const std::vector<std::string> texts = {
      "a<b>&c\"d'e", "]]>", "tab\there", "line\nbreak", "cr\rlf\r\n", "  lead and trail  ", "   ",
      "\xc3\xa9\xe2\x82\xac", "&amp; stays text", "",
   };
   for (const std::string& text : texts) {
      Ref<Sample> sample = new Sample();
      sample->disk = text;
      sample->state = text;
      sample->GetNames()->Append(text);
      sample->host = new Brask::MoRef("ostra.HostSystem", text);
      Ref<Brask::Any> back = RoundTrip(sample.GetPtr());
      const Sample* s = dynamic_cast<const Sample*>(back.GetPtr());
      ASSERT_NE(s, nullptr) << text;
      EXPECT_EQ(s->disk, text);
      EXPECT_EQ(s->state.GetValue(), text);
      EXPECT_EQ(s->names->GetValues().at(0), text);
      EXPECT_EQ(s->host->GetId(), text);
   }
}

TEST(SoapRoundTrip, ControlCharactersAreRefusedNotDropped) {
   Ref<Sample> sample = new Sample();
   // XML 1.0 has no way to carry character 1, not even as a reference, so the writer has to raise;
   // dropping it would change the value unnoticed.
   sample->disk = std::string("bad\x01", 4);
   EXPECT_THROW(Brask::SerializeObjectToSoap(sample.GetPtr()), Brask::Fault::InvalidArgument::Exception);
}

TEST(SoapRoundTrip, SubclassesInTypedSlotsNameTheirType) {
   Ref<Holder> holder = new Holder();
   holder->GetItems()->Append(new Base());
   holder->GetItems()->Append(MakeFullSample().GetPtr());
   std::string text = Brask::SerializeObjectToSoap(holder.GetPtr());
   // The slot is declared for Base, so without the type name on the element the reader could not
   // know to build a Sample.
   EXPECT_NE(text.find("<items xsi:type=\"FixtureSample\">"), std::string::npos);
   Ref<Brask::Any> back = Brask::DeserializeSoapToObject(text);
   const Holder* h = dynamic_cast<const Holder*>(back.GetPtr());
   ASSERT_NE(h, nullptr);
   ASSERT_EQ(h->items->GetLength(), 2u);
   // The element types are compared, not just the count: a Sample read as its base would lose its
   // own fields.
   EXPECT_EQ(h->items->GetValues()[0]->_GetType(), Brask::GetDoType<Base>());
   EXPECT_EQ(h->items->GetValues()[1]->_GetType(), Brask::GetDoType<Sample>());
   EXPECT_TRUE(StrictlyEqual(holder.GetPtr(), back.GetPtr()));
}

// Each value an untyped slot can hold, with the type name it travels under.
struct AnyCase {
   const char* name;
   // Holds a reference of its own, so the arrays built as locals in AnyCases outlive that
   // function.
   Ref<Brask::Any> value;
   const char* xsiType;
};

// The int and long cases use the smallest and largest values of their types, so a conversion
// through a narrower type would show up.
std::vector<AnyCase> AnyCases() {
   Ref<Brask::Array<long>> longs = new Brask::Array<long>(std::vector<long>{1, 2});
   Ref<Brask::Array<Trisk::Fixture::WipeState>> states = new Brask::Array<Trisk::Fixture::WipeState>();
   states->Append(Trisk::Fixture::WipeState::Success);
   states->Append(Trisk::Fixture::WipeState::Failure);
   Ref<Brask::DataArray<Base>> bases = new Brask::DataArray<Base>();
   bases->Append(new Base());
   Ref<Brask::DataArray<Brask::MoRef>> refs = new Brask::DataArray<Brask::MoRef>();
   refs->Append(new Brask::MoRef("ostra.Task", "task-1"));
   return {
      {"string", new Brask::Primitive<std::string>("text"), "xsd:string"},
      {"boolean", Brask::Primitive<bool>::Factory::Get(true), "xsd:boolean"},
      {"int", new Brask::Primitive<int>(std::numeric_limits<int>::min()), "xsd:int"},
      {"long", new Brask::Primitive<long>(std::numeric_limits<long>::max()), "xsd:long"},
      {"float", new Brask::Primitive<float>(-1.5f), "xsd:float"},
      {"dateTime", new Brask::Primitive<Halvek::System::DateTime>(Halvek::System::DateTime::FromUtcSeconds(5)),
       "xsd:dateTime"},
      {"binary", new Brask::Primitive<Brask::Binary>(Brask::Binary{1, 2, 3}), "xsd:base64Binary"},
      {"enum", new Brask::Primitive<Trisk::Fixture::WipeState>(Trisk::Fixture::WipeState::Wiping),
       "FixtureWipeState"},
      {"reference", new Brask::MoRef("ostra.Task", "task-9"), "ManagedObjectReference"},
      {"data object", MakeFullSample().GetPtr(), "FixtureSample"},
      {"array of long", longs.GetPtr(), "ArrayOfLong"},
      {"array of enum", states.GetPtr(), "ArrayOfFixtureWipeState"},
      {"array of data objects", bases.GetPtr(), "ArrayOfFixtureBase"},
      {"array of references", refs.GetPtr(), "ArrayOfManagedObjectReference"},
   };
}

// An untyped slot gives the reader no hint, so the value's type has to travel in the text. The
// value is tried inside a Holder and then alone as the top-level object.
TEST(SoapRoundTrip, UntypedSlotsCarryEveryKind) {
   for (const AnyCase& c : AnyCases()) {
      Ref<Holder> holder = new Holder();
      holder->anything = c.value;
      std::string text = Brask::SerializeObjectToSoap(holder.GetPtr());
      // The closing quote is part of the search, so a longer type name that starts the same does
      // not match.
      EXPECT_NE(text.find(std::string("<anything xsi:type=\"") + c.xsiType + "\""), std::string::npos)
         << c.name << ": " << text;
      Ref<Brask::Any> back = Brask::DeserializeSoapToObject(text);
      EXPECT_TRUE(StrictlyEqual(holder.GetPtr(), back.GetPtr())) << c.name;
      // The same value as a whole object.
      Ref<Brask::Any> whole = RoundTrip(c.value.GetPtr());
      EXPECT_TRUE(StrictlyEqual(c.value.GetPtr(), whole.GetPtr())) << c.name;
   }
}

TEST(SoapRoundTrip, FloatsKeepEveryBit) {
   // The list takes in both zeros, the smallest positive float (1e-45 rounds to it), the largest
   // finite one, and 0.3, which has no exact binary form and needs enough digits to come back
   // unchanged.
   for (float f : {0.0f, -0.0f, 1e-45f, 3.4028235e38f, 0.3f, std::numeric_limits<float>::infinity(),
                   -std::numeric_limits<float>::infinity()}) {
      Ref<Brask::Primitive<float>> boxed = new Brask::Primitive<float>(f);
      Ref<Brask::Any> back = RoundTrip(boxed.GetPtr());
      float got = dynamic_cast<const Brask::Primitive<float>*>(back.GetPtr())->GetValue();
      // 0.0f == -0.0f is true, so the equality below would miss a lost minus sign.
      EXPECT_EQ(std::signbit(got), std::signbit(f));
      EXPECT_EQ(got, f);
   }
   // NaN is unequal even to itself, so it cannot go through the loop's equality check and is
   // tested with isnan.
   Ref<Brask::Primitive<float>> boxedNan = new Brask::Primitive<float>(std::numeric_limits<float>::quiet_NaN());
   Ref<Brask::Any> nan = RoundTrip(boxedNan.GetPtr());
   EXPECT_TRUE(std::isnan(dynamic_cast<const Brask::Primitive<float>*>(nan.GetPtr())->GetValue()));
}

// Null and the empty text stand for each other in both directions, and a text of blanks alone also
// reads as null instead of raising a fault.
TEST(SoapRoundTrip, NullWritesNothingAndNothingReadsNull) {
   EXPECT_EQ(Brask::SerializeObjectToSoap(nullptr), "");
   EXPECT_FALSE(Brask::DeserializeSoapToObject(std::string()));
   EXPECT_FALSE(Brask::DeserializeSoapToObject(std::string(" \n\t")));
}

TEST(SoapRoundTrip, ABufferedWriterReceivesTheWholeText) {
   Ref<Halvek::StringWriter> target = Halvek::CreateStringWriter();
   {
      Ref<Halvek::Writer> buffered = Halvek::CreateBufferedWriter(target.GetPtr(), 4096);
      Brask::SerializeObjectToSoap(MakeFullSample().GetPtr(), buffered.GetPtr());
      // The buffered writer may still hold the end of the text, so it is flushed before target is
      // compared.
      buffered->Flush();
   }
   EXPECT_EQ(target->GetString(), Brask::SerializeObjectToSoap(MakeFullSample().GetPtr()));
}

// An empty array is left out when it is a field, but as the whole value it is written with its
// type and comes back as an array, not as null.
TEST(SoapRoundTrip, AnEmptyArrayComesBackEmpty) {
   Ref<Brask::DataArray<Sample>> empty = new Brask::DataArray<Sample>();
   Ref<Brask::Any> back = RoundTrip(empty.GetPtr());
   const Brask::DataArray<Sample>* array = dynamic_cast<const Brask::DataArray<Sample>*>(back.GetPtr());
   ASSERT_NE(array, nullptr);
   EXPECT_EQ(array->GetLength(), 0u);
}

TEST(SoapRoundTrip, ReadingChecksTheExpectedType) {
   std::string text = Brask::SerializeObjectToSoap(MakeFullSample().GetPtr());
   // The expected type may be a base of the one in the text: a Sample passes for Base, while
   // Holder is unrelated and is refused below.
   EXPECT_TRUE(Brask::DeserializeSoapToObject(text, Brask::gDefaultDeserializationOptions, nullptr,
                                              Brask::GetDoType<Base>()));
   EXPECT_THROW(Brask::DeserializeSoapToObject(text, Brask::gDefaultDeserializationOptions, nullptr,
                                               Brask::GetDoType<Holder>()),
                Brask::Fault::InvalidArgument::Exception);
}

TEST(SoapRoundTrip, AVersionLeavesOutWhatItDoesNotInclude) {
   Ref<Sample> sample = MakeFullSample();
   std::string older = Brask::SerializeObjectToSoap(sample.GetPtr(), "quarn.version.version11");
   // Fields outside the requested version are left out without an error; disk is still there, so
   // the object as a whole was written.
   EXPECT_EQ(older.find("<namespace>"), std::string::npos);
   EXPECT_NE(older.find("<disk>"), std::string::npos);
   // The text names the version it was written for.
   EXPECT_NE(older.find("version=\"quarn.version.version11\""), std::string::npos);
   std::string newer = Brask::SerializeObjectToSoap(sample.GetPtr(), "quarn.version.version12");
   EXPECT_NE(newer.find("<namespace>ns</namespace>"), std::string::npos);
}

TEST(SoapRoundTrip, AWireNameThatIsAKeywordKeepsItsWireName) {
   Ref<Sample> sample = MakeFullSample();
   Ref<Brask::Any> back = RoundTrip(sample.GetPtr());
   // The C++ member has a trailing underscore because namespace is a keyword; the text still says
   // "namespace", and the reader has to map it back to this member.
   EXPECT_EQ(dynamic_cast<const Sample*>(back.GetPtr())->namespace_.GetValue(), "ns");
}

TEST(SoapFieldSerializer, WritesOneFieldThroughAVisitor) {
   Ref<Halvek::StringWriter> writer = Halvek::CreateStringWriter();
   Brask::SoapSerializationVisitor visitor(writer.GetPtr(), nullptr, nullptr, nullptr,
                                           Brask::SoapSerializationVisitor::kFragment);
   // The field object is given the record's address, so the record must live at least as long;
   // static storage takes care of that.
   static const Brask::PropertyInfo record = {Brask::GetDoType<Sample>()->GetInfo(), Brask::FLAG_ARRAY, "returnval",
                                              nullptr, nullptr};
   Brask::PropertyDataField field(&record);
   Ref<Brask::DataArray<Sample>> samples = new Brask::DataArray<Sample>();
   samples->Append(new Sample());
   samples->Append(new Sample());
   // The flag makes this an array field, and it has no wrapping element: two samples give two
   // returnval elements side by side.
   Brask::SerializeDataField(&field, samples.GetPtr(), &visitor, 0);
   const std::string& text = writer->GetString();
   // rfind with position 0 can match only at the start, so this asks whether the text begins with
   // "<returnval>". The bracket directly after the name also shows that no type attribute was
   // written, as the items are of the declared type.
   EXPECT_EQ(text.rfind("<returnval>", 0), 0u) << text;
   // A fragment goes inside a document that declares the namespaces, so it must not declare them
   // itself.
   EXPECT_EQ(text.find("xmlns"), std::string::npos);
   EXPECT_NE(text.find("</returnval><returnval>"), std::string::npos);
}

} // namespace

namespace {

TEST(SoapFieldSerializer, ANamespaceWithAPrefixNamesEveryElement) {
   Ref<Halvek::StringWriter> writer = Halvek::CreateStringWriter();
   {
      Brask::SoapSerializationVisitor visitor(writer.GetPtr(), nullptr, "urn:quarn", "q", 0);
      visitor.VisitObject(SoapTest::MakeFullSample().GetPtr());
      // The visitor's text is pushed out before the writer is read below.
      visitor.Flush();
   }
   const std::string& text = writer->GetString();
   EXPECT_EQ(text.rfind("<q:object ", 0), 0u) << text;
   EXPECT_NE(text.find(" xmlns:q=\"urn:quarn\""), std::string::npos);
   EXPECT_NE(text.find("<q:disk>dev.6000</q:disk>"), std::string::npos);
   // The reader finds the fields in spite of the prefix, so "q:disk" fills disk just as "disk"
   // would.
   Ref<Brask::Any> back = Brask::DeserializeSoapToObject(text);
   EXPECT_TRUE(SoapTest::StrictlyEqual(SoapTest::MakeFullSample().GetPtr(), back.GetPtr()));
}

} // namespace
