// The "port" entries of Update's options as interface records: defaults, the entries that drop
// the whole list, and the values that fail the call with their Python error.
#include "ModuleFixture.h"

#include "PortConfigParsing.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QuarnTest {
namespace {

using namespace Quarn::PyQuarnMOProviderUtil;

// The outcome of one parse. errorType holds the name of the Python exception type and stays empty
// if none was raised.
struct Parsed {
   bool ok = false;
   bool hasPortConfig = false;
   PortConfigList ports;
   std::string errorType;
};

class PortConfigParsingTest : public ModuleFixture {
protected:
   // `options` is a Python expression; the helper class A's truth value raises.
   Parsed Parse(const std::string& options) {
      PyObject* globals = PyDict_New();
      // The class statement and names such as ValueError are looked up in the builtins, so a fresh
      // globals dict needs them. The dict takes its own reference and the borrowed one needs no
      // release.
      PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
      Py_XDECREF(PyRun_String("class A:\n    def __bool__(self):\n        raise ValueError('no truth')\n",
                              Py_file_input, globals, globals));
      // Py_eval_input evaluates one expression and returns its value, unlike Py_file_input above,
      // which runs statements and returns None.
      PyObject* dict = PyRun_String(options.c_str(), Py_eval_input, globals, globals);
      Parsed parsed;
      // The test's own expression is wrong here, not the parser, so this is reported as a failure
      // and the default result goes back.
      if (dict == nullptr) {
         ADD_FAILURE() << TakeErrorText();
         Py_DECREF(globals);
         return parsed;
      }
      parsed.ports.push_back(nullptr);  // what was in the list before must go
      parsed.ok = ParsePortConfig(dict, parsed.ports, parsed.hasPortConfig);
      // The return value and the Python error have to agree: true with no error pending, false
      // with one.
      EXPECT_EQ(parsed.ok, PyErr_Occurred() == nullptr) << options;
      if (PyErr_Occurred() != nullptr) {
         PyObject* type = PyErr_Occurred();
         // The error type is a borrowed reference, so its name is copied before PyErr_Clear lets
         // go of it.
         parsed.errorType = reinterpret_cast<PyTypeObject*>(type)->tp_name;
         PyErr_Clear();
      }
      // Tests read the records after the dict is gone, so the records must not point into its
      // strings.
      Py_DECREF(dict);
      Py_DECREF(globals);
      return parsed;
   }
   // Counts lines whose level and whole text both match, so a longer line that merely contains the
   // text does not count.
   std::size_t LinesAt(int level, const std::string& text) const {
      std::size_t count = 0;
      for (const auto& line : log->GetLines()) {
         count += line.level == level && line.text == text ? 1 : 0;
      }
      return count;
   }
};

// The fields in record order, for one comparison that names the field that differs.
std::string Describe(const Quarnsvc::QuarnNicConfig& nic) {
   return nic.ulknicName + " " + nic.upstreamIpV4Address + " " + nic.downstreamIpV4Address + " " +
          nic.upstreamIpV6Address + " " + nic.downstreamIpV6Address + " " + std::to_string(nic.upstreamPort) + " " +
          std::to_string(nic.downstreamPort) + " quarn=" + std::to_string(nic.quarnTraffic) +
          " witness=" + std::to_string(nic.witnessTraffic);
}

TEST_F(PortConfigParsingTest, AnEntryWithOnlyItsNameTakesTheDefaults) {
   // The name is the only key an entry must have. Without the others, quarnTraffic is on and
   // witnessTraffic is off.
   const Parsed parsed = Parse("{'port': [{'ulknicName': 'vmk1'}]}");
   ASSERT_TRUE(parsed.ok);
   EXPECT_TRUE(parsed.hasPortConfig);
   ASSERT_EQ(parsed.ports.size(), 1u);
   EXPECT_EQ(Describe(*parsed.ports[0]),
             "vmk1 224.1.2.3 224.2.3.4 FF19:0:0:0:0:1:2:3 FF19:0:0:0:0:2:3:4 12345 23451 quarn=1 witness=0");
}

TEST_F(PortConfigParsingTest, GivenValuesAreTakenInOrder) {
   // A port keeps the low 32 bits of the integer: 2**32 + 7 becomes 7, and -1 stays -1. The flags
   // go by Python truth, so 0 gives 0 and 'yes' gives 1. The doubled backslash leaves the \x00
   // escape to Python; a real zero character in this literal would end the expression early.
   const Parsed parsed = Parse(
      "{'port': [{'ulknicName': 'vmk1', 'upstreamIpV4Address': '224.9.9.1', 'downstreamIpV4Address': '224.9.9.2',"
      " 'upstreamIpV6Address': 'FF19::1', 'downstreamIpV6Address': 'FF19::2', 'upstreamPort': 2**32 + 7,"
      " 'downstreamPort': -1, 'quarnTraffic': 0, 'witnessTraffic': 'yes'},"
      " {'ulknicName': 'vm\\x00k2', 'upstreamPort': True}]}");
   ASSERT_TRUE(parsed.ok);
   ASSERT_EQ(parsed.ports.size(), 2u);
   EXPECT_EQ(Describe(*parsed.ports[0]), "vmk1 224.9.9.1 224.9.9.2 FF19::1 FF19::2 7 -1 quarn=0 witness=1");
   // The name ends at its first zero character; a port takes a bool as the integer it is.
   EXPECT_EQ(Describe(*parsed.ports[1]),
             "vm 224.1.2.3 224.2.3.4 FF19:0:0:0:0:1:2:3 FF19:0:0:0:0:2:3:4 1 23451 quarn=1 witness=0");
}

// An options expression that parses without error but yields no records, with the hasPortConfig
// value expected for it.
struct ListCase {
   const char* name;
   const char* options;
   bool hasPortConfig;
};

class PortListTest : public PortConfigParsingTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(PortListTest, GivesNoRecords) {
   const Parsed parsed = Parse(GetParam().options);
   ASSERT_TRUE(parsed.ok) << parsed.errorType;
   EXPECT_TRUE(parsed.ports.empty());
   // This flag is what tells an empty list, which is a given configuration, from a missing or
   // dropped one.
   EXPECT_EQ(parsed.hasPortConfig, GetParam().hasPortConfig);
}

// A bad entry drops the valid ones before it as well, and no Python error is raised. A list that
// contains the text 'ulknicName' is still not an entry with that key. In the last case the port
// 'x' would raise a TypeError if parsing got that far.
INSTANTIATE_TEST_SUITE_P(Lists, PortListTest,
                         ::testing::Values(ListCase{"NoPortKey", "{}", false}, ListCase{"OtherKeysOnly", "{'other': 1}", false},
                                           ListCase{"EmptyList", "{'port': []}", true},
                                           ListCase{"SecondEntryWithoutName", "{'port': [{'ulknicName': 'vmk1'}, {'upstreamPort': 1}]}", false},
                                           ListCase{"EntryThatIsText", "{'port': [{'ulknicName': 'vmk1'}, 'vmk2']}", false},
                                           ListCase{"EntryThatIsAList", "{'port': [['ulknicName']]}", false},
                                           // Parsing stops at the entry without a name.
                                           ListCase{"StopsAtTheUnnamedEntry", "{'port': [{}, {'ulknicName': 'vmk1', 'upstreamPort': 'x'}]}",
                                                    false}),
                         [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST_F(PortConfigParsingTest, AnEmptyListSaysThereIsNoExtraConfiguration) {
   Parse("{'port': []}");
   EXPECT_EQ(LinesAt(6, "No extra network configuration"), 1u);
   Parse("{}");
   // The count is still 1 after the second parse, so options without a port key log nothing.
   EXPECT_EQ(LinesAt(6, "No extra network configuration"), 1u);
}

// An options expression that must fail, with the Python exception type it leaves pending.
struct FailureCase {
   const char* name;
   const char* options;
   const char* errorType;
   const char* line;  // the level-3 line, or null
};

class PortFailureTest : public PortConfigParsingTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PortFailureTest, FailsTheCallWithThePythonError) {
   const Parsed parsed = Parse(GetParam().options);
   EXPECT_FALSE(parsed.ok);
   EXPECT_EQ(parsed.errorType, GetParam().errorType);
   EXPECT_FALSE(parsed.hasPortConfig);
   // Nothing is handed back even if an earlier entry was good, as vmk1 is in NumberAsAddress.
   EXPECT_TRUE(parsed.ports.empty());
   // A string that cannot be converted is logged with its field name before the call fails. Bad
   // ports, flags and lists leave only the Python error.
   if (GetParam().line != nullptr) {
      EXPECT_EQ(LinesAt(3, GetParam().line), 1u);
   } else {
      EXPECT_EQ(Lines("Can't convert string"), 0u);
   }
}

// Values are not coerced: the text '12345' is no port although it is all digits, and 1.5 is not
// rounded. The ValueError from A's truth value comes through unchanged. The container must be a
// real list, so a tuple of good entries fails, and None fails too, unlike a missing key.
INSTANTIATE_TEST_SUITE_P(
   Values, PortFailureTest,
   ::testing::Values(
      FailureCase{"NonAsciiName", "{'port': [{'ulknicName': 'vmk\\u00e9'}]}", "UnicodeEncodeError",
                  "Can't convert string for config->ulknicName"},
      FailureCase{"BytesName", "{'port': [{'ulknicName': b'vmk1'}]}", "TypeError", "Can't convert string for config->ulknicName"},
      FailureCase{"NumberAsAddress", "{'port': [{'ulknicName': 'vmk1'}, {'ulknicName': 'vmk2', 'upstreamIpV4Address': 224}]}",
                  "TypeError", "Can't convert string for config->upstreamIpV4Address"},
      FailureCase{"NoneAsAddress", "{'port': [{'ulknicName': 'vmk1', 'downstreamIpV4Address': None}]}", "TypeError",
                  "Can't convert string for config->downstreamIpV4Address"},
      FailureCase{"NonAsciiAddress", "{'port': [{'ulknicName': 'vmk1', 'upstreamIpV6Address': '\\u00ff'}]}", "UnicodeEncodeError",
                  "Can't convert string for config->upstreamIpV6Address"},
      FailureCase{"NumberAsV6Address", "{'port': [{'ulknicName': 'vmk1', 'downstreamIpV6Address': 6}]}", "TypeError",
                  "Can't convert string for config->downstreamIpV6Address"},
      FailureCase{"TextAsPort", "{'port': [{'ulknicName': 'vmk1', 'upstreamPort': '12345'}]}", "TypeError", nullptr},
      FailureCase{"FloatAsPort", "{'port': [{'ulknicName': 'vmk1', 'downstreamPort': 1.5}]}", "TypeError", nullptr},
      FailureCase{"FlagWithoutTruth", "{'port': [{'ulknicName': 'vmk1', 'witnessTraffic': A()}]}", "ValueError", nullptr},
      FailureCase{"TupleAsList", "{'port': ({'ulknicName': 'vmk1'},)}", "TypeError", nullptr},
      FailureCase{"NoneAsList", "{'port': None}", "TypeError", nullptr},
      FailureCase{"DictAsList", "{'port': {'ulknicName': 'vmk1'}}", "TypeError", nullptr}),
   [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace QuarnTest
