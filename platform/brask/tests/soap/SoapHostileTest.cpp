/*
 * Feeds malformed, mistyped and oversized documents to the SOAP reader and expects an
 * InvalidArgument fault from them, not a crash, another exception or a value. Sample and Nested
 * build the texts, HostileCases lists them by name, and one loop runs the list. Further tests
 * tighten the reader's bounds one at a time. The last test reads unusual but valid XML, which
 * keeps the refusals from growing too wide.
 */
#include "SoapTestSupport.h"

#include <string>

namespace {

using namespace SoapTest;

// Puts the given fields inside a well-formed FixtureSample element, so that a case built with it
// is refused for its fields and not for its wrapping.
std::string Sample(const std::string& fields) {
   return "<object xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"FixtureSample\">" + fields +
          "</object>";
}

// Nested(2) gives an object holding a child that holds a child. At 15 bytes a level,
// Nested(200000) is about 3 MB of text; a reader that recursed without a bound would run out of
// stack on it and end the whole test run.
std::string Nested(int depth) {
   std::string text = "<object xmlns:xsi=\"x\" xsi:type=\"FixtureSample\">";
   for (int i = 0; i < depth; ++i) {
      text += "<child>";
   }
   for (int i = 0; i < depth; ++i) {
      text += "</child>";
   }
   return text + "</object>";
}

struct HostileCase {
   const char* name;
   // A std::string, since one case contains a NUL byte: it is built with an explicit length of 10,
   // where a plain C string would stop after "<object".
   std::string text;
};

// The numeric cases sit just past the limits: 2147483648 is one above the largest int, -2147483649
// one below the smallest, and 1e39 exceeds the largest float, about 3.4e38. The base64 cases break
// different rules: a character outside the alphabet, three characters where groups of four are
// needed, and three padding signs where at most two may stand. The name goes into the failure
// message, so keep it distinct.
std::vector<HostileCase> HostileCases() {
   return {
      {"not XML", "hello"},
      {"unclosed element", "<object xsi:type=\"FixtureSample\">"},
      {"mismatched end", Sample("<disk>a</state>")},
      {"two top-level elements", Sample("") + Sample("")},
      {"text outside the element", Sample("") + "tail"},
      {"NUL byte", std::string("<object\0/>", 10)},
      {"no type", "<object/>"},
      {"unknown type", "<object xmlns:xsi=\"x\" xsi:type=\"NoSuchType\"/>"},
      {"managed type as a value", "<object xmlns:xsi=\"x\" xsi:type=\"FixtureSampleSystem\"/>"},
      {"unknown field", Sample("<nosuch>1</nosuch>")},
      {"field given twice", Sample("<disk>a</disk><disk>b</disk>")},
      {"text among fields", Sample("stray<disk>a</disk>")},
      {"element inside a string", Sample("<disk><b/></disk>")},
      {"control character by reference", Sample("<disk>a&#1;b</disk>")},
      {"control character in an attribute", Sample("<host type=\"ostra.HostSystem&#27;\">h</host>")},
      {"int out of range", Sample("<count>2147483648</count>")},
      {"int below range", Sample("<count>-2147483649</count>")},
      {"long out of range", Sample("<size>9223372036854775808</size>")},
      {"int with junk", Sample("<count>12abc</count>")},
      {"int empty", Sample("<count></count>")},
      {"int as hex", Sample("<count>0x10</count>")},
      {"float out of range", Sample("<ratio>1e39</ratio>")},
      {"float spelled inf", Sample("<ratio>inf</ratio>")},
      {"float junk", Sample("<ratio>1.0.0</ratio>")},
      {"bad boolean", Sample("<eligible>yes</eligible>")},
      {"bad dateTime", Sample("<when>yesterday</when>")},
      {"bad base64 character", Sample("<blob>ab$=</blob>")},
      {"bad base64 length", Sample("<blob>abc</blob>")},
      {"bad base64 padding", Sample("<blob>a===</blob>")},
      {"reference without type", Sample("<host>h-1</host>")},
      {"wrong type in a typed field", Sample("<message xsi:type=\"FixtureBase\"/>")},
      {"primitive type in a data field", Sample("<message xsi:type=\"xsd:string\">x</message>")},
      {"unknown enumeration value",
       "<object xmlns:xsi=\"x\" xsi:type=\"FixtureWipeState\">Exploded</object>"},
      {"array element of another type",
       "<object xmlns:xsi=\"x\" xsi:type=\"ArrayOfFixtureBase\"><e xsi:type=\"FixtureHolder\"/></object>"},
      {"array of untyped values", "<object xmlns:xsi=\"x\" xsi:type=\"ArrayOfAnyType\"/>"},
      {"untyped value without type",
       "<object xmlns:xsi=\"x\" xsi:type=\"FixtureHolder\"><anything>1</anything></object>"},
      {"deep nesting", Nested(100)},
      {"very deep nesting", Nested(200000)},
      {"entity from a DOCTYPE",
       "<!DOCTYPE x [<!ENTITY e \"boom\">]><object xmlns:xsi=\"x\" xsi:type=\"FixtureSample\">"
       "<disk>&e;</disk><count>&e;</count></object>"},
   };
}

// Written with try and catch, not EXPECT_THROW, so that the fault can be inspected and one failing
// case does not hide those after it.
TEST(SoapHostileDocuments, EachIsRefusedWithAFault) {
   for (const HostileCase& c : HostileCases()) {
      try {
         Ref<Brask::Any> value = Brask::DeserializeSoapToObject(c.text);
         ADD_FAILURE() << c.name << ": read without a fault";
      } catch (const Brask::Fault::InvalidArgument::Exception& e) {
         // The fault must also say which property was at fault, so a bare InvalidArgument fails
         // the case.
         EXPECT_TRUE(e.GetFault()->invalidProperty.IsSet()) << c.name;
      } catch (const std::exception& e) {
         ADD_FAILURE() << c.name << ": " << e.what();
      }
   }
}

TEST(SoapHostileDocuments, TheBoundsAreTheCallersToSet) {
   std::string text = Brask::SerializeObjectToSoap(MakeFullSample().GetPtr());
   Brask::DeserializationOptions small = Brask::gDefaultDeserializationOptions;
   // One byte less than the text needs, so the size bound is exceeded by the smallest possible
   // amount.
   small.maxDocumentBytes = text.size() - 1;
   EXPECT_THROW(Brask::DeserializeSoapToObject(text, small), Brask::Fault::InvalidArgument::Exception);
   Brask::DeserializationOptions shallow = Brask::gDefaultDeserializationOptions;
   // The other bounds keep their defaults, so the refusal comes from the depth: the sample has
   // objects within its fields.
   shallow.maxDepth = 1;
   EXPECT_THROW(Brask::DeserializeSoapToObject(text, shallow), Brask::Fault::InvalidArgument::Exception);
   Brask::DeserializationOptions few = Brask::gDefaultDeserializationOptions;
   few.maxElements = 10;
   EXPECT_THROW(Brask::DeserializeSoapToObject(text, few), Brask::Fault::InvalidArgument::Exception);
   // The same text reads under the default options, which shows that the three refusals above came
   // from the lowered bounds and not from the document.
   EXPECT_TRUE(Brask::DeserializeSoapToObject(text));
}

TEST(SoapHostileDocuments, ManyEmptyElementsHitTheElementBound) {
   std::string text = "<object xmlns:xsi=\"x\" xsi:type=\"ArrayOfFixtureSample\">";
   for (int i = 0; i < 1000001; ++i) {
      // At four bytes an element the text comes to about 4 MB, so a small input can still ask for
      // over a million objects.
      text += "<a/>";
   }
   text += "</object>";
   EXPECT_THROW(Brask::DeserializeSoapToObject(text), Brask::Fault::InvalidArgument::Exception);
}

// The xsi prefix is bound to "x" here and the text still reads, so that short binding is not what
// gets the hostile cases refused.
TEST(SoapHostileDocuments, ReadableLooseFormsAreAccepted) {
   // A declaration, comments, blanks between elements and a CDATA section are plain XML.
   std::string text = "<?xml version=\"1.0\"?><!-- c --><object xmlns:xsi=\"x\" xsi:type=\"FixtureSample\">\n"
                      "  <disk><![CDATA[<raw>]]></disk>\n  <count> 12 </count>\n</object>\n";
   Ref<Brask::Any> value = Brask::DeserializeSoapToObject(text);
   const Trisk::Fixture::Sample* s = dynamic_cast<const Trisk::Fixture::Sample*>(value.GetPtr());
   ASSERT_NE(s, nullptr);
   // Markup inside CDATA is plain text, so "<raw>" arrives as the string's value and not as an
   // element.
   EXPECT_EQ(s->disk, "<raw>");
   // Blanks around a number are dropped, so " 12 " reads as 12, while "12abc" in the list above is
   // refused.
   EXPECT_EQ(s->count, 12);
}

} // namespace
