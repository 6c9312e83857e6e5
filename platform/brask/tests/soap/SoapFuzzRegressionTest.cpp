#include "SoapReadCheck.h"
#include "SoapTestSupport.h"

namespace {

// Inputs that the fuzz target (scripts/fuzz) or its review turned up, each pinned here with
// what went wrong before it was mended.
struct Finding {
   const char* what;
   std::string input;
};

std::vector<Finding> Findings() {
   return {
      // A character reference to a control character read into a string, which the writer
      // then refused: a value that read could not be written back.
      {"control character by reference",
       "<object xmlns:xsi=\"x\" xsi:type=\"FixtureSample\"><disk>&#1;</disk></object>"},
      // Text after the element was dropped by the parser and the document read as valid.
      {"text after the element", "<object xmlns:xsi=\"x\" xsi:type=\"xsd:int\">1</object>trailing"},
   };
}

TEST(SoapFuzzFindings, EachReadsOrFaultsAndWritesBack) {
   for (const Finding& f : Findings()) {
      EXPECT_NO_THROW(SoapTest::CheckInput(f.input)) << f.what;
   }
}

TEST(SoapFuzzFindings, EachIsNowRefused) {
   for (const Finding& f : Findings()) {
      EXPECT_THROW(Brask::DeserializeSoapToObject(f.input), Brask::Fault::InvalidArgument::Exception) << f.what;
   }
}

} // namespace
